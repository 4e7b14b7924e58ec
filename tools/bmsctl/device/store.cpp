// Properties over a device's platform (platform.h): its store is the property service's, whose
// failures bmsctl cannot tell apart from a refusal or an unset name.
#include "platform.h"

namespace bmsctl {

bool NoteStoreFailure(const char *, const char *) {
    return false;
}

const char kGetPropStoreExits[] = "";
const char kSetPropStoreExits[] = "";

}  // namespace bmsctl

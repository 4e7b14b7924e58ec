// The host property store file's failures, named with the file and the system's reason: the host
// libcutils answers them as a device's does (a get gives the default, a set is refused).
#include <cutils/properties_host.h>
#include <stdlib.h>
#include <string.h>

#include "command.h"
#include "platform.h"

namespace bmsctl {

// The exit status of a property command whose store file cannot be `verb`.
#define STORE_EXITS(verb)                                                            \
    "  1 also when the store file $" PROPERTY_HOST_FILE_ENV " names cannot be " verb \
    "\n"                                                                             \
    "  (the file and the reason on standard error)\n"

const char kGetPropStoreExits[] = STORE_EXITS("read, DEFAULT or not");
const char kSetPropStoreExits[] = STORE_EXITS("read or written");

bool NoteStoreFailure(const char *command, const char *verb) {
    const int error = property_host_store_error();
    if (error == 0) {
        return false;
    }
    const char *path = getenv(PROPERTY_HOST_FILE_ENV);
    Note(command, "the property store %s cannot be %s: %s", path != nullptr ? path : "(unset)",
         verb, strerror(error));
    return true;
}

}  // namespace bmsctl

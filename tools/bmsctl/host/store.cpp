// The property store file's failures, named with the file and the system's reason.
#include "host/store.h"

#include <stdlib.h>
#include <string.h>

#include "command.h"

namespace bmsctl {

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

// What a build with the host platform adds to the property commands: the store file's own
// failures, which the host libcutils answers as a device's does (a get gives the default, a set
// is refused), named with the file and the reason.
#pragma once

#include <cutils/properties_host.h>

namespace bmsctl {

// After the property call that `command` made: when it could not read or write the store file
// itself, notes "the property store PATH cannot be VERB: reason" and returns true; false when
// the store was used.
bool NoteStoreFailure(const char *command, const char *verb);

}  // namespace bmsctl

// The exit status of a property command whose store file cannot be `verb`.
#define BMSCTL_STORE_EXITS(verb)                                                     \
    "  1 also when the store file $" PROPERTY_HOST_FILE_ENV " names cannot be " verb \
    "\n"                                                                             \
    "  (the file and the reason on standard error)\n"

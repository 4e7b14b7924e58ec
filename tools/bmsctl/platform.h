// What bmsctl has only over the host platform, whose telemetry spool and property store file are
// its own, and what it has in their place over a device's, which has neither: host/ and device/
// define the same names, and the build compiles one of the two.
#pragma once

#include "command.h"

namespace bmsctl {

// After the property call that `command` made: when it could not read or write the store file
// itself, notes "the property store PATH cannot be VERB: reason" and returns true; false when
// the store was used. A device's store is the property service's, whose failures bmsctl cannot
// tell apart, so there it is always false.
bool NoteStoreFailure(const char *command, const char *verb);

// Notes under `command` that nothing was recorded when the host telemetry library has no spool
// to send to, which it says to no one. A device's library sends where it is set up to, which
// bmsctl cannot tell.
void NoteIfTelemetryOff(const char *command);

// What the platform adds to the usage details of getprop and setprop (the store file's failures)
// and event (its exit statuses, telemetry off among them on the host).
extern const char kGetPropStoreExits[];
extern const char kSetPropStoreExits[];
extern const char kEventExits[];

// kSpool, in the command list, is the spool command on the host; on a device, a Command without
// a name, which the list leaves out.

}  // namespace bmsctl

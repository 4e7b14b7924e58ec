// Telemetry over a device's platform (platform.h): its library sends where it is set up to,
// which bmsctl cannot tell, and it has no spool for bmsctl to read.
#include "command.h"
#include "platform.h"

namespace bmsctl {

void NoteIfTelemetryOff(const char *) {}

const char kEventExits[] =
    "Exit status:\n"
    "  0 when the event was reported; 1 when the library refused a parameter or the send\n"
    "  failed; 2 on a malformed argument, before anything is created\n";

// Without a name, the list of commands leaves it out.
const Command kSpool = {};

}  // namespace bmsctl

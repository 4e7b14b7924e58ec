// What a build with the host platform adds to bmsctl: the spool command (kSpool), which reads
// back what the host telemetry library sent, and what event says when it sends nowhere.
#pragma once

#include <plovex_host.h>

namespace bmsctl {

// Notes under `command` that nothing was recorded when PLOVEX_SPOOL_ENV names no spool: the
// host telemetry library then sends nowhere, and says so to no one.
void NoteIfTelemetryOff(const char *command);

}  // namespace bmsctl

// The exit statuses of event, telemetry off among them.
#define BMSCTL_EVENT_EXITS                                                                     \
    "Exit status:\n"                                                                           \
    "  0 when the event was reported, also with telemetry off (" PLOVEX_SPOOL_ENV              \
    " unset:\n"                                                                                \
    "  then a warning says nothing was recorded); 1 when the library refused a parameter or\n" \
    "  the send failed; 2 on a malformed argument, before anything is created\n"

// One kernel event received as bmsctl's uevent and record take them: through libcutils' receive,
// which keeps only the kernel's own broadcasts, as a service's loop does.
#pragma once

#include <stddef.h>

#include "bed/uevent.h"

namespace bmsctl {

constexpr size_t kEventBytes = bms::bed::kUeventReceiveBytes;

struct KernelEvent {
    char text[kEventBytes + 1];  // one byte more than is kept, to tell a longer event
    size_t length;               // what is kept, at most kEventBytes
    bool cut;
};

enum class Received {
    kAnEvent,  // in the KernelEvent
    kDropped,  // a message not sent by the kernel (noted), or an interrupted receive
    kEmpty,    // nothing waiting on the non-blocking socket
    kOverrun,  // the kernel dropped events while the buffer was full; the next are whole
    kFailed,   // the receive failed (noted)
};

// Receives one message on `fd`. The notes go under `command`: a message not sent by the kernel,
// an event cut to kEventBytes, a failed receive; an overrun is the caller's to tell.
Received ReceiveUevent(const char *command, int fd, KernelEvent *event);

}  // namespace bmsctl

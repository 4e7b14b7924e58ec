// The one uevent receive of bmsctl (uevent_receive.h).
#include "uevent_receive.h"

#include <errno.h>
#include <string.h>
#include <sys/types.h>

#include <cutils/uevent.h>

#include "command.h"

namespace bmsctl {

Received ReceiveUevent(const char *command, int fd, KernelEvent *event) {
    memset(event, 0, sizeof(*event));
    // A process with the privilege to send on this socket family could forge an event, so
    // libcutils drops a message that did not come from port 0, to a group, with uid 0
    // credentials.
    const ssize_t length = uevent_kernel_multicast_recv(fd, event->text, sizeof(event->text));
    if (length < 0) {
        switch (errno) {
            case EAGAIN:
                return Received::kEmpty;
            case EINTR:
                return Received::kDropped;
            case ENOBUFS:
                return Received::kOverrun;
            case EIO:
                Note(command, "ignored a message not sent by the kernel");
                return Received::kDropped;
            default:
                Note(command, "receive failed: %s", strerror(errno));
                return Received::kFailed;
        }
    }
    event->length = static_cast<size_t>(length);
    if (event->length > kEventBytes) {
        Note(command, "an event longer than %zu bytes was cut", kEventBytes);
        event->length = kEventBytes;
        event->cut = true;
    }
    return Received::kAnEvent;
}

}  // namespace bmsctl

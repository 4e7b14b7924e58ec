// The kernel's device-event socket: opened through the platform, flags set for an event loop.
#include <fcntl.h>
#include <unistd.h>

#include <bms/socket.h>
#include <cutils/uevent.h>

#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kSocket;

// Room for a burst of events between two wake-ups of the caller's loop.
constexpr int kReceiveBufferBytes = 64 * 1024;

// One of the two flags an event loop needs, set with one fcntl(2) and named `flag` in the lines.
// The descriptor is not checked first: fcntl refuses a bad one itself.
bool SetFlag(bool debug, int fd, int command, int value, const char *flag) {
    if (fcntl(fd, command, value) < 0) {
        BMS_LOG(Priority::kError, kFamily, "set socket %s failed\n", flag);
        return false;
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "set socket fd %d %s\n", fd, flag);
    }
    return true;
}

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsSocketOpen(bool debug, int *fd) {
    if (fd == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "fd is null\n");
        return false;
    }
    // The credentials let the caller drop messages that did not come from the kernel.
    *fd = uevent_open_socket(bms::kReceiveBufferBytes, true);
    if (*fd < 0) {
        BMS_LOG(Priority::kError, kFamily, "socket open failed\n");
        return false;
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "open socket fd %d\n", *fd);
    }
    return true;
}

BMS_EXPORT void BmsSocketClose(bool debug, int fd) {
    if (fd != -1) {
        close(fd);
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "close socket fd %d\n", fd);
    }
}

BMS_EXPORT bool BmsSocketSetCloseOnExec(bool debug, int fd) {
    return bms::SetFlag(debug, fd, F_SETFD, FD_CLOEXEC, "close-on-exec");
}

// The status flags are replaced, not combined: a freshly opened socket has no other one.
BMS_EXPORT bool BmsSocketSetNonblock(bool debug, int fd) {
    return bms::SetFlag(debug, fd, F_SETFL, O_NONBLOCK, "nonblock");
}

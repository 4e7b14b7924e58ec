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

// The two flags an event loop needs, each one fcntl(2). The descriptor is not checked first:
// fcntl refuses a bad one itself.
struct CloseOnExec {
    static int Set(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC); }
    static void LogFailure() {
        Log(Priority::kError, kFamily, "set socket close-on-exec failed\n");
    }
    static void LogDone(int fd) {
        Log(Priority::kInfo, kFamily, "set socket fd %d close-on-exec\n", fd);
    }
};

// The status flags are replaced, not combined: a freshly opened socket has no other one.
struct Nonblock {
    static int Set(int fd) { return fcntl(fd, F_SETFL, O_NONBLOCK); }
    static void LogFailure() { Log(Priority::kError, kFamily, "set socket nonblock failed\n"); }
    static void LogDone(int fd) {
        Log(Priority::kInfo, kFamily, "set socket fd %d nonblock\n", fd);
    }
};

template <typename Flag>
bool SetFlag(bool debug, int fd) {
    if (Flag::Set(fd) < 0) {
        Flag::LogFailure();
        return false;
    }
    if (debug) {
        Flag::LogDone(fd);
    }
    return true;
}

}  // namespace
}  // namespace bms

using bms::Log;
using bms::Priority;

BMS_EXPORT bool BmsSocketOpen(bool debug, int *fd) {
    if (fd == nullptr) {
        Log(Priority::kError, bms::kFamily, "fd is null\n");
        return false;
    }
    // The credentials let the caller drop messages that did not come from the kernel.
    *fd = uevent_open_socket(bms::kReceiveBufferBytes, true);
    if (*fd < 0) {
        Log(Priority::kError, bms::kFamily, "socket open failed\n");
        return false;
    }
    if (debug) {
        Log(Priority::kInfo, bms::kFamily, "open socket fd %d\n", *fd);
    }
    return true;
}

BMS_EXPORT void BmsSocketClose(bool debug, int fd) {
    if (fd != -1) {
        close(fd);
    }
    if (debug) {
        Log(Priority::kInfo, bms::kFamily, "close socket fd %d\n", fd);
    }
}

BMS_EXPORT bool BmsSocketSetCloseOnExec(bool debug, int fd) {
    return bms::SetFlag<bms::CloseOnExec>(debug, fd);
}

BMS_EXPORT bool BmsSocketSetNonblock(bool debug, int fd) {
    return bms::SetFlag<bms::Nonblock>(debug, fd);
}

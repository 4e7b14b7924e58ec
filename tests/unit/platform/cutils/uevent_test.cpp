// The host libcutils uevent socket: what the kernel reports about the descriptor it returns, with
// and without the privilege to force the receive buffer, and its failures.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cutils/uevent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof(value);
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// Everything the kernel tells about a socket from uevent_open_socket, as one comparable text.
std::string Describe(int fd) {
    sockaddr_nl bound = {};
    socklen_t size = sizeof(bound);
    const bool named = getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) == 0;
    return "domain=" + std::to_string(SocketOption(fd, SO_DOMAIN)) +
           " type=" + std::to_string(SocketOption(fd, SO_TYPE)) +
           " protocol=" + std::to_string(SocketOption(fd, SO_PROTOCOL)) +
           " cloexec=" + std::to_string(fcntl(fd, F_GETFD) & FD_CLOEXEC) +
           " passcred=" + std::to_string(SocketOption(fd, SO_PASSCRED)) +
           " rcvbuf=" + std::to_string(SocketOption(fd, SO_RCVBUF)) +
           " groups=" + std::to_string(named ? bound.nl_groups : 0) +
           " port_assigned=" + std::to_string(named && bound.nl_pid != 0);
}

std::string Expected(int requested, bool passcred, bool forced) {
    return "domain=" + std::to_string(AF_NETLINK) + " type=" + std::to_string(SOCK_DGRAM) +
           " protocol=" + std::to_string(NETLINK_KOBJECT_UEVENT) + " cloexec=1" +
           " passcred=" + std::to_string(passcred ? 1 : 0) +
           " rcvbuf=" + std::to_string(ExpectedReceiveBuffer(requested, forced)) + " groups=1" +
           " port_assigned=1";
}

struct Request {
    int size;
    bool passcred;
};

// The sizes straddle the system limit, so an asked-for buffer and a forced one differ.
std::vector<Request> Requests() {
    const int limit = ReceiveBufferLimit();
    std::vector<Request> requests = {{64 * 1024, true}, {16 * 1024, false}};
    if (limit > 0 && limit < (1 << 29)) {
        requests.push_back({limit * 2, true});
    }
    return requests;
}

TEST(CutilsUevent, OpensASocketBoundToTheKernelsEventGroup) {
    const bool forced = MayForceReceiveBuffer();
    for (const Request &r : Requests()) {
        SCOPED_TRACE("size " + std::to_string(r.size) + (r.passcred ? " with credentials" : ""));
        const int fd = uevent_open_socket(r.size, r.passcred);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(Describe(fd), Expected(r.size, r.passcred, forced));
        close(fd);
    }
}

// Without CAP_NET_ADMIN the buffer is asked for, and the kernel caps it at the system limit.
TEST(CutilsUevent, WithoutPrivilegeTheBufferIsAskedForAndCapped) {
    const int status = RunInChild([] {
        if (!DropPrivileges()) {
            return 3;
        }
        if (MayForceReceiveBuffer()) {
            return 4;
        }
        int mismatches = 0;
        for (const Request &r : Requests()) {
            const int fd = uevent_open_socket(r.size, r.passcred);
            const std::string described = fd >= 0 ? Describe(fd) : strerror(errno);
            EXPECT_EQ(described, Expected(r.size, r.passcred, false)) << "size " << r.size;
            mismatches += described != Expected(r.size, r.passcred, false);
            close(fd);
        }
        return mismatches;
    });
    EXPECT_EQ(status, 0) << "3: cannot drop root to an unprivileged user; 4: still privileged; "
                            "otherwise a socket differs (see above)";
}

// Each step's failure returns -1 with that step's errno and leaves no descriptor open.
TEST(CutilsUevent, AFailedStepReturnsMinusOneAndClosesTheSocket) {
    errno = 0;
    EXPECT_EQ(uevent_open_socket(-1, true), -1);
    EXPECT_EQ(errno, EINVAL);
    struct Case {
        long syscall;
        int error;
    };
    const Case cases[] = {
        {SYS_socket, EAFNOSUPPORT},
        {SYS_setsockopt, ENOMEM},
        {SYS_bind, EADDRINUSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("syscall " + std::to_string(c.syscall) + " fails with " + strerror(c.error));
        const int status = RunInChild([&] {
            const std::vector<int> before = OpenFds();
            if (!FailSyscalls({c.syscall}, c.error)) {
                return kSkippedStatus;
            }
            errno = 0;
            const int fd = uevent_open_socket(64 * 1024, true);
            const int error = errno;
            int mismatches = fd != -1;
            mismatches += error != c.error;
            mismatches += OpenFds() != before;
            return mismatches;
        });
        if (status == kSkippedStatus) {
            GTEST_SKIP() << "a seccomp filter cannot be installed here, so the socket's steps "
                            "cannot be made to fail";
        }
        EXPECT_EQ(status, 0) << "the result, errno or the open descriptors differ";
    }
}

}  // namespace
}  // namespace bms::test

// The kernel's own uevent socket and its flags.
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <android/log.h>
#include <bms/socket.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/results.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

// --- The uevent socket
// -----------------------------------------------------------------------------

TEST_F(KernelTest, SocketOpen_GivesAKernelEventSocketWithCredentialsAnd64KiB) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "with debug" : "without debug");
        int fd = kUntouched;
        ASSERT_TRUE(BmsSocketOpen(debug, &fd));
        ASSERT_GE(fd, 0);
        // These options are read back from the kernel, so they show what the socket is and not
        // merely what was asked for.
        EXPECT_EQ(SocketOption(fd, SO_DOMAIN), AF_NETLINK);
        EXPECT_EQ(SocketOption(fd, SO_PROTOCOL), NETLINK_KOBJECT_UEVENT);
        EXPECT_EQ(SocketOption(fd, SO_PASSCRED), 1);
        // Linux doubles the requested size for its own bookkeeping and caps an unforced request at
        // a system limit. The value read back is therefore not plainly 65536 and depends on what
        // the process may do.
        EXPECT_EQ(SocketOption(fd, SO_RCVBUF),
                  ExpectedReceiveBuffer(64 * 1024, MayForceReceiveBuffer()));
        BmsSocketClose(debug, fd);
        EXPECT_FALSE(IsOpen(fd));
        LogLines expected;
        if (debug) {
            expected = {Info("bms_socket", "open socket fd " + std::to_string(fd) + "\n"),
                        Info("bms_socket", "close socket fd " + std::to_string(fd) + "\n")};
        }
        EXPECT_EQ(log_.Take(), expected);
    }
    // A null result pointer is refused with one ERROR line and, although debug is on, no "open
    // socket" line.
    EXPECT_FALSE(BmsSocketOpen(true, nullptr));
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_socket", "fd is null\n")});
}

TEST_F(KernelTest, SocketFlags_AreSetAsAnEventLoopNeedsThem) {
    int fd = -1;
    ASSERT_TRUE(BmsSocketOpen(false, &fd));
    // Start from flags the setters must change: no close-on-exec, and a status flag that the
    // non-blocking setter replaces rather than keeps.
    ASSERT_EQ(fcntl(fd, F_SETFD, 0), 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);

    EXPECT_TRUE(BmsSocketSetCloseOnExec(true, fd));
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(BmsSocketSetNonblock(true, fd));
    // Both bits are in the mask, so equality with O_NONBLOCK alone also proves that O_APPEND is
    // gone. A caller who needs other status flags has to set them after this call.
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK);
    EXPECT_EQ(
        log_.Take(),
        (LogLines{Info("bms_socket", "set socket fd " + std::to_string(fd) + " close-on-exec\n"),
                  Info("bms_socket", "set socket fd " + std::to_string(fd) + " nonblock\n")}));
    // Both flags are already set by now: setting them again succeeds, and without debug nothing is
    // logged.
    EXPECT_TRUE(BmsSocketSetCloseOnExec(false, fd));
    EXPECT_TRUE(BmsSocketSetNonblock(false, fd));
    EXPECT_EQ(log_.Take(), LogLines{});
    BmsSocketClose(false, fd);
}

TEST_F(KernelTest, SocketFlags_FailAtThePlatformCallOnABadDescriptor) {
    // Will hold a number that was valid a moment ago, as a second kind of bad descriptor beside
    // -1. It stays bad only while nothing opens a descriptor, because new ones take the lowest
    // free number.
    int closed = -1;
    ASSERT_TRUE(BmsSocketOpen(false, &closed));
    BmsSocketClose(false, closed);
    struct Case {
        bool (*set)(bool, int);
        const char *line;
    };
    const Case cases[] = {
        {BmsSocketSetCloseOnExec, "set socket close-on-exec failed\n"},
        {BmsSocketSetNonblock, "set socket nonblock failed\n"},
    };
    for (const Case &c : cases) {
        for (const int fd : {-1, closed}) {
            for (const bool debug : {false, true}) {
                SCOPED_TRACE(std::string(c.line) + " fd " + std::to_string(fd) +
                             (debug ? " with debug" : ""));
                // Cleared in every round, or the EBADF of the round before would satisfy the check
                // even if this call had set nothing.
                errno = 0;
                EXPECT_FALSE(c.set(debug, fd));
                EXPECT_EQ(errno, EBADF) << "fcntl(2) was not asked";
                EXPECT_EQ(log_.Take(), LogLines{Error("bms_socket", c.line)});
            }
        }
    }
}

// The ERROR line goes to standard error by the default logger; when that write fails (/dev/full),
// the caller still finds errno as fcntl(2) left it.
TEST_F(KernelTest, SocketFlags_ErrnoOutlivesALineThatCannotBeWritten) {
    // The logger and standard error are replaced for good below, so this happens in a child and
    // leaves the test program's own output alone.
    const int status = RunInChild([] {
        // Puts the default logger back in place of the capturing one, so that the ERROR line
        // really goes to standard error.
        __android_log_set_logger(nullptr);
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, STDERR_FILENO) < 0) {
            return kSkippedStatus;
        }
        // The setup calls above may have changed errno, so it is cleared right before the call
        // under test.
        errno = 0;
        if (BmsSocketSetNonblock(false, -1)) {
            return 1;
        }
        // The failed write of the line would leave ENOSPC. Seeing EBADF means errno was kept
        // across the logging.
        return errno == EBADF ? 0 : 2;
    });
    if (status == kSkippedStatus) {
        GTEST_SKIP() << "/dev/full cannot be opened here";
    }
    EXPECT_EQ(status, 0) << "2: errno is not EBADF after the line";
}

TEST_F(KernelTest, SocketClose_OnlyMinusOneMeansNoSocket) {
    struct Case {
        int fd;
        int errno_after;  // what close(2) left, 0 when it was not called
    };
    // -1 returns without calling close(2), so errno stays 0. Other negative numbers are passed on,
    // and close(2) answers EBADF.
    const Case cases[] = {{-1, 0}, {-2, EBADF}, {-100, EBADF}};
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE("fd " + std::to_string(c.fd) + (debug ? " with debug" : ""));
            errno = 0;
            BmsSocketClose(debug, c.fd);
            EXPECT_EQ(errno, c.errno_after);
            LogLines expected;
            // The line depends on debug alone: it appears for -1 too, although nothing is closed
            // then.
            if (debug) {
                expected = {Info("bms_socket", "close socket fd " + std::to_string(c.fd) + "\n")};
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(KernelTest, SocketOpen_UnderADescriptorLimitFailsAndLeavesTheNegativeResult) {
    // Lowering the hard limit cannot be undone without privilege, so it is done in a child.
    const int status = RunInChild([&] {
        for (int fd = 0; fd < 3; ++fd) {
            if (!IsOpen(fd)) {
                return 3;  // the limit would not be reached with a standard descriptor free
            }
        }
        // The limit is one above the highest number allowed. With 3, just 0, 1 and 2 may be used,
        // and as all of them are taken the next descriptor is refused.
        const rlimit limit = {3, 3};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 4;
        }
        int fd = kUntouched;
        int mismatches = BmsSocketOpen(true, &fd) ? 1 : 0;
        // Adds one if fd is not negative or still holds the marker: the failed result must have
        // been stored.
        mismatches += fd >= 0 || fd == kUntouched;
        const LogLines expected = {Error("bms_socket", "socket open failed\n")};
        const LogLines lines = log_.Take();
        // Prints the difference, but a failed check in the child does not reach the parent's
        // results. The next line therefore counts it into the exit status as well.
        EXPECT_EQ(lines, expected);
        mismatches += lines != expected;
        return mismatches;
    });
    EXPECT_EQ(status, 0) << "3: a standard descriptor is closed; 4: setrlimit failed; "
                            "otherwise the result, fd or lines differ (see above)";
}

TEST_F(KernelTest, SocketReceivesARealKernelEvent) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may write " << kNullDeviceUevent
                     << " to make the kernel send an event";
    }
    int fd = -1;
    ASSERT_TRUE(BmsSocketOpen(false, &fd));
    ASSERT_TRUE(BmsSocketSetNonblock(false, fd));
    const int reference = OpenReferenceUeventSocket();
    if (reference < 0) {
        BmsSocketClose(false, fd);
        GTEST_SKIP() << "no uevent socket can be opened here";
    }
    // The machine's stream is shared: the event is picked out by its header.
    const MachineEvent got = AwaitMachineEvent(fd, reference, UeventReader::kKernelOnly);
    close(reference);
    BmsSocketClose(false, fd);
    if (!got.seen) {
        GTEST_SKIP() << got.WhyNotSeen();
    }
    const std::optional<Uevent> &event = got.event;
    ASSERT_TRUE(event.has_value()) << "the kernel announced " << kNullDeviceChange
                                   << " but the library's socket did not receive it";
    const std::vector<std::string> &fields = event->fields;
    for (const char *field :
         {"ACTION=change", "DEVPATH=/devices/virtual/mem/null", "SUBSYSTEM=mem"}) {
        EXPECT_NE(std::find(fields.begin(), fields.end(), field), fields.end()) << field;
    }
    // Only what the kernel broadcast with the credentials that show it is received (AwaitUevent
    // reads through libcutils' receive), so the socket was asked for them.
    EXPECT_EQ(event->uid, 0u);
}

}  // namespace
}  // namespace bms::test

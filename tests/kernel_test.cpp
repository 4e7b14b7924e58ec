// The kernel handle families on real files, nodes and the kernel's own uevent socket: device
// nodes opened read-write, attributes opened for poll and re-read, the event socket and its flags.
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bms/ioctl.h>
#include <bms/poll.h>
#include <bms/socket.h>

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/results.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

// A value no open returns here, to see whether a call wrote `*fd` at all.

bool IsOpen(int fd) {
    // F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails with EBADF
    // when the number is not open. It answers for the number alone, so a number that was closed
    // and handed out again counts as open.
    return fcntl(fd, F_GETFD) >= 0;
}

// Base of the tests below: it adds the socket file to what FamilyTest offers, namely the
// directory, the file helper and the captured log.
class KernelTest : public FamilyTest {
  protected:
    // A socket file: it resolves like any file, but no one can open it, not even root.
    std::string SocketFile(const std::string &name) {
        const std::string path = dir_.Join(name);
        const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the address matters because the copy below stops one byte short of sun_path: a
        // path of 107 bytes fills all but the last byte and is still terminated by the zero left
        // there.
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(addr.sun_path) - 1));
        EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0) << path;
        // bind() creates the directory entry, and closing the socket does not remove it, so the
        // returned path still exists for the test to open.
        close(sock);
        return path;
    }
};

// --- BmsIoctlOpen and BmsPollOpen ---------------------------------------------------------------

// The two open functions differ only in their tag, access mode and lines.
struct NodeFamily {
    const char *name;
    bool (*open)(bool, const char *, int *);
    void (*close)(bool, int);
    const char *tag;
    // Compared with what F_GETFL reports, and also used by the failure table to choose between its
    // ioctl and poll columns.
    int access_mode;
    // Takes the file as well as the descriptor because the poll line names both, while the ioctl
    // line ignores the file.
    std::function<std::string(int fd, const std::string &file)> opened_line;
    std::function<std::string(int fd)> closed_line;
};

// The tests loop over this table, so an expectation written once holds for both families; a
// difference in a family's behaviour belongs here and not in the loops.
const NodeFamily kNodeFamilies[] = {
    {"ioctl", BmsIoctlOpen, BmsIoctlClose, "bms_ioctl", O_RDWR,
     [](int fd, const std::string &) { return "open ioctl fd " + std::to_string(fd) + "\n"; },
     [](int fd) { return "close ioctl fd " + std::to_string(fd) + "\n"; }},
    {"poll", BmsPollOpen, BmsPollClose, "bms_poll", O_RDONLY,
     [](int fd, const std::string &file) {
         return "get pollfd " + std::to_string(fd) + " from file " + file + "\n";
     },
     [](int fd) { return "close pollfd " + std::to_string(fd) + "\n"; }},
};

TEST_F(KernelTest, OpenNode_HandsOverADescriptorWithExactlyItsAccessMode) {
    File("attr", "1");
    // The path opened below is "./attr", which is found only while the working directory is the
    // test's own.
    ScopedChdir cwd(dir_.path());
    for (const NodeFamily &family : kNodeFamilies) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(family.name) + (debug ? " with debug" : ""));
            int fd = kUntouched;
            // The success line names the caller's path, not the resolved one.
            ASSERT_TRUE(family.open(debug, "./attr", &fd));
            ASSERT_NE(fd, kUntouched);
            // The mask checks the access mode together with flags that must be absent: O_NONBLOCK
            // or O_APPEND set by mistake would make the value differ from the plain O_RDWR or
            // O_RDONLY. Bits outside the mask are left out of the comparison.
            EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND | O_NONBLOCK | O_TRUNC),
                      family.access_mode);
            EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "no close-on-exec or other descriptor flag";
            family.close(debug, fd);
            EXPECT_FALSE(IsOpen(fd));
            // Stays empty without debug, so a successful open and close must then log nothing at
            // all.
            LogLines expected;
            if (debug) {
                // The descriptor is already closed here; its number is used only to build the text
                // of the two lines, which must come in this order.
                expected = {Info(family.tag, family.opened_line(fd, "./attr")),
                            Info(family.tag, family.closed_line(fd))};
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(KernelTest, IoctlOpen_OpensADeviceNodeReadWrite) {
    int fd = kUntouched;
    // The detour through ".." needs resolving before it names the null device, so this covers path
    // resolution on a device node as well.
    ASSERT_TRUE(BmsIoctlOpen(false, "/dev/../dev/null", &fd));
    // The null device accepts any write and reports its full length, here 1; on a descriptor
    // opened read-only the same call would return -1.
    EXPECT_EQ(write(fd, "x", 1), 1);
    BmsIoctlClose(false, fd);
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(KernelTest, OpenNode_FailuresAndWhatTheyLeaveInFd) {
    ASSERT_EQ(mkdir(dir_.Join("dir").c_str(), 0755), 0);
    const std::string sock = SocketFile("sock");
    const std::string missing = dir_.Join("missing");
    // The slash and 4096 letters make 4097 bytes, more than PATH_MAX (4096 with the terminator)
    // allows, so the path cannot be resolved whatever the file system holds.
    const std::string too_long = "/" + std::string(4096, 'a');
    // The "/./" makes the caller's spelling differ from the resolved path. The poll success line
    // must repeat this spelling, while the ioctl failure line must show the resolved one.
    const std::string dir = dir_.path() + "/./dir";
    // The stages of an open in the order they can end it: null arguments, a path that does not
    // resolve, the open itself, and success.
    enum Outcome { kOpens, kNull, kInvalid, kOpenFailed };
    struct Case {
        const char *file;
        bool null_fd;
        Outcome ioctl;
        Outcome poll;
    };
    // The second row pairs a missing file with a null fd and still expects kNull, which fixes the
    // order: arguments are checked before the path is resolved.
    const Case cases[] = {
        {nullptr, false, kNull, kNull},
        {missing.c_str(), true, kNull, kNull},
        {nullptr, true, kNull, kNull},
        {missing.c_str(), false, kInvalid, kInvalid},
        {too_long.c_str(), false, kInvalid, kInvalid},
        // A directory resolves and opens read-only, never read-write, not even for root.
        {dir.c_str(), false, kOpenFailed, kOpens},
        {sock.c_str(), false, kOpenFailed, kOpenFailed},
    };
    for (const Case &c : cases) {
        for (const NodeFamily &family : kNodeFamilies) {
            const Outcome outcome = family.access_mode == O_RDWR ? c.ioctl : c.poll;
            // Stands in for a null path only in the trace, since building a std::string from a
            // null pointer is undefined; the kNull line does not contain the file.
            const std::string file = c.file != nullptr ? c.file : "(null)";
            // Cutting the name at 80 characters keeps the 4097-byte path from flooding a failure
            // message.
            SCOPED_TRACE(std::string(family.name) + " on " + file.substr(0, 80) +
                         (c.null_fd ? " with a null fd" : ""));
            int fd = kUntouched;
            const bool opened = family.open(true, c.file, c.null_fd ? nullptr : &fd);
            EXPECT_EQ(opened, outcome == kOpens);
            LogLines expected;
            switch (outcome) {
                case kOpens:
                    expected = {Info(family.tag, family.opened_line(fd, file))};
                    // Closed without debug so that no close line joins the single open line
                    // compared after the switch.
                    family.close(false, fd);
                    break;
                case kNull:
                    expected = {Error(family.tag, "file or fd is null\n")};
                    EXPECT_EQ(fd, kUntouched);
                    break;
                // For too_long the whole line would be 5 + 4097 + 12 = 4114 bytes. The first 4067
                // are kept, which end inside the path, so " is invalid" and the newline are lost;
                // the short name of the missing file keeps its full line.
                case kInvalid:
                    // The log cuts a line at its 4068-byte payload.
                    expected = {
                        Error(family.tag, ("file " + file + " is invalid\n").substr(0, 4067))};
                    EXPECT_EQ(fd, kUntouched);
                    break;
                case kOpenFailed: {
                    char resolved[4097] = {};
                    // Must succeed, as this outcome is for files that resolve but cannot be
                    // opened. Resolving here also covers a test directory that is itself reached
                    // through a symbolic link.
                    ASSERT_NE(realpath(file.c_str(), resolved), nullptr);
                    expected = {
                        Error(family.tag, std::string("file ") + resolved + " open failed\n")};
                    // The failed open's own result is what the caller gets.
                    EXPECT_EQ(fd, -1);
                    break;
                }
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

// --- BmsIoctlClose and BmsPollClose
// ---------------------------------------------------------------

TEST_F(KernelTest, Close_NegativeDescriptorsAreLeftAloneEachFamilyInItsOwnWay) {
    struct Case {
        void (*close)(bool, int);
        int fd;
        bool debug;
        LogLines expected;
    };
    // The ioctl family logs the number it was given, even a negative one, and only with debug. The
    // poll family reports a negative number as an error whether debug is on or not.
    const Case cases[] = {
        {BmsIoctlClose, -1, false, {}},
        {BmsIoctlClose, -1, true, {Info("bms_ioctl", "close ioctl fd -1\n")}},
        {BmsIoctlClose, -3, true, {Info("bms_ioctl", "close ioctl fd -3\n")}},
        {BmsPollClose, -1, false, {Error("bms_poll", "fd is invalid\n")}},
        {BmsPollClose, -1, true, {Error("bms_poll", "fd is invalid\n")}},
        {BmsPollClose, -3, true, {Error("bms_poll", "fd is invalid\n")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("fd " + std::to_string(c.fd) + (c.debug ? " with debug" : ""));
        // close(2) of a negative descriptor would fail with EBADF: errno shows it was not called.
        errno = 0;
        c.close(c.debug, c.fd);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(log_.Take(), c.expected);
    }
}

// --- BmsPollRead ---------------------------------------------------------------------------------

class PollReadTest : public KernelTest {
  protected:
    void TearDown() override {
        // Needed for tests that opened nothing: BmsPollClose logs an error for a negative
        // descriptor instead of ignoring it silently.
        if (fd_ >= 0) {
            BmsPollClose(false, fd_);
        }
        KernelTest::TearDown();
    }

    // Opens a file holding `content` for poll; the descriptor is closed after the test.
    int OpenAttr(const std::string &content) {
        // Call this once per test: a second call would overwrite fd_, and TearDown would close
        // only the later descriptor.
        path_ = File("attr", content);
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // work only where it returns void.
        EXPECT_TRUE(BmsPollOpen(false, path_.c_str(), &fd_));
        return fd_;
    }

    // Kept so that a test can rewrite the file while its descriptor stays open.
    std::string path_;
    int fd_ = -1;
};

TEST_F(PollReadTest, EveryReadStartsAtTheFirstByte) {
    const int fd = OpenAttr("100\n");
    // 33 bytes for a read of at most 32: the last zero is never overwritten, so the buffer can be
    // compared as a string.
    char first[33] = {};
    char second[33] = {};
    ASSERT_TRUE(BmsPollRead(true, fd, first, 32));
    ASSERT_TRUE(BmsPollRead(true, fd, second, 32));
    // Compares all 33 bytes, not just the text, so stray bytes after the terminator would show
    // too.
    EXPECT_EQ(std::string(first, sizeof(first)), std::string(second, sizeof(second)));
    EXPECT_STREQ(first, "100\n");

    // A changed attribute reads as its new whole text, as sysfs gives it after a wake-up.
    WriteFile(path_, "42\n");
    char third[33] = {};
    // Without the rewind this read would start at offset 4, past the end of the 3-byte file, and
    // leave the buffer empty. Debug is off, so it adds no line to the two checked below.
    ASSERT_TRUE(BmsPollRead(false, fd, third, 32));
    EXPECT_STREQ(third, "42\n");
    const std::string line = "read 100\n from pollfd " + std::to_string(fd) + "\n";
    // The count constructor: two identical lines, one for each read made with debug. The
    // attribute's own newline stays in the middle of the line.
    EXPECT_EQ(log_.Take(), LogLines(2, Info("bms_poll", line)));
}

TEST_F(PollReadTest, ReadsAtMostLenBytesAndTouchesNothingBeyondThem) {
    const int fd = OpenAttr("abcdefgh");
    struct Case {
        int len;
        std::string buffer;  // what the 12-byte buffer holds afterwards
        std::string shown;   // the bytes the debug line shows
    };
    // The rows share one descriptor. After the first row the offset is 4, so the second gets all
    // of "abcdefgh" only because the read goes back to the start; otherwise it would get "efgh".
    const Case cases[] = {
        {4, "abcd.......", "abcd"},
        {11, "abcdefgh...", "abcdefgh"},  // a file shorter than len
        {0, "...........", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len));
        // Not zero-filled: the line must not run on into bytes the read did not place.
        char buf[12] = "...........";
        ASSERT_TRUE(BmsPollRead(true, fd, buf, c.len));
        EXPECT_EQ(std::string(buf), c.buffer);
        EXPECT_EQ(log_.Take(), LogLines{Info("bms_poll", "read " + c.shown + " from pollfd " +
                                                             std::to_string(fd) + "\n")});
    }
}

TEST_F(PollReadTest, RefusesBadArgumentsBeforeMovingTheOffset) {
    const int fd = OpenAttr("abcdef");
    char skip[2];
    // Moves the offset to 2, a position that a rewind to 0 would visibly change; the lseek at the
    // end looks for it.
    ASSERT_EQ(read(fd, skip, 2), 2);
    char buf[8] = "zzzzzzz";
    struct Case {
        int fd;
        bool null_buf;
        int len;
        std::string line;
    };
    // The third row breaks all the rules at once and still gets the first message, so the
    // descriptor and buffer are checked before the length.
    const Case cases[] = {
        {-1, false, 4, "fd is invalid or buf is null\n"},
        {fd, true, 4, "fd is invalid or buf is null\n"},
        {-1, true, -1, "fd is invalid or buf is null\n"},
        {fd, false, -1, "len -1 is invalid\n"},
        {fd, false, INT32_MIN, "len -2147483648 is invalid\n"},
    };
    for (const Case &c : cases) {
        // Refusals are errors, so the same single line is expected with debug on or off.
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(c.line + (debug ? " with debug" : ""));
            EXPECT_FALSE(BmsPollRead(debug, c.fd, c.null_buf ? nullptr : buf, c.len));
            EXPECT_EQ(log_.Take(), LogLines{Error("bms_poll", c.line)});
        }
    }
    EXPECT_STREQ(buf, "zzzzzzz");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2) << "a refused read must not rewind";
}

TEST_F(PollReadTest, AFailedReadIsReported) {
    // A directory opens for reading but refuses read(2) with EISDIR.
    ASSERT_TRUE(BmsPollOpen(false, dir_.path().c_str(), &fd_));
    char buf[8] = {};
    for (const bool debug : {false, true}) {
        // The descriptor, buffer and length are all acceptable, so the argument checks pass and
        // the failure comes from the read itself.
        EXPECT_FALSE(BmsPollRead(debug, fd_, buf, 7));
        EXPECT_EQ(log_.Take(), LogLines{Error("bms_poll", "file read failed\n")});
    }
}

// --- The uevent socket
// -----------------------------------------------------------------------------

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof(value);
    // A failed query gives -1, which matches none of the values the tests expect, so it shows up
    // as a mismatch without a separate check.
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

TEST_F(KernelTest, SocketOpen_GivesAKernelEventSocketWithCredentialsAnd64KiB) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "with debug" : "without debug");
        int fd = kUntouched;
        ASSERT_TRUE(BmsSocketOpen(debug, &fd));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(SocketOption(fd, SO_DOMAIN), AF_NETLINK);
        EXPECT_EQ(SocketOption(fd, SO_PROTOCOL), NETLINK_KOBJECT_UEVENT);
        EXPECT_EQ(SocketOption(fd, SO_PASSCRED), 1);
        // Linux doubles the requested size for its own bookkeeping and caps an ordinary request at
        // a system limit that a privileged process may exceed, so the reported value is not simply
        // 65536 and depends on who runs the test.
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
    EXPECT_FALSE(BmsSocketOpen(true, nullptr));
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_socket", "fd is null\n")});
}

TEST_F(KernelTest, SocketFlags_AreSetAsAnEventLoopNeedsThem) {
    int fd = -1;
    ASSERT_TRUE(BmsSocketOpen(false, &fd));
    // Start from flags the setters must change: no close-on-exec, and a status flag that the
    // non-blocking setter replaces rather than keeps.
    ASSERT_EQ(fcntl(fd, F_SETFD, 0), 0);
    // O_APPEND has no effect on this socket's use; it is only a marker that must be gone after the
    // non-blocking setter.
    ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);

    EXPECT_TRUE(BmsSocketSetCloseOnExec(true, fd));
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(BmsSocketSetNonblock(true, fd));
    // With both bits in the mask, O_NONBLOCK alone means that the new flag was set and the old one
    // dropped.
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK);
    // The extra parentheses around LogLines keep the macro from taking the commas inside the
    // braces as separators between its arguments.
    EXPECT_EQ(
        log_.Take(),
        (LogLines{Info("bms_socket", "set socket fd " + std::to_string(fd) + " close-on-exec\n"),
                  Info("bms_socket", "set socket fd " + std::to_string(fd) + " nonblock\n")}));
    EXPECT_TRUE(BmsSocketSetCloseOnExec(false, fd));
    EXPECT_TRUE(BmsSocketSetNonblock(false, fd));
    EXPECT_EQ(log_.Take(), LogLines{});
    BmsSocketClose(false, fd);
}

TEST_F(KernelTest, SocketFlags_FailAtThePlatformCallOnABadDescriptor) {
    int closed = -1;
    // Opening and closing a socket yields a number that looks valid but is no longer open. It must
    // stay unused until the loop ends, or the setters would work on whatever took it.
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
                // Cleared first so that EBADF below can only come from this call and not from an
                // earlier row.
                errno = 0;
                EXPECT_FALSE(c.set(debug, fd));
                EXPECT_EQ(errno, EBADF) << "fcntl(2) was not asked";
                EXPECT_EQ(log_.Take(), LogLines{Error("bms_socket", c.line)});
            }
        }
    }
}

TEST_F(KernelTest, SocketClose_OnlyMinusOneMeansNoSocket) {
    struct Case {
        int fd;
        int errno_after;  // what close(2) left, 0 when it was not called
    };
    // Unlike the ioctl and poll families, which leave every negative number tested above alone,
    // this one skips only -1: -2 and -100 reach close(2), which fails with EBADF.
    const Case cases[] = {{-1, 0}, {-2, EBADF}, {-100, EBADF}};
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE("fd " + std::to_string(c.fd) + (debug ? " with debug" : ""));
            errno = 0;
            BmsSocketClose(debug, c.fd);
            EXPECT_EQ(errno, c.errno_after);
            LogLines expected;
            if (debug) {
                // Expected for -1 too, although no close takes place: the debug line shows that
                // the function was called, not that a descriptor was released.
                expected = {Info("bms_socket", "close socket fd " + std::to_string(c.fd) + "\n")};
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(KernelTest, SocketOpen_UnderADescriptorLimitFailsAndLeavesTheNegativeResult) {
    // The lowered limit applies to a whole process and an unprivileged one cannot raise its hard
    // limit again, so it is set in a child and the result comes back as the status.
    const int status = RunInChild([&] {
        for (int fd = 0; fd < 3; ++fd) {
            if (!IsOpen(fd)) {
                return 3;  // the limit would not be reached with a standard descriptor free
            }
        }
        // Descriptors must be numbered below the limit. With 0, 1 and 2 in use, the next free
        // number is 3, so opening any further descriptor fails.
        const rlimit limit = {3, 3};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 4;
        }
        int fd = kUntouched;
        int mismatches = BmsSocketOpen(true, &fd) ? 1 : 0;
        // Two ways to be wrong: a usable descriptor despite the failure, or an fd that was never
        // written. A negative result from the failed open passes both.
        mismatches += fd >= 0 || fd == kUntouched;
        const LogLines expected = {Error("bms_socket", "socket open failed\n")};
        const LogLines lines = log_.Take();
        // Prints the difference for the reader; a failed expectation in the child does not fail
        // the parent's test, so the next line also counts it in the status.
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
    // Opened before the change is triggered, because a netlink broadcast reaches only sockets that
    // are already bound and listening.
    ASSERT_TRUE(BmsSocketOpen(false, &fd));
    ASSERT_TRUE(BmsSocketSetNonblock(false, fd));
    // A second socket, opened without the library, tells apart two reasons for silence: an
    // environment that delivers no events, which skips the test, and a library socket that misses
    // one, which fails it.
    const int reference = OpenReferenceUeventSocket();
    const int error = TriggerNullDeviceChange();
    if (error != 0 || reference < 0) {
        // Both sockets are released by hand on this path, since GTEST_SKIP returns from the test
        // at once.
        BmsSocketClose(false, fd);
        if (reference >= 0) {
            close(reference);
        }
        GTEST_SKIP() << (reference < 0 ? "no uevent socket can be opened here"
                                       : std::string("the kernel refused the write to ") +
                                             kNullDeviceUevent + ": " + strerror(error));
    }
    const std::optional<Uevent> seen = AwaitUevent(reference, kNullDeviceChange, 5000);
    close(reference);
    // Waits only if the reference socket saw the event; otherwise the limit is 0, as the test is
    // about to be skipped.
    const std::optional<Uevent> event = AwaitUevent(fd, kNullDeviceChange, seen ? 5000 : 0);
    BmsSocketClose(false, fd);
    if (!seen) {
        GTEST_SKIP() << "the kernel delivers no device events to this network namespace";
    }
    ASSERT_TRUE(event.has_value()) << "the kernel announced " << kNullDeviceChange
                                   << " but the library's socket did not receive it";
    const std::vector<std::string> &fields = event->fields;
    // Each field is searched for anywhere in the event, so their order and additional fields do
    // not matter.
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

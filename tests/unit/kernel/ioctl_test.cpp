// Device nodes opened read-write and closed (src/kernel/ioctl.cpp), in one table with the
// attributes poll opens and closes (src/kernel/poll.cpp), as the two differ only in a few ways.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <bms/ioctl.h>
#include <bms/poll.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/results.h"

namespace bms::test {
namespace {

// --- BmsIoctlOpen and BmsPollOpen ---------------------------------------------------------------

// The two open functions differ only in their tag, access mode and lines.
struct NodeFamily {
    const char *name;
    bool (*open)(bool, const char *, int *);
    void (*close)(bool, int);
    const char *tag;
    // Besides being the expected mode of the descriptor, this tells the failure test which outcome
    // column belongs to the family.
    int access_mode;
    // Takes the path as well as the descriptor because the poll line names both; the ioctl entry
    // ignores the path.
    std::function<std::string(int fd, const std::string &file)> opened_line;
    std::function<std::string(int fd)> closed_line;
};

// Tests loop over this table, so a further family needs just its functions, tag, mode and line
// builders here. The failure test, however, picks a row's outcome by O_RDWR or not, and would
// treat any other mode as poll.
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
    ScopedChdir cwd(dir_.path());
    for (const NodeFamily &family : kNodeFamilies) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(family.name) + (debug ? " with debug" : ""));
            // Starts from a marker value, so the check after the open can tell a stored descriptor
            // from one that was not handed over.
            int fd = kUntouched;
            // The success line names the caller's path, not the resolved one.
            ASSERT_TRUE(family.open(debug, "./attr", &fd));
            ASSERT_NE(fd, kUntouched);
            EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND | O_NONBLOCK | O_TRUNC),
                      family.access_mode);
            EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "no close-on-exec or other descriptor flag";
            family.close(debug, fd);
            // Asks the system whether the descriptor is gone, because the close line alone would
            // not prove it.
            EXPECT_FALSE(IsOpen(fd));
            LogLines expected;
            if (debug) {
                expected = {Info(family.tag, family.opened_line(fd, "./attr")),
                            Info(family.tag, family.closed_line(fd))};
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(KernelTest, IoctlOpen_OpensADeviceNodeReadWrite) {
    int fd = kUntouched;
    // The detour through ".." makes the path one that has to be resolved before it names the
    // device.
    ASSERT_TRUE(BmsIoctlOpen(false, "/dev/../dev/null", &fd));
    // Writing one byte proves that the descriptor has write access, which its flags alone only
    // claim.
    EXPECT_EQ(write(fd, "x", 1), 1);
    BmsIoctlClose(false, fd);
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(KernelTest, OpenNode_FailuresAndWhatTheyLeaveInFd) {
    ASSERT_EQ(mkdir(dir_.Join("dir").c_str(), 0755), 0);
    const std::string sock = SocketFile("sock");
    const std::string missing = dir_.Join("missing");
    // The slash and 4096 letters make 4097 characters, more than PATH_MAX allows, so resolving the
    // path fails whatever is on the disk.
    const std::string too_long = "/" + std::string(4096, 'a');
    // The "/./" keeps the given path different from the resolved one, so the expected lines show
    // which of the two is logged.
    const std::string dir = dir_.path() + "/./dir";
    enum Outcome { kOpens, kNull, kInvalid, kOpenFailed };
    struct Case {
        const char *file;
        bool null_fd;
        Outcome ioctl;
        Outcome poll;
    };
    // The null rows use a missing file or none, and still expect the null line: arguments are
    // checked before the path. Further down, a path that resolves may yet fail to open, which has
    // its own line.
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
            const std::string file = c.file != nullptr ? c.file : "(null)";
            // Shortened to 80 characters, or the overlong path would flood the message of a failed
            // check.
            SCOPED_TRACE(std::string(family.name) + " on " + file.substr(0, 80) +
                         (c.null_fd ? " with a null fd" : ""));
            int fd = kUntouched;
            const bool opened = family.open(true, c.file, c.null_fd ? nullptr : &fd);
            EXPECT_EQ(opened, outcome == kOpens);
            LogLines expected;
            switch (outcome) {
                case kOpens:
                    expected = {Info(family.tag, family.opened_line(fd, file))};
                    // Closed without debug, so that no close line joins the single open line
                    // expected below.
                    family.close(false, fd);
                    break;
                case kNull:
                    expected = {Error(family.tag, "file or fd is null\n")};
                    EXPECT_EQ(fd, kUntouched);
                    break;
                // For the overlong path the full line has 5 + 4097 + 12 = 4114 characters. One
                // payload byte is the terminator, which leaves 4067; the line for the missing file
                // is far shorter and stays whole.
                case kInvalid:
                    // The log cuts a line at its 4068-byte payload.
                    expected = {
                        Error(family.tag, ("file " + file + " is invalid\n").substr(0, 4067))};
                    EXPECT_EQ(fd, kUntouched);
                    break;
                case kOpenFailed: {
                    char resolved[4097] = {};
                    // The failed-open line names the resolved path, so it is computed here in the
                    // same way. The buffer has to hold PATH_MAX bytes, as realpath(3) may write
                    // that many.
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
    // The ioctl close treats a negative descriptor as nothing to do: silent without debug, and
    // otherwise its usual line with the number. The poll close calls it an error in both cases,
    // and its line does not name the number.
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

// 0 is a valid descriptor: BmsIoctlClose closes it (in a child, whose standard input it is).
TEST_F(KernelTest, IoctlClose_ClosesDescriptorZero) {
    // Runs in a child because closing descriptor 0 here would take standard input from the rest of
    // the test program.
    const int status = RunInChild([] {
        // If the child starts without a standard input, one is opened first. open(2) gives the
        // lowest free number, which is then 0; anything else means the setup failed and ends with
        // status 1.
        if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
            const int fd = open("/dev/null", O_RDONLY);
            if (fd != STDIN_FILENO) {
                return 1;
            }
        }
        BmsIoctlClose(false, STDIN_FILENO);
        // fcntl(2) failing with EBADF is the sign that the descriptor is really closed, not just
        // that the call returned.
        return fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "2: descriptor 0 is still open";
}

}  // namespace
}  // namespace bms::test

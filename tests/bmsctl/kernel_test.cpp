// bmsctl's kernel handle commands (calls/kernel.cpp): ioctl's open and close, watch on a regular
// file and on the mount table, and uevent on the kernel's own events.
#include <errno.h>
#include <linux/netlink.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bed/host/uevent.h"
#include "bmsctl/bmsctl_fixture.h"
#include "support/child.h"
#include "support/files.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

size_t CountOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The decimal number that follows the first `marker` in `text`; "?" when there is none.
std::string NumberAfter(const std::string &text, const std::string &marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return "?";
    }
    const size_t begin = at + marker.size();
    const size_t end = text.find_first_not_of("0123456789", begin);
    return end > begin ? text.substr(begin, end - begin) : "?";
}

// The lines of `text` that contain `part`, each with its newline.
std::string LinesWith(const std::string &text, const std::string &part) {
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) {
            lines += line;
        }
        at = end;
    }
    return lines;
}

TEST_F(BmsctlTest, IoctlOpensAndClosesANodeReadWrite) {
    const std::string path = dir_.Join("node");
    WriteFile(path, "");
    Outcome run = Bmsctl({"--debug", "ioctl", path});
    EXPECT_EQ(run.status, 0);
    const std::string fd = NumberAfter(run.err, "open ioctl fd ");
    EXPECT_EQ(run.err, Line(run, 'I', "bms_ioctl", "open ioctl fd " + fd + "\n") +
                           Line(run, 'I', "bms_ioctl", "close ioctl fd " + fd + "\n"));

    run = Bmsctl({"ioctl", dir_.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_ioctl", "file " + dir_.path() + " open failed\n"));
}

TEST_F(BmsctlTest, WatchPrintsTheContentAndEndsAtTheTimeoutWhenNothingChanges) {
    // A regular file never wakes a POLLPRI waiter.
    const std::string path = dir_.Join("attr");
    WriteFile(path, "75");
    Outcome run = Bmsctl({"watch", path, "1", "100"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.out, "75\n");
    EXPECT_EQ(run.err, "bmsctl: watch: timed out after 0 of 1 changes\n");

    run = Bmsctl({"watch", dir_.Join("missing"), "1", "100"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// The mount table wakes its readers with POLLPRI | POLLERR as sysfs attributes do. Mounting in
// a mount namespace of the test's own leaves the machine's table alone.
TEST_F(BmsctlTest, WatchPrintsTheContentAgainAfterEachChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may mount, which is the change watched here";
    }
    const std::string mountpoint = dir_.Join("mnt");
    ASSERT_EQ(mkdir(mountpoint.c_str(), 0700), 0);
    const std::string expected_path = dir_.Join("expected");
    const int status = RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 3;
        }
        const std::string unmounted = ReadFile("/proc/self/mounts");
        const StartedProgram running = Start({"watch", "/proc/self/mounts", "2", "5000"});
        if (!AwaitText(running.out, unmounted)) {
            return 4;
        }
        if (mount("bms_watch_test", mountpoint.c_str(), "tmpfs", 0, nullptr) != 0) {
            return 5;
        }
        const std::string mounted = ReadFile("/proc/self/mounts");
        // The second reading must see the mount before it goes again.
        const bool seen = AwaitText(running.out, unmounted + mounted);
        umount(mountpoint.c_str());
        const Outcome run = FinishProgram(running);
        WriteFile(expected_path, unmounted + mounted + unmounted);
        return !seen ? 6 : run.status != 0 ? 7 : 0;
    });
    if (status == 3) {
        GTEST_SKIP() << "no mount namespace of our own can be made here";
    }
    EXPECT_EQ(status, 0) << "4, 6: a reading did not appear; 5: mount failed; 7: bmsctl failed";
    const std::string out = ReadFile(dir_.Join(".stdout"));
    EXPECT_EQ(out, ReadFile(expected_path));
    EXPECT_EQ(CountOf(out, "bms_watch_test " + mountpoint + " tmpfs"), 1u);
}

// bmsctl uevent in the test's run in a network namespace of its own (BMS_IN_OWN_NETWORK, which
// each test names first), where only the events the test injects arrive: the null device's
// change, as the kernel announces it, with the kernel's SEQNUM.
class BmsctlUeventTest : public BmsctlTest {
  protected:
    static int Announce() {
        return InjectUevent(
            bed::UeventPayload("change", "/devices/virtual/mem/null", {"SUBSYSTEM=mem"}));
    }

    // A uevent command that is listening: its socket is open and non-blocking.
    StartedProgram StartListening(std::vector<std::string> args) {
        args.insert(args.begin(), {"--debug", "uevent"});
        const StartedProgram running = Start(std::move(args));
        EXPECT_TRUE(AwaitText(running.err, " nonblock\n")) << ReadFile(running.err);
        return running;
    }
};

TEST_F(BmsctlUeventTest, EndsAtTheTimeoutWithoutEnoughEvents) {
    BMS_IN_OWN_NETWORK();
    const Outcome run = Bmsctl({"uevent", "1000000", "50"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.err, "bmsctl: uevent: timed out after 0 of 1000000 events\n");
}

TEST_F(BmsctlUeventTest, PrintsEachEventsHeaderAndFields) {
    BMS_IN_OWN_NETWORK();
    const StartedProgram running = StartListening({"1", "5000"});
    ASSERT_EQ(Announce(), 0);
    const Outcome run = FinishProgram(running);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string(kNullDeviceChange) +
                                "\nACTION=change\nDEVPATH=/devices/virtual/mem/null\n"
                                "SUBSYSTEM=mem\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n") << "an empty line ends an event";
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nSEQNUM=[0-9]+\n"))) << run.out;
    const std::string fd = NumberAfter(run.err, "open socket fd ");
    // Other tests' forgeries may add lines of bmsctl's own.
    EXPECT_EQ(LinesWith(run.err, "/bms_socket("),
              Line(run, 'I', "bms_socket", "open socket fd " + fd + "\n") +
                  Line(run, 'I', "bms_socket", "set socket fd " + fd + " close-on-exec\n") +
                  Line(run, 'I', "bms_socket", "set socket fd " + fd + " nonblock\n") +
                  Line(run, 'I', "bms_socket", "close socket fd " + fd + "\n"));
}

TEST_F(BmsctlUeventTest, ReportsAnOverrunAndGoesOn) {
    BMS_IN_OWN_NETWORK();
    const StartedProgram running = StartListening({"20", "10000"});
    // While the command is stopped, far more events than its 64 KiB buffer holds.
    ASSERT_EQ(kill(running.pid, SIGSTOP), 0);
    int error = 0;
    for (int i = 0; i < 1000 && error == 0; ++i) {
        error = Announce();
    }
    ASSERT_EQ(kill(running.pid, SIGCONT), 0);
    const Outcome run = FinishProgram(running);
    ASSERT_EQ(error, 0) << strerror(error);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(CountOf(run.err, "bmsctl: uevent: receive buffer overrun, events were lost\n"), 1u)
        << run.err;
    // The events the buffer did hold are all read after the overrun.
    EXPECT_EQ(CountOf(run.out, std::string(kNullDeviceChange) + "\n"), 20u);
    EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
}

// A privileged process can broadcast on the kernel's event group; the command must not take
// such a message for the kernel's. The forgery names a device of its own.
TEST_F(BmsctlUeventTest, IgnoresMessagesNotSentByTheKernel) {
    BMS_IN_OWN_NETWORK();
    const StartedProgram running = StartListening({"1000000", "1000"});
    const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(sender, 0) << strerror(errno);
    const std::string forged_header = "change@/devices/virtual/bms_forged";
    const std::string forged = forged_header + '\0' + "ACTION=change" + '\0' +
                               "DEVPATH=/devices/virtual/bms_forged" + '\0' + "SUBSYSTEM=mem" +
                               '\0';
    sockaddr_nl group = {};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 1;
    const ssize_t sent = sendto(sender, forged.data(), forged.size(), 0,
                                reinterpret_cast<sockaddr *>(&group), sizeof(group));
    const int send_error = errno;
    close(sender);
    const int trigger_error = Announce();
    const Outcome run = FinishProgram(running);
    if (sent < 0) {
        GTEST_SKIP() << "this process may not broadcast on the event group: "
                     << strerror(send_error);
    }
    ASSERT_EQ(trigger_error, 0) << strerror(trigger_error);
    // It listens for more events than come, so the timeout ends it.
    EXPECT_EQ(run.status, 124);
    EXPECT_NE(run.err.find("bmsctl: uevent: ignored a message not sent by the kernel\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(std::string(kNullDeviceChange) + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(forged_header), std::string::npos) << run.out;
}

}  // namespace
}  // namespace bms::test

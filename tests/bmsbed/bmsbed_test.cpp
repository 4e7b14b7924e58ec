// bmsbed as its users run it: a command on a bed while a timeline plays. Every bmsbed here is
// the build's, started as a user starts it (in a cross build through the emulator, inside a
// user namespace made for it, as qemu-user's threads keep it from making one itself); what runs
// in the bed is a shell, the probe (probe.cpp) and bmsctl. Nothing here measures speed: steps
// are asserted in order, by value, and against the clock only from below.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include <atomic>
#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/spawn.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

// Runs the built bmsbed as a separate process and judges it by exit status, by what the command in
// the bed prints and by what is left on the machine. BedArgv puts the command line together; Bed
// runs it as it is, and Script adds a timeline file and the programs that its shell calls. SetUp
// first tries a trivial command, so a machine that cannot make a bed skips the tests. Status 125
// is bmsbed's own refusal.
constexpr int kOwnFailure = 125;
// Device paths as events and timelines give them, without /sys; a look at the files has to put
// /sys in front.
constexpr char kBattery[] = "/devices/platform/soc/soc:fuel-gauge/power_supply/battery";
constexpr char kUsb[] = "/devices/platform/soc/soc:charger/power_supply/usb";

// These times are subtracted from the probe's stamps, so both sides must read the same clock. The
// cast comes before the multiplication, so the product is made in 64 bits whatever the size of
// time_t.
long long NowNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A program built here, as a command in the bed: through the emulator in a cross build.
std::vector<std::string> Built(const std::string &path) {
    std::vector<std::string> words = EmulatorWords();
    words.push_back(path);
    return words;
}

// The same as one shell word list, for a script in the bed.
std::string BuiltLine(const std::string &path) {
    // Words are joined by single spaces with no quoting, and the scripts expand $PROBE and $BMSCTL
    // unquoted for the shell to split again. No word may therefore hold a space.
    std::string line;
    for (const std::string &word : Built(path)) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing newline gives no extra entry, while an empty line in the middle is kept, so one
    // line of output counts as 1 and no output as 0.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The sanitizer options of this run, for a user who may not reach the build's files: each
// suppressions file they name is given as a copy in `dir`.
std::vector<std::string> ReachableSanitizerOptions(const TempDir &dir) {
    std::vector<std::string> env;
    for (const std::string name :
         {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *value = getenv(name.c_str());
        const std::string key = "suppressions=";
        std::string options = value != nullptr ? value : "";
        const size_t at = options.find(key);
        if (at == std::string::npos) {
            continue;
        }
        const size_t start = at + key.size();
        const std::string path = options.substr(start, options.find(':', start) - start);
        const std::string copy = dir.Join(name + ".supp");
        WriteFile(copy, ReadFile(path));
        chmod(copy.c_str(), 0644);
        env.push_back(name + "=" + options.replace(start, path.size(), copy));
    }
    return env;
}

class BmsbedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir_.Join("phone.umockdev"), ReadFile(SOURCE_DIR "/examples/phone.umockdev"));
        const ProgramRun run = RunMachineProgram(BedArgv({}, {"true"}), dir_.path());
        if (run.status != 0 && (run.err.find("namespaces") != std::string::npos ||
                                run.err.find("unshare") != std::string::npos)) {
            GTEST_SKIP() << "no bed on this machine: " << run.err;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        if (run.err.find(kTmpfsBed) != std::string::npos) {
            tmpfs_line_ = run.err;
        } else {
            ASSERT_EQ(run.err, "");
        }
    }

    // bmsbed with `options`, then "--" and `command`.
    std::vector<std::string> BedArgv(const std::vector<std::string> &options,
                                     const std::vector<std::string> &command) const {
        std::vector<std::string> argv;
        if (ProgramsRunThroughEmulator()) {
            argv = {UNSHARE_PATH, "--user", "--map-root-user"};
        }
        for (const std::string &word : Built(bmsbed_)) {
            argv.push_back(word);
        }
        argv.insert(argv.end(), options.begin(), options.end());
        argv.emplace_back("--");
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    // bmsbed --check with `options`: no namespaces, so not through unshare.
    ProgramRun Check(const std::vector<std::string> &options) const {
        std::vector<std::string> argv = Built(BMSBED_PATH);
        argv.emplace_back("--check");
        argv.insert(argv.end(), options.begin(), options.end());
        return RunMachineProgram(argv, dir_.path());
    }

    ProgramRun Bed(const std::vector<std::string> &options,
                   const std::vector<std::string> &command) const {
        return WithoutTmpfsLine(RunMachineProgram(BedArgv(options, command), dir_.path()));
    }

    // Runs `script` under sh on the phone with `timeline`, PROBE and BMSCTL set for it.
    ProgramRun Script(const std::string &timeline, const std::string &script,
                      std::vector<std::string> options = {}) const {
        WriteFile(dir_.Join("steps"), timeline);
        options.insert(options.end(),
                       {"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("steps")});
        return WithoutTmpfsLine(RunMachineProgram(
            BedArgv(options, {"sh", "-c", script}), dir_.path(),
            {"PROBE=" + BuiltLine(PROBE_PATH), "BMSCTL=" + BuiltLine(BMSCTL_PATH)}));
    }

    TempDir dir_;
    std::string tmpfs_line_;  // bmsbed's line where its bed is of tmpfs files
    // The bmsbed a bed runs: the build's, or a copy where another user can reach it.
    std::string bmsbed_ = BMSBED_PATH;
};

// One value as the probe saw it: the string, the number, and when.
struct Seen {
    // With escapes as printed: a newline shows as a backslash and an n.
    std::string text;
    int number = 0;
    long long at_ns = 0;
};

// Expects TEXT|NUMBER|NANOSECONDS on each line. For 65\n|65|900 the bars are at 4 and 7, so the
// number is the 2 characters from 5 and the time starts at 8. A number that cannot be parsed makes
// stoi or stoll throw, so callers check the run's status first.
std::vector<Seen> ParseWatch(const std::string &out) {
    std::vector<Seen> seen;
    for (const std::string &line : Lines(out)) {
        Seen one;
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        one.text = line.substr(0, first);
        one.number = std::stoi(line.substr(first + 1, second - first - 1));
        one.at_ns = std::stoll(line.substr(second + 1));
        seen.push_back(one);
    }
    return seen;
}

TEST_F(BmsbedTest, SetStepsAreReadByBothReadsInOrderAndNeverBeforeTheirTime) {
    const std::string capacity = "/sys/class/power_supply/battery/capacity";
    const long long before = NowNs();
    // The doubled backslash reaches the file as an escape for bmsbed to decode, and the real
    // newline after it ends the step. exec puts the probe in the shell's place, so its status is
    // the one tested. It waits for 4 values: the 64 the phone starts with and the three steps.
    const ProgramRun run = Script(
        "# the capacity rising\n"
        "1 set " +
            capacity +
            " 65\\n\n"
            "2.5 set " +
            capacity +
            " 7\\n\n"
            "4 set " +
            capacity + " 100\\n\n",
        "exec $PROBE watch " + capacity + " 4 60000");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<Seen> seen = ParseWatch(run.out);
    ASSERT_EQ(seen.size(), 4U) << run.out;
    // A shorter value cut to its length: never "7\n" followed by the old tail.
    const std::vector<std::pair<std::string, int>> expected = {
        {"64\\n", 64}, {"65\\n", 65}, {"7\\n", 7}, {"100\\n", 100}};
    // The first value is there from the start, hence 0. No upper bound is tested, as a slow
    // machine may deliver late.
    const long long offsets_ns[] = {0, 1000000000LL, 2500000000LL, 4000000000LL};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].text, expected[i].first) << i;
        EXPECT_EQ(seen[i].number, expected[i].second) << i;
        // The bed started after `before`, so a value seen sooner than its offset after it came
        // early.
        EXPECT_GE(seen[i].at_ns - before, offsets_ns[i]) << i;
    }
}

TEST_F(BmsbedTest, SpeedDividesTheOffsets) {
    // At speed 1 the second value would come after 600 s; the probe gives up after 60.
    const std::string temp = "/sys/devices/virtual/thermal/thermal_zone4/temp";
    const long long before = NowNs();
    // At speed 200, 300 s becomes 1.5 s and 600 s becomes 3 s, which are the lower bounds below.
    // The first of the 3 values is the one the phone starts with.
    const ProgramRun run = Script("300 set " + temp + " 35000\\n\n600 set " + temp + " 38000\\n\n",
                                  "exec $PROBE watch " + temp + " 3 60000", {"--speed", "200"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<Seen> seen = ParseWatch(run.out);
    ASSERT_EQ(seen.size(), 3U) << run.out;
    EXPECT_EQ(seen[1].number, 35000);
    EXPECT_EQ(seen[2].number, 38000);
    EXPECT_GE(seen[1].at_ns - before, 1500000000LL);
    EXPECT_GE(seen[2].at_ns - before, 3000000000LL);
}

TEST_F(BmsbedTest, AnInjectedEventIsTheKernelsAndAUserSpaceOneIsDropped) {
    // Repeated, so that one comes after the probe and bmsctl have their sockets open.
    std::string timeline;
    for (int second = 2; second <= 30; second += 2) {
        timeline += std::to_string(second) + " uevent change " + kBattery +
                    " SUBSYSTEM=power_supply POWER_SUPPLY_CAPACITY=65\n";
    }
    const ProgramRun run =
        Script(timeline, "$PROBE uevents 1 60000 && $BMSCTL uevent 1 60000", {"--speed", "2"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    const std::string header = std::string("change@") + kBattery;
    ASSERT_GE(lines.size(), 3U) << run.out;
    // libcutils' receive: the kernel's event, from uid 0, and not the user-space one, which the
    // plain socket shows was sent to the group.
    EXPECT_EQ(lines[0], header + " uid=0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "any: change@/probe/user-space"), lines.end())
        << run.out;
    EXPECT_EQ(run.out.find("change@/probe/user-space uid="), std::string::npos) << run.out;
    // bmsctl uevent: the whole event, the kernel's SEQNUM last.
    const std::string event = run.out.substr(run.out.rfind(header + "\n"));
    EXPECT_EQ(event.substr(0, event.find("SEQNUM=")),
              header + "\nACTION=change\nDEVPATH=" + kBattery +
                  "\nSUBSYSTEM=power_supply\nPOWER_SUPPLY_CAPACITY=65\n")
        << run.out;
}

// A field's value takes the description's escapes, a space as \040; sent every 50 ms, so that
// one comes after bmsctl has its socket open.
TEST_F(BmsbedTest, AnEventsFieldsTakeTheEscapes) {
    std::string timeline;
    for (int ms = 50; ms <= 10000; ms += 50) {
        char offset[16];
        snprintf(offset, sizeof(offset), "%d.%03d", ms / 1000, ms % 1000);
        timeline += std::string(offset) + " uevent change " + kBattery +
                    " SUBSYSTEM=power_supply MODEL=a\\040b\\\\c X=\\x41\\t\\101=\n";
    }
    const ProgramRun run = Script(timeline, "exec $BMSCTL uevent 1 20000");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string header = std::string("change@") + kBattery;
    EXPECT_EQ(run.out.substr(0, run.out.find("SEQNUM=")),
              header + "\nACTION=change\nDEVPATH=" + kBattery +
                  "\nSUBSYSTEM=power_supply\nMODEL=a b\\c\nX=A\tA=\n")
        << run.out;
}

TEST_F(BmsbedTest, TheMachinesOwnEventsNeverReachTheBed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make the kernel announce a device of this machine";
    }
    // Proof that the machine's event is sent while the bed listens: this process gets it.
    const int reference = OpenReferenceUeventSocket();
    ASSERT_GE(reference, 0);
    std::atomic<bool> done{false};
    std::thread announcer([&done] {
        while (!done) {
            TriggerNullDeviceChange();
            usleep(50 * 1000);
        }
    });
    std::string timeline;
    for (int second = 2; second <= 40; second += 2) {
        timeline += std::to_string(second) + " uevent change " + kBattery + "\n";
    }
    const ProgramRun run = Script(timeline, "exec $PROBE uevents 2 60000");
    // The thread is stopped and joined and the socket closed before the first check that can leave
    // the test.
    done = true;
    announcer.join();
    const bool announced = AwaitUevent(reference, kNullDeviceChange, 5000).has_value();
    close(reference);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // If the reference socket heard nothing either, silence in the bed would prove nothing.
    if (!announced) {
        GTEST_SKIP() << "this machine's kernel announced nothing";
    }
    // What any socket in the bed got: the timeline's events and the probe's own message.
    for (const std::string &line : Lines(run.out)) {
        EXPECT_EQ(line.find("/devices/virtual/mem/null"), std::string::npos) << run.out;
    }
    EXPECT_EQ(Lines(run.out)[0], std::string("change@") + kBattery + " uid=0");
}

TEST_F(BmsbedTest, RemoveAndAddTakeADeviceAwayAndBackWithTheirEvents) {
    // A zone that binds late: in the description, absent until its add.
    WriteFile(dir_.Join("phone.umockdev"),
              ReadFile(dir_.Join("phone.umockdev")) +
                  "\nP: /devices/virtual/thermal/thermal_zone8\nE: SUBSYSTEM=thermal\n"
                  "A: type=late-zone\\n\nA: temp=25000\\n\n");
    const std::string zone = "/sys/devices/virtual/thermal/thermal_zone8";
    const ProgramRun run = Script(std::string("4 remove ") + kUsb + "\n8 add " + kUsb +
                                      "\n12 add /devices/virtual/thermal/thermal_zone8\n",
                                  "[ -e " + zone +
                                      " ] || echo zone8 absent\n"
                                      "[ -e /sys/class/thermal/thermal_zone8 ] || echo no link\n"
                                      "$BMSCTL uevent 1 60000\n"
                                      "[ -e /sys/class/power_supply/usb ] || echo usb gone\n"
                                      "[ -e /sys" +
                                      std::string(kUsb) +
                                      " ] || echo dir gone\n"
                                      "$BMSCTL uevent 1 60000\n"
                                      "cat /sys/class/power_supply/usb/online\n"
                                      "$BMSCTL uevent 1 60000\n"
                                      "cat " +
                                      zone + "/type /sys/class/thermal/thermal_zone8/temp\n",
                                  // Two seconds between the steps, for each bmsctl to listen.
                                  {"--speed", "2"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::vector<std::string> kept;
    for (const std::string &line : Lines(run.out)) {
        if (line.compare(0, 7, "SEQNUM=") != 0 && !line.empty()) {
            kept.push_back(line);
        }
    }
    const std::string usb = kUsb;
    const std::vector<std::string> expected = {"zone8 absent",
                                               "no link",
                                               "remove@" + usb,
                                               "ACTION=remove",
                                               "DEVPATH=" + usb,
                                               "SUBSYSTEM=power_supply",
                                               "POWER_SUPPLY_NAME=usb",
                                               "usb gone",
                                               "dir gone",
                                               "add@" + usb,
                                               "ACTION=add",
                                               "DEVPATH=" + usb,
                                               "SUBSYSTEM=power_supply",
                                               "POWER_SUPPLY_NAME=usb",
                                               "1",
                                               "add@/devices/virtual/thermal/thermal_zone8",
                                               "ACTION=add",
                                               "DEVPATH=/devices/virtual/thermal/thermal_zone8",
                                               "SUBSYSTEM=thermal",
                                               "late-zone",
                                               "25000"};
    EXPECT_EQ(kept, expected) << run.out;
}

TEST_F(BmsbedTest, TheCommandKeepsItsEnvironmentAndFilesAndGetsTheStore) {
    WriteFile(dir_.Join("store.prop"), "ro.bootmode=charger\n");
    WriteFile(dir_.Join("outside"), "machine file\n");
    const ProgramRun run = RunMachineProgram(
        BedArgv({"--bed", dir_.Join("phone.umockdev"), "--props", dir_.Join("store.prop")},
                {"sh", "-c",
                 "echo \"$BMS_PROPERTY_FILE $KEPT\"; cat " + dir_.Join("outside") +
                     "; ls /dev; od -An -tx1 /dev/vqr; ls /sys/class/power_supply; pwd -P"}),
        dir_.path(), {"KEPT=kept"});
    ASSERT_EQ(run.status, 0) << run.err;
    char here[PATH_MAX] = {};
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    EXPECT_EQ(run.out, dir_.Join("store.prop") +
                           " kept\nmachine file\n"
                           "fd\nfull\nnull\nrandom\nstderr\nstdin\nstdout\nurandom\nvqr\nzero\n"
                           " 00\nbattery\nusb\n" +
                           here + "\n");
}

TEST_F(BmsbedTest, TheExitStatusIsTheCommandsOrBmsbedsOwn) {
    // bmsbed answers as a shell would: a command ended by a signal gives 128 plus its number, so
    // SIGTERM is 143 and SIGKILL 137. A program that is not found gives 127, and one that is there
    // but cannot be executed, here a folder, gives 126.
    const struct {
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{dir_.Join("no-such-program")}, 127},
        {{dir_.path()}, 126},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bed({}, c.command).status, c.status) << c.command[0];
    }
}

// The processes whose mount namespace is `ns` ("mnt:[N]"), other than this one.
int ProcessesIn(const std::string &ns) {
    int count = 0;
    DIR *proc = opendir("/proc");
    for (dirent *entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        // readlink adds no NUL, so one byte of the zeroed buffer is held back for it.
        char link[64] = {};
        const std::string path = std::string("/proc/") + entry->d_name + "/ns/mnt";
        if (readlink(path.c_str(), link, sizeof(link) - 1) > 0 && ns == link) {
            ++count;
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return count;
}

// True once no process is left in `ns`, waiting up to a minute.
bool Gone(const std::string &ns) {
    // 600 tries of 100 ms make the minute. Killed processes take a moment to leave, so one look
    // would not do.
    for (int tries = 0; tries < 600; ++tries) {
        if (ProcessesIn(ns) == 0) {
            return true;
        }
        usleep(100 * 1000);
    }
    return false;
}

TEST_F(BmsbedTest, NothingIsLeftMountedOrRunningHoweverItEnds) {
    const std::string ns_file = dir_.Join("ns");
    // The command leaves a process behind, and waits to be killed.
    const std::string script = "sleep 600 & readlink /proc/self/ns/mnt >" + ns_file + ".tmp; mv " +
                               ns_file + ".tmp " + ns_file + "; ";
    const struct {
        const char *what;
        std::string tail;
        int kill_signal;    // sent to bmsbed, 0 for none
        bool kill_command;  // SIGKILL to the command instead
    } cases[] = {
        {"the command exits", "exit 0", 0, false},
        {"the command fails", "exit 1", 0, false},
        {"bmsbed is killed", "sleep 600", SIGKILL, false},
        {"bmsbed gets SIGTERM", "sleep 600", SIGTERM, false},
        {"the command is killed", "echo $$ >" + dir_.Join("pid") + "; sleep 600", 0, true},
    };
    // Found here later, the node would mean that a mount of the bed reached the machine; one that
    // was there from the start would hide that.
    ASSERT_FALSE(Exists("/dev/vqr")) << "this machine has a /dev/vqr of its own";
    for (const auto &c : cases) {
        // Files of the case before would end the waits below too early and give the old namespace.
        unlink(ns_file.c_str());
        unlink(dir_.Join("pid").c_str());
        const StartedProgram started = StartMachineProgram(
            BedArgv({"--bed", dir_.Join("phone.umockdev")}, {"sh", "-c", script + c.tail}),
            dir_.path());
        ASSERT_NE(started.pid, 0);
        for (int tries = 0; tries < 600 && !Exists(ns_file); ++tries) {
            usleep(100 * 1000);
        }
        const std::string ns = ReadFile(ns_file);
        ASSERT_NE(ns.find("mnt:["), std::string::npos) << c.what;
        const std::string bed_ns = ns.substr(0, ns.find('\n'));
        if (c.kill_signal != 0) {
            kill(started.pid, c.kill_signal);
        }
        if (c.kill_command) {
            // Its pid in the bed is not its pid here: the bed's only sleeping shell is found
            // by its namespace.
            for (int tries = 0; tries < 600 && !Exists(dir_.Join("pid")); ++tries) {
                usleep(100 * 1000);
            }
            DIR *proc = opendir("/proc");
            for (dirent *entry; (entry = readdir(proc)) != nullptr;) {
                char link[64] = {};
                const std::string base = std::string("/proc/") + entry->d_name;
                // comm ends with a newline, hence "sh\n". The name is needed besides the
                // namespace, as the background sleep is in there too and would match.
                if (readlink((base + "/ns/mnt").c_str(), link, sizeof(link) - 1) > 0 &&
                    bed_ns == link && ReadFile(base + "/comm") == "sh\n") {
                    kill(atoi(entry->d_name), SIGKILL);
                }
            }
            closedir(proc);
        }
        const ProgramRun run = FinishProgram(started);
        // A mount namespace lasts as long as something uses it, so with its last process gone its
        // mounts go too.
        EXPECT_TRUE(Gone(bed_ns)) << c.what << ": processes left in " << bed_ns;
        EXPECT_FALSE(Exists("/dev/vqr")) << c.what;
        if (c.kill_command) {
            // 137: bmsbed outlives the command and passes its signal on as a status. The other
            // cases are judged by what is left, not by their status.
            EXPECT_EQ(run.status, 128 + SIGKILL) << c.what << run.err;
        }
    }
}

// One bad file each: what bmsbed says, and the command never runs.
TEST_F(BmsbedTest, BadBedsAndTimelinesAreRefusedWithTheirLine) {
    const struct {
        const char *bed;       // null: the phone
        const char *timeline;  // null: none
        const char *line;      // expected after "bmsbed: FILE:"
    } cases[] = {
        {"P: /devices/a\nX: what\n", nullptr, "2: unknown line type 'X:'"},
        {"A: type=x\n", nullptr, "1: a device's lines follow its P: line"},
        {"P: /sys/devices/a\n", nullptr, "1: a device's path is a plain path under /devices/"},
        {"P: /devices/../a\n", nullptr, "1: a device's path is a plain path under /devices/"},
        {"P: /devices/a\n\nP: /devices/a\n", nullptr, "3: device /devices/a given twice"},
        {"P: /devices/a\nA: temp=1\\q\n", nullptr, "2: unknown escape '\\q'"},
        {"P: /devices/a\nA: ../x=1\n", nullptr, "2: an attribute is NAME=VALUE"},
        {"P: /devices/a\nN: vqr=0g\n", nullptr, "2: '0g' is not a hex byte"},
        {"P: /devices/a\nno colon\n", nullptr, "2: a line is TYPE: TEXT"},
        {nullptr, "# fine\n1 set /etc/passwd x\n", "2: /etc/passwd is outside the bed"},
        {nullptr, "1 set /sys/class/power_supply/battery/../usb/online 0\n",
         "1: /sys/class/power_supply/battery/../usb/online is outside the bed"},
        {nullptr, "1 set /sys/class/power_supply/battery/nothing 1\n",
         "1: /sys/class/power_supply/battery/nothing is outside the bed"},
        {nullptr, "x set /sys/class/power_supply/usb/online 0\n", "1: bad offset 'x'"},
        {nullptr, "1.5.2 uevent change /devices/a\n", "1: bad offset '1.5.2'"},
        {nullptr, "2 uevent change /devices/a\n1 uevent change /devices/a\n",
         "2: offset 1 is before the previous step's"},
        // A fraction is of a second, whatever its digits: .25 comes before .5.
        {nullptr, "1.5 uevent change /devices/a\n1.25 uevent change /devices/a\n",
         "2: offset 1.25 is before the previous step's"},
        {nullptr, "1234567890 uevent change /devices/a\n", "1: bad offset '1234567890'"},
        {nullptr, "1.1234567890 uevent change /devices/a\n", "1: bad offset '1.1234567890'"},
        {nullptr, ".5 uevent change /devices/a\n", "1: bad offset '.5'"},
        {nullptr, "1. uevent change /devices/a\n", "1: bad offset '1.'"},
        {nullptr, "-1 uevent change /devices/a\n", "1: bad offset '-1'"},
        {nullptr, "1 plug /devices/a\n", "1: unknown step 'plug'"},
        {nullptr, "1 remove /devices/none\n", "1: unknown device '/devices/none'"},
        {nullptr, "1 uevent change /devices/a SEQNUM=5\n", "1: SEQNUM is not a field to give"},
        {nullptr, "1 uevent change /devices/a NOVALUE\n", "1: a field is KEY=VALUE"},
        {nullptr, "1 uevent change\n", "1: uevent needs ACTION DEVPATH"},
        {nullptr, "1 set /sys/class/power_supply/usb/online \\z\n", "1: bad value"},
        {nullptr,
         "1 remove /devices/platform/soc/soc:charger/power_supply/usb\n"
         "2 remove /devices/platform/soc/soc:charger/power_supply/usb\n",
         "2: /devices/platform/soc/soc:charger/power_supply/usb is not in the bed"},
        {nullptr,
         "1 add /devices/platform/soc/soc:charger/power_supply/usb\n"
         "2 add /devices/platform/soc/soc:charger/power_supply/usb\n",
         "2: /devices/platform/soc/soc:charger/power_supply/usb is in the bed already"},
        {nullptr,
         "1 remove /devices/platform/soc/soc:charger/power_supply/usb\n"
         "2 set /sys/class/power_supply/usb/online 0\n",
         "2: /sys/class/power_supply/usb/online is not in the bed at this point"},
        // Saved with CRLF line ends: the CR would end up in a value or a name.
        {"P: /devices/a\r\nA: x=1\n", nullptr, "1: the line ends in a carriage return"},
        {nullptr, "# from another system\r\n1 set /sys/class/power_supply/usb/online 0\n",
         "1: the line ends in a carriage return"},
        {nullptr, "1 set /sys/class/power_supply/usb/online 0\\n\r\n",
         "1: the line ends in a carriage return"},
        // Names that would land where the bed has something else.
        {"P: /devices/a\nE: SUBSYSTEM=power/supply\n", nullptr, "2: SUBSYSTEM is a class's name"},
        {"P: /devices/a\nE: SUBSYSTEM=..\n", nullptr, "2: SUBSYSTEM is a class's name"},
        {"P: /devices/a\nN: fd/1\n", nullptr, "2: /dev/fd/1 is the bed's own"},
        {"P: /devices/a\nN: null\n", nullptr, "2: /dev/null is the bed's own"},
        {"P: /devices/a\nN: vqr\nS: stdout\n", nullptr, "3: /dev/stdout is the bed's own"},
        {"P: /devices/a\nS: disk/a\n", nullptr, "2: a node's link follows its device's N: line"},
        {"P: /devices/a\nA: x=1\nL: x=../b\n", nullptr,
         "3: /sys/devices/a/x is made twice: here and at line 2"},
        {"P: /devices/a\nN: vqr\n\nP: /devices/b\nN: vqr\n", nullptr,
         "5: /dev/vqr is made twice: here and at line 2"},
        {"P: /devices/a/b\n\nP: /devices/a\nA: b=1\n", nullptr,
         "4: /sys/devices/a/b is a directory already, for line 1"},
        {"P: /devices/a\nL: b=../c\n\nP: /devices/a/b/d\n", nullptr,
         "4: /sys/devices/a/b/d would be made inside /sys/devices/a/b, the link of line 2"},
        {"P: /devices/a\nL: up=../../../etc\n", nullptr,
         "2: /sys/devices/a/up -> ../../../etc leads out of the bed's /sys"},
    };
    for (const auto &c : cases) {
        const std::string bed = dir_.Join(c.bed != nullptr ? "bad.umockdev" : "phone.umockdev");
        if (c.bed != nullptr) {
            WriteFile(bed, c.bed);
        }
        std::vector<std::string> options = {"--bed", bed};
        std::string file = bed;
        if (c.timeline != nullptr) {
            file = dir_.Join("bad.timeline");
            WriteFile(file, c.timeline);
            options.insert(options.end(), {"--timeline", file});
        }
        const std::string ran = dir_.Join("ran");
        unlink(ran.c_str());
        const ProgramRun run = Bed(options, {"touch", ran});
        EXPECT_EQ(run.status, kOwnFailure) << c.line;
        EXPECT_EQ(run.err.rfind("bmsbed: " + file + ":" + c.line, 0), 0U)
            << "expected " << c.line << ", got " << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1U) << run.err;
        EXPECT_FALSE(Exists(ran)) << c.line;
        // The same refusal from the check alone, which makes no bed.
        const ProgramRun checked = Check(options);
        EXPECT_EQ(checked.status, kOwnFailure) << c.line;
        EXPECT_EQ(checked.err, run.err) << c.line;
    }
}

// The names of a directory's entries, in order.
std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *listed = opendir(dir.c_str());
    for (dirent *entry; listed != nullptr && (entry = readdir(listed)) != nullptr;) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    if (listed != nullptr) {
        closedir(listed);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A bed file and a timeline are outside input: each field that names a place is planted here
// against a file of this test's own, reached through "..", and neither the check nor a run
// leaves a trace there.
TEST_F(BmsbedTest, NoNameInABedOrATimelineReachesAFileOutsideTheBed) {
    const std::string outside = dir_.Join("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::string victim = outside + "/victim";
    // From a directory N levels below the root, `outside` as a relative path.
    const auto up = [&outside](int levels) {
        std::string path;
        for (int i = 0; i < levels; ++i) {
            path += "../";
        }
        return path + outside.substr(1);
    };
    const std::string odd = "/devices/platform/soc/soc:odd/power_supply/victim";
    const struct {
        std::string bed;       // empty: the phone
        std::string timeline;  // empty: none
        std::string line;      // expected after "bmsbed: FILE:", FILE the bed's or the timeline's
    } cases[] = {
        // The class link /sys/class/SUBSYSTEM/NAME would be `victim` itself, and the remove
        // would take it away.
        {"P: " + odd + "\nE: SUBSYSTEM=" + up(2) + "\nA: online=1\\n\n",
         "0.1 add " + odd + "\n0.3 remove " + odd + "\n", "2: SUBSYSTEM is a class's name"},
        {"P: /devices/a\nL: victim=" + up(3) + "/victim\n", "",
         "2: /sys/devices/a/victim -> " + up(3) + "/victim leads out of the bed's /sys"},
        // Inside /sys as the letters go, but /sys/devices/a/root is /sys itself.
        {"P: /devices/a\nL: root=/sys\nL: victim=root/" + up(1) + "/victim\n", "",
         "3: /sys/devices/a/victim -> root/" + up(1) +
             "/victim goes through /sys/devices/a/root, the link of line 2"},
        {"P: /devices/a\nL: out=" + up(3) + "\nA: out/victim=x\n", "",
         "3: /sys/devices/a/out/victim would be made inside /sys/devices/a/out, the link of line "
         "2"},
        {"P: /devices/a\nL: out=" + up(3) + "\n\nP: /devices/a/out/victim\nA: online=1\n", "",
         "4: /sys/devices/a/out/victim would be made inside /sys/devices/a/out, the link of line "
         "2"},
        {"", "1 set /sys/class/power_supply/battery/" + up(3) + "/victim x\n",
         "1: /sys/class/power_supply/battery/" + up(3) + "/victim is outside the bed"},
    };
    for (const auto &c : cases) {
        WriteFile(victim, "machine file\n");
        std::string bed = dir_.Join("phone.umockdev");
        if (!c.bed.empty()) {
            bed = dir_.Join("planted.umockdev");
            WriteFile(bed, c.bed);
        }
        std::vector<std::string> options = {"--bed", bed};
        const std::string file = c.bed.empty() ? dir_.Join("planted.timeline") : bed;
        if (!c.timeline.empty()) {
            WriteFile(dir_.Join("planted.timeline"), c.timeline);
            options.insert(options.end(), {"--timeline", dir_.Join("planted.timeline")});
        }
        const ProgramRun checked = Check(options);
        EXPECT_EQ(checked.status, kOwnFailure) << c.line;
        EXPECT_EQ(checked.err.rfind("bmsbed: " + file + ":" + c.line, 0), 0U)
            << "expected " << c.line << ", got " << checked.err;
        EXPECT_EQ(Lines(checked.err).size(), 1U) << checked.err;
        const ProgramRun run = Bed(options, {"true"});
        EXPECT_EQ(run.status, kOwnFailure) << c.line;
        EXPECT_EQ(run.err, checked.err);
        EXPECT_EQ(ReadFile(victim), "machine file\n") << c.line;
        EXPECT_EQ(Entries(outside), std::vector<std::string>{"victim"}) << c.line;
    }
}

// What the command does to its bed (it is root there) cannot lead a step out of it either:
// nothing is written, made or removed through a link, and what the bed did not make stays.
TEST_F(BmsbedTest, WhatTheCommandPutsInTheBedLeadsNoStepOutOfIt) {
    const std::string outside = dir_.Join("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    for (const char *name : {"capacity", "online", "type"}) {
        WriteFile(outside + "/" + name, "machine file\n");
    }
    const std::string usb = std::string("/sys") + kUsb;
    const std::string capacity = std::string("/sys") + kBattery + "/capacity";
    const std::string zone = "/devices/virtual/thermal/thermal_zone4";
    const std::string temp = "/sys" + zone + "/temp";
    const std::string timeline = std::string("1 set ") + capacity + " 5\\n\n1 remove " + kUsb +
                                 "\n1 add " + kUsb + "\n1 remove " + zone + "\n";
    const std::string script = "rm -r " + usb + " && ln -s " + outside + " " + usb + " && rm " +
                               capacity + " && ln -s " + outside + "/capacity " + capacity +
                               " && rm " + temp + " && echo mine >" + temp +
                               " && sleep 3 && [ -L " + usb + " ] && cat " + temp;
    // In the tmpfs bed the command makes what it likes and the steps through it fail; the
    // served one, as sysfs, lets it make and take away nothing, and every step plays.
    for (const bool served : {false, true}) {
        if (served && !tmpfs_line_.empty()) {
            continue;
        }
        std::vector<std::string> options = {"--speed", "2"};
        if (!served) {
            options.emplace_back("--tmpfs");
        }
        const ProgramRun run = Script(
            timeline,
            script + (served ? "; sleep 1; [ ! -L " + usb + " ] && cat " + usb + "/online" : ""),
            options);
        if (served) {
            EXPECT_EQ(run.status, 0) << run.err << run.out;
            EXPECT_EQ(run.out, "1\n");
            EXPECT_NE(run.err.find("Operation not permitted"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("bmsbed:"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, kOwnFailure) << run.err << run.out;
            // The zone's temp is the command's, not what the bed made: it stays.
            EXPECT_EQ(run.out, "mine\n") << run.err;
            const std::vector<std::string> lines = Lines(run.err);
            ASSERT_EQ(lines.size(), 4U) << run.err;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(
                    lines[i].rfind(
                        "bmsbed: " + dir_.Join("steps") + ":" + std::to_string(i + 1) + ": ", 0),
                    0U)
                    << lines[i];
            }
        }
        EXPECT_EQ(Entries(outside), (std::vector<std::string>{"capacity", "online", "type"}));
        for (const char *name : {"capacity", "online", "type"}) {
            EXPECT_EQ(ReadFile(outside + "/" + name), "machine file\n") << name;
        }
    }
}

// The kernel counts its 16-byte netlink header and a SEQNUM of up to twenty digits against its
// 2048 bytes, which leaves 2004 for ACTION@DEVPATH and the fields, whatever the counter says.
TEST_F(BmsbedTest, AnEventOfTheDocumentedLimitPlaysAndOneByteMoreIsRefused) {
    constexpr size_t kLimit = 2004;
    const std::string devpath = kBattery;
    // "change@DEVPATH", "ACTION=change", "DEVPATH=DEVPATH" and "X=...", each with its NUL.
    const size_t fixed = (7 + devpath.size() + 1) + 14 + (8 + devpath.size() + 1) + 3;
    const auto step = [&](double second, size_t payload) {
        return std::to_string(second) + " uevent change " + devpath +
               " X=" + std::string(payload - fixed, 'v') + "\n";
    };
    WriteFile(dir_.Join("past"), step(1, kLimit + 1));
    const ProgramRun past =
        Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("past")});
    EXPECT_EQ(past.status, kOwnFailure);
    EXPECT_EQ(past.err.rfind("bmsbed: " + dir_.Join("past") + ":1: the event is 2005 bytes", 0), 0U)
        << past.err;

    // Repeated, so that one comes after bmsctl has its socket open.
    std::string timeline;
    for (int tick = 1; tick <= 40; ++tick) {
        timeline += step(tick * 0.25, kLimit);
    }
    WriteFile(dir_.Join("at"), timeline);
    const ProgramRun at =
        Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("at")});
    EXPECT_EQ(at.status, 0) << at.err;
    const ProgramRun run = Script(timeline, "$BMSCTL uevent 1 60000");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("\nX=" + std::string(kLimit - fixed, 'v') + "\nSEQNUM="),
              std::string::npos)
        << run.out;
}

TEST_F(BmsbedTest, CheckPassesASoundBedAndTimelineAndRunsNothing) {
    // Offsets of nine digits each side, and steps at one offset.
    WriteFile(dir_.Join("steps"),
              "0.000000001 set /sys/class/power_supply/battery/capacity 65\\n\n"
              "0.5 uevent change /devices/a\n0.500000000 uevent change /devices/a\n"
              "999999999.999999999 uevent change /devices/a\n");
    const ProgramRun run =
        Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("steps")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const ProgramRun with_command = Check({"--", "true"});
    EXPECT_EQ(with_command.status, kOwnFailure);
    EXPECT_EQ(with_command.err, "bmsbed: --check runs no COMMAND\n");
}

// Devices of the phone's bed for these tests: one with attributes to set and a node with links,
// and a marker the command waits on, set last, so that every step before it has played.
constexpr char kSpare[] = "/devices/virtual/misc/spare";
constexpr char kSpareSys[] = "/sys/devices/virtual/misc/spare";
constexpr char kMarker[] = "/sys/devices/virtual/misc/marker/value";

std::string SpareDevices() {
    return std::string("\nP: ") + kSpare +
           "\nE: SUBSYSTEM=misc\nN: spare=4142\nS: spare-link\nS: block/by-name/spare\n"
           "A: v0=x\nA: v1=x\nA: v2=x\nA: v3=x\nA: v4=x\nA: v5=x\n"
           "\nP: /devices/virtual/misc/marker\nA: value=0\n";
}

// The timeline's last step, at `offset`, and the shell that waits for it.
std::string MarkerStep(const std::string &offset) {
    return offset + " set " + kMarker + " 1\n";
}
std::string AwaitMarker() {
    return std::string("until [ \"$(cat ") + kMarker + ")\" = 1 ]; do sleep 0.01; done\n";
}

TEST_F(BmsbedTest, ASetWritesTheRestOfTheLineAfterPathExactlyInPlace) {
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const std::string sys = kSpareSys;
    const struct {
        const char *after_path;  // what follows PATH on the line
        std::string value;
    } cases[] = {
        {"   three spaces, two kept\\n", "  three spaces, two kept\n"},
        {" Not  charging  ", "Not  charging  "},
        {" a\\tb\\rc\\\\d", "a\tb\rc\\d"},
        {" \\040\\101\\x42\\x7e", " AB~"},
        {" ", ""},
        {"", ""},
    };
    std::string timeline;
    std::string script =
        "stat -c %i " + sys + "/v0 > " + dir_.Join("inode.before") + "; exec 3<" + sys + "/v0\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        timeline += "0.2 set " + sys + "/v" + std::to_string(i) + cases[i].after_path + "\n";
    }
    timeline += MarkerStep("0.2");
    script += AwaitMarker();
    for (size_t i = 0; i < std::size(cases); ++i) {
        script += "cat " + sys + "/v" + std::to_string(i) + " > " +
                  dir_.Join("value" + std::to_string(i)) + "\n";
    }
    // The descriptor opened before the steps reads the new value: one inode all along.
    script += "cat <&3 > " + dir_.Join("through-old-descriptor") + "; stat -c %i " + sys +
              "/v0 > " + dir_.Join("inode.after") + "\n";
    const ProgramRun run = Script(timeline, script);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ReadFile(dir_.Join("value" + std::to_string(i))), cases[i].value)
            << "set PATH" << cases[i].after_path;
    }
    EXPECT_EQ(ReadFile(dir_.Join("through-old-descriptor")), cases[0].value);
    EXPECT_EQ(ReadFile(dir_.Join("inode.after")), ReadFile(dir_.Join("inode.before")));
}

// /dev: the machine's own nodes, the links to the descriptors (through a pipe, which each link
// opens again), and each described node with its S: links, at any depth, which reach it: its
// content, and a write to it.
TEST_F(BmsbedTest, DevHoldsTheMachinesNodesAndTheDescribedOnesWithTheirLinks) {
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const ProgramRun run = RunMachineProgram(
        BedArgv(
            {"--bed", dir_.Join("phone.umockdev")},
            {"sh", "-c",
             "for node in null zero full random urandom; do [ -c /dev/$node ] || "
             "echo no $node; done; head -c 2 /dev/zero | od -An -tx1\n"
             "{ echo out >/dev/stdout; echo fd >/dev/fd/1; echo err >/dev/stderr; } 2>&1 | cat\n"
             "for link in spare-link block/by-name/spare; do [ -L /dev/$link ] && "
             "cat /dev/$link; echo; done; printf Z > /dev/block/by-name/spare; cat /dev/spare"}),
        dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, " 00 00\nout\nfd\nerr\nAB\nAB\nZ");
}

// `remove` takes the node and its links with the device, and `add` puts them back as the bed
// file gives them; a device whose first step is `add` has neither until then.
TEST_F(BmsbedTest, RemoveAndAddTakeTheNodeAndItsLinksAwayAndBack) {
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const std::string show =
        "for node in spare spare-link block/by-name/spare; do "
        "if [ -e /dev/$node ] || [ -L /dev/$node ]; then echo \"$node: $(cat /dev/$node)\"; "
        "else echo \"$node: none\"; fi; done\n";
    const std::string none = "spare: none\nspare-link: none\nblock/by-name/spare: none\n";
    const std::string back = "spare: AB\nspare-link: AB\nblock/by-name/spare: AB\n";
    const std::string spare = kSpare;
    const struct {
        std::string what;
        std::string timeline;  // the marker follows it
        std::string script;    // before the wait for the marker
        std::string seen;
    } cases[] = {
        {"removed", "0 remove " + spare + "\n" + MarkerStep("0"), "", none},
        {"added late", "1 add " + spare + "\n" + MarkerStep("1"), show, none + back},
        // What the command wrote to the node is not what the bed file gives.
        {"removed and added", "1 remove " + spare + "\n1 add " + spare + "\n" + MarkerStep("1"),
         "printf Z > /dev/spare\n", back},
    };
    for (const auto &c : cases) {
        const ProgramRun run = Script(c.timeline, c.script + AwaitMarker() + show);
        ASSERT_EQ(run.status, 0) << c.what << run.err;
        EXPECT_EQ(run.out, c.seen) << c.what;
    }
}

// What only a served bed gives, each skipped with bmsbed's reason where its bed is of tmpfs
// files (no /dev/fuse for its user): a reader that reads while values change sees each whole,
// an attribute's size is 4096 whatever its value, and sizes and listings are sysfs's.
TEST_F(BmsbedTest, AServedValueIsReadWholeAndSizedAsSysfsDoes) {
    if (!tmpfs_line_.empty()) {
        GTEST_SKIP() << tmpfs_line_;
    }
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const std::string v0 = std::string(kSpareSys) + "/v0";
    std::string timeline;
    for (int i = 0; i < 400; ++i) {
        timeline += "0." + std::to_string(1000 + i * 2) + " set " + v0 +
                    (i % 2 == 0 ? " Not charging\\n" : " Full\\n") + "\n";
    }
    timeline += MarkerStep("0.1800");
    const ProgramRun run =
        Script(timeline, "$PROBE values " + v0 + " " + kMarker + " 60000\nstat -c %s " + v0 + " " +
                             kMarker + " /sys/class/power_supply/battery/capacity\n");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3U) << run.out;
    const std::vector<std::string> sizes(lines.end() - 3, lines.end());
    EXPECT_EQ(sizes, (std::vector<std::string>{"4096", "4096", "4096"}));
    lines.resize(lines.size() - 3);
    EXPECT_GE(lines.size(), 2U) << run.out;
    for (const std::string &line : lines) {
        // A torn value would be "Full\nharging\n".
        EXPECT_TRUE(line == "x" || line == "Not charging\\n" || line == "Full\\n") << line;
    }
}

// A set step, and a write by the command, wake a poll(POLLPRI | POLLERR) waiter on the
// attribute as a driver's sysfs_notify does, and only a change wakes it: each read after a wake
// finds a value it had not read.
TEST_F(BmsbedTest, ASetAndACommandsWriteWakeAPollOnTheAttribute) {
    if (!tmpfs_line_.empty()) {
        GTEST_SKIP() << tmpfs_line_;
    }
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const std::string v0 = std::string(kSpareSys) + "/v0";
    const std::string v1 = std::string(kSpareSys) + "/v1";
    // Sets until the end of the run, so that the waiter, whenever it starts, sees three.
    std::string timeline;
    for (int i = 1; i <= 100; ++i) {
        timeline += std::to_string(i * 0.1) + " set " + v0 + " " + std::to_string(i) + "\\n\n";
    }
    const std::string polled = dir_.Join("polled");
    const ProgramRun run =
        Script(timeline, "$PROBE poll " + v0 + " 3 30000\n$PROBE poll " + v1 + " 1 30000 >" +
                             polled + " &\nuntil [ -s " + polled + " ]; do sleep 0.01; done\n" +
                             "echo 7 >" + v1 + "; wait $! && cat " + polled);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<Seen> seen = ParseWatch(run.out);
    ASSERT_EQ(seen.size(), 6U) << run.out;
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GT(seen[i].number, seen[i - 1].number) << run.out;
    }
    EXPECT_EQ(seen[4].text, "x");
    EXPECT_EQ(seen[5].text, "7\\n");
}

// Each write to a served node is one record: a read gives the last whole, never the tail of a
// longer one before it, and --records FILE has every record with its offset, in order.
TEST_F(BmsbedTest, EachWriteToANodeIsOneRecordAndTheRunKeepsThemAll) {
    if (!tmpfs_line_.empty()) {
        GTEST_SKIP() << tmpfs_line_;
    }
    const std::string records = dir_.Join("records");
    const ProgramRun run = Bed({"--bed", dir_.Join("phone.umockdev"), "--records", records},
                               {"sh", "-c",
                                "cat /dev/vqr | od -An -tx1; printf 'battery,7,over temp long "
                                "text' >/dev/vqr; printf 'b,1,x' >/dev/vqr; cat /dev/vqr; "
                                "printf 'two\\nlines' >/dev/vqr"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, " 00\nb,1,x");
    const std::vector<std::string> lines = Lines(ReadFile(records));
    const std::vector<std::string> expected = {"vqr battery,7,over temp long text", "vqr b,1,x",
                                               "vqr two\\nlines"};
    ASSERT_EQ(lines.size(), expected.size()) << ReadFile(records);
    double last = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t space = lines[i].find(' ');
        EXPECT_EQ(lines[i].substr(space + 1), expected[i]);
        const double offset = std::stod(lines[i].substr(0, space));
        EXPECT_GE(offset, last) << lines[i];
        last = offset;
    }
}

// A parent's remove takes the devices below it first, each with its event, as the kernel does,
// and its add brings them back after it; a device removed before its parent stays away.
TEST_F(BmsbedTest, AParentsRemoveTakesItsChildrenFirstAndItsAddBringsThemBack) {
    const std::string charger = "/devices/platform/soc/soc:charger";
    const std::string wireless = charger + "/power_supply/wireless";
    WriteFile(dir_.Join("phone.umockdev"),
              ReadFile(dir_.Join("phone.umockdev")) + "\nP: " + charger +
                  "\nE: SUBSYSTEM=platform\nA: name=charger\\n\n\nP: " + wireless +
                  "\nE: SUBSYSTEM=power_supply\nA: online=0\\n\n");
    const ProgramRun run =
        Script("1.5 remove " + wireless + "\n2 remove " + charger + "\n3 add " + charger + "\n",
               "$BMSCTL uevent 3 60000 | grep @\n"
               "[ -e /sys" +
                   charger +
                   " ] || [ -e /sys/class/power_supply/usb ] || echo all gone\n"
                   "$BMSCTL uevent 2 60000 | grep @\n"
                   "cat /sys/class/power_supply/usb/online /sys" +
                   charger +
                   "/name\n"
                   "[ -e /sys/class/power_supply/wireless ] || echo wireless stays away\n");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string usb = kUsb;
    EXPECT_EQ(run.out, "remove@" + wireless + "\nremove@" + usb + "\nremove@" + charger +
                           "\nall gone\nadd@" + charger + "\nadd@" + usb +
                           "\n1\ncharger\nwireless stays away\n");
    // Below a device absent at the start, the others are absent too, and come with it; one of
    // them cannot be removed before.
    WriteFile(dir_.Join("late"), "1 add " + charger + "\n");
    EXPECT_EQ(Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("late")}).status,
              0);
    WriteFile(dir_.Join("early"), "0.5 remove " + usb + "\n1 add " + charger + "\n");
    const ProgramRun early =
        Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("early")});
    EXPECT_EQ(early.status, kOwnFailure);
    EXPECT_NE(early.err.find(usb + " is not in the bed"), std::string::npos) << early.err;
}

// The /sys the command sees is the description's: A: text and H: bytes as files, L: links with
// their targets, a class link to each device with a SUBSYSTEM, relative as the kernel makes it.
TEST_F(BmsbedTest, SysHoldsTheDescribedFilesAndLinksAsTheKernelMakesThem) {
    WriteFile(dir_.Join("phone.umockdev"),
              ReadFile(dir_.Join("phone.umockdev")) +
                  "\nP: /devices/platform/soc/soc:extra/power_supply/extra\n"
                  "E: SUBSYSTEM=power_supply\nA: type=USB\\n\nH: blob=00ff410a\n"
                  "L: device=../../../soc:extra\nA: power/wakeup=enabled\\n\n");
    const std::string extra = "/sys/class/power_supply/extra";
    const ProgramRun run = RunMachineProgram(
        BedArgv({"--bed", dir_.Join("phone.umockdev")},
                {"sh", "-c",
                 "readlink " + extra + " /sys/class/power_supply/battery " + extra +
                     "/device; od -An -tx1 " + extra + "/blob; cat " + extra + "/type " + extra +
                     "/power/wakeup; [ -e " + extra + "/SUBSYSTEM ] || echo no property file"}),
        dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "../../devices/platform/soc/soc:extra/power_supply/extra\n"
              "../../devices/platform/soc/soc:fuel-gauge/power_supply/battery\n"
              "../../../soc:extra\n"
              " 00 ff 41 0a\n"
              "USB\nenabled\nno property file\n");
}

// SIGTERM and SIGHUP sent to bmsbed reach the command, whose status is then bmsbed's; without
// them the command ends by itself after half a minute.
TEST_F(BmsbedTest, SigtermAndSighupArePassedOnToTheCommand) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        const std::string ready = dir_.Join("ready");
        unlink(ready.c_str());
        const StartedProgram started = StartMachineProgram(
            BedArgv({}, {"sh", "-c",
                         "trap 'echo got $0; exit 7' " +
                             std::string(signal == SIGTERM ? "TERM" : "HUP") + "; touch " + ready +
                             "; for i in $(seq 600); do sleep 0.05; done",
                         signal == SIGTERM ? "TERM" : "HUP"}),
            dir_.path());
        ASSERT_NE(started.pid, 0);
        for (int tries = 0; tries < 600 && !Exists(ready); ++tries) {
            usleep(100 * 1000);
        }
        ASSERT_TRUE(Exists(ready));
        kill(started.pid, signal);
        const ProgramRun run = FinishProgram(started);
        EXPECT_EQ(run.status, 7) << strsignal(signal) << run.err;
        EXPECT_EQ(run.out, std::string("got ") + (signal == SIGTERM ? "TERM" : "HUP") + "\n");
    }
}

// A step that fails while COMMAND runs is named with its line, the steps after it still play,
// and the exit status is bmsbed's own whatever COMMAND's was.
TEST_F(BmsbedTest, AStepThatFailsWhileTheCommandRunsMakesTheExit125) {
    WriteFile(dir_.Join("phone.umockdev"), ReadFile(dir_.Join("phone.umockdev")) + SpareDevices());
    const std::string sys = kSpareSys;
    for (const int command_status : {0, 3}) {
        // The command puts a directory where the attribute was, so its set cannot open it: in
        // the tmpfs bed, as the served one lets the command take nothing away.
        const ProgramRun run =
            Script("1 set " + sys + "/v0 y\n1 set " + sys + "/v1 y\n" + MarkerStep("1"),
                   "rm " + sys + "/v0; mkdir " + sys + "/v0\n" + AwaitMarker() + "cat " + sys +
                       "/v1; echo; exit " + std::to_string(command_status),
                   {"--speed", "2", "--tmpfs"});
        EXPECT_EQ(run.status, kOwnFailure) << command_status << run.err;
        EXPECT_EQ(run.out, "y\n");
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1U) << run.err;
        EXPECT_EQ(lines[0].rfind("bmsbed: " + dir_.Join("steps") + ":1: ", 0), 0U) << run.err;
    }
}

// Options bmsbed refuses before it makes anything, each with its line, and the speeds it takes.
TEST_F(BmsbedTest, BadOptionsAreRefusedAndEveryPositiveSpeedTaken) {
    const struct {
        std::vector<std::string> options;
        std::string line;  // after "bmsbed: "
    } cases[] = {
        {{"--speed", "0"}, "--speed takes a positive number, not '0'"},
        {{"--speed", "0.0"}, "--speed takes a positive number, not '0.0'"},
        {{"--speed", "-2"}, "--speed takes a positive number, not '-2'"},
        {{"--speed", "fast"}, "--speed takes a positive number, not 'fast'"},
        {{"--speed", "2x"}, "--speed takes a positive number, not '2x'"},
        {{"--speed", "inf"}, "--speed takes a positive number, not 'inf'"},
        {{"--speed", "nan"}, "--speed takes a positive number, not 'nan'"},
        {{"--speed", ""}, "--speed takes a positive number, not ''"},
        {{"--bed", dir_.Join("none")},
         "cannot read " + dir_.Join("none") + ": No such file or directory"},
        {{"--fast"}, "unknown option --fast"},
    };
    for (const auto &c : cases) {
        const std::string ran = dir_.Join("ran");
        const ProgramRun run = Bed(c.options, {"touch", ran});
        EXPECT_EQ(run.status, kOwnFailure) << c.line;
        // The line is the last, after the usage where one is printed.
        const std::string line = "bmsbed: " + c.line + "\n";
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), line.size())), line);
        EXPECT_FALSE(Exists(ran)) << c.line;
    }
    for (const char *speed : {"0.5", "1", "1e3"}) {
        EXPECT_EQ(Bed({"--speed", speed}, {"true"}).status, 0) << speed;
    }
}

TEST_F(BmsbedTest, RunsUnprivilegedThroughAUserNamespace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: every other test here runs unprivileged already";
    }
    // A folder the unprivileged user may write its output to.
    const std::string scratch = dir_.Join("unprivileged");
    ASSERT_EQ(mkdir(scratch.c_str(), 0777), 0);
    chmod(scratch.c_str(), 0777);
    chmod(dir_.path().c_str(), 0755);
    chmod(dir_.Join("phone.umockdev").c_str(), 0644);
    // The build tree may lie in a folder only its owner can enter, as a home folder often is:
    // the user runs a copy of bmsbed, which loads nothing from the tree.
    bmsbed_ = dir_.Join("bmsbed");
    WriteFile(bmsbed_, ReadFile(BMSBED_PATH));
    ASSERT_EQ(chmod(bmsbed_.c_str(), 0755), 0);
    constexpr int kUnreachable = 78;
    const std::vector<std::string> env = ReachableSanitizerOptions(dir_);
    const int status = RunInChild([this, &scratch, &env] {
        if (!DropPrivileges()) {
            return 1;
        }
        if (access(bmsbed_.c_str(), X_OK) != 0) {
            return kUnreachable;
        }
        // Where root's bed is served, this user's is too unless /dev/fuse is not theirs to
        // open; then one line says so and the bed is of tmpfs files.
        const bool served = tmpfs_line_.empty() && access("/dev/fuse", R_OK | W_OK) == 0;
        const std::string fuse_refused =
            "bmsbed: cannot open /dev/fuse (Permission denied): " + std::string(kTmpfsBed);
        const ProgramRun run = RunMachineProgram(
            BedArgv({"--bed", dir_.Join("phone.umockdev")},
                    {"sh", "-c", "cat /proc/self/uid_map; cat /sys/class/power_supply/usb/online"}),
            scratch, env);
        if (run.status == kOwnFailure && run.err.find("namespaces") != std::string::npos) {
            fprintf(stderr, "%s", run.err.c_str());
            return kSkippedStatus;
        }
        std::istringstream map(run.out);
        long inside = -1;
        long outside = -1;
        long count = -1;
        int online = -1;
        map >> inside >> outside >> count >> online;
        // The command is root only inside: the machine knows it as the unprivileged user.
        const bool as_expected =
            run.status == 0 && inside == 0 && count == 1 && online == 1 &&
            (ProgramsRunThroughEmulator() || outside == 65534) &&
            (served ? run.err.empty()
                    : Lines(run.err).size() == 1 &&
                          (!tmpfs_line_.empty() || run.err.rfind(fuse_refused, 0) == 0));
        if (!as_expected) {
            fprintf(stderr, "status %d: %s%s", run.status, run.out.c_str(), run.err.c_str());
        }
        return as_expected ? 0 : 1;
    });
    if (status == kSkippedStatus) {
        GTEST_SKIP() << "the machine gives an unprivileged user no user namespace";
    }
    if (status == kUnreachable) {
        GTEST_SKIP() << "user 65534 cannot reach " << dir_.path() << " to run bmsbed from it";
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace bms::test

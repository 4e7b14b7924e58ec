// bmsbed as its users run it: a command on a bed while a timeline plays. Every bmsbed here is
// the build's, started as a user starts it (in a cross build through the emulator, inside a
// user namespace made for it, as qemu-user's threads keep it from making one itself); what runs
// in the bed is a shell, the probe (probe.cpp) and bmsctl. Nothing here measures speed: steps
// are asserted in order, by value, and against the clock only from below.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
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

constexpr int kOwnFailure = 125;
constexpr char kBattery[] = "/devices/platform/soc/soc:fuel-gauge/power_supply/battery";
constexpr char kUsb[] = "/devices/platform/soc/soc:charger/power_supply/usb";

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
    std::string line;
    for (const std::string &word : Built(path)) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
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
        const ProgramRun run = Bed({}, {"true"});
        if (run.status != 0 && (run.err.find("namespaces") != std::string::npos ||
                                run.err.find("unshare") != std::string::npos)) {
            GTEST_SKIP() << "no bed on this machine: " << run.err;
        }
        ASSERT_EQ(run.status, 0) << run.err;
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
        return RunMachineProgram(BedArgv(options, command), dir_.path());
    }

    // Runs `script` under sh on the phone with `timeline`, PROBE and BMSCTL set for it.
    ProgramRun Script(const std::string &timeline, const std::string &script,
                      std::vector<std::string> options = {}) const {
        WriteFile(dir_.Join("steps"), timeline);
        options.insert(options.end(),
                       {"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("steps")});
        return RunMachineProgram(
            BedArgv(options, {"sh", "-c", script}), dir_.path(),
            {"PROBE=" + BuiltLine(PROBE_PATH), "BMSCTL=" + BuiltLine(BMSCTL_PATH)});
    }

    TempDir dir_;
    // The bmsbed a bed runs: the build's, or a copy where another user can reach it.
    std::string bmsbed_ = BMSBED_PATH;
};

// One value as the probe saw it: the string, the number, and when.
struct Seen {
    std::string text;
    int number = 0;
    long long at_ns = 0;
};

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
    done = true;
    announcer.join();
    const bool announced = AwaitUevent(reference, kNullDeviceChange, 5000).has_value();
    close(reference);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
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
                     "; ls /dev; od -An -tx1 /dev/vqr; ls /sys/class/power_supply"}),
        dir_.path(), {"KEPT=kept"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dir_.Join("store.prop") +
                           " kept\nmachine file\n"
                           "fd\nfull\nnull\nrandom\nstderr\nstdin\nstdout\nurandom\nvqr\nzero\n"
                           " 00\nbattery\nusb\n");
}

TEST_F(BmsbedTest, TheExitStatusIsTheCommandsOrBmsbedsOwn) {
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
    ASSERT_FALSE(Exists("/dev/vqr")) << "this machine has a /dev/vqr of its own";
    for (const auto &c : cases) {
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
                if (readlink((base + "/ns/mnt").c_str(), link, sizeof(link) - 1) > 0 &&
                    bed_ns == link && ReadFile(base + "/comm") == "sh\n") {
                    kill(atoi(entry->d_name), SIGKILL);
                }
            }
            closedir(proc);
        }
        const ProgramRun run = FinishProgram(started);
        EXPECT_TRUE(Gone(bed_ns)) << c.what << ": processes left in " << bed_ns;
        EXPECT_FALSE(Exists("/dev/vqr")) << c.what;
        if (c.kill_command) {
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

TEST_F(BmsbedTest, CheckPassesASoundBedAndTimelineAndRunsNothing) {
    WriteFile(dir_.Join("steps"), "1 set /sys/class/power_supply/battery/capacity 65\\n\n");
    const ProgramRun run =
        Check({"--bed", dir_.Join("phone.umockdev"), "--timeline", dir_.Join("steps")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const ProgramRun with_command = Check({"--", "true"});
    EXPECT_EQ(with_command.status, kOwnFailure);
    EXPECT_EQ(with_command.err, "bmsbed: --check runs no COMMAND\n");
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
        const bool as_expected = run.status == 0 && inside == 0 && count == 1 && online == 1 &&
                                 (ProgramsRunThroughEmulator() || outside == 65534);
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

// bmsctl record on the emulated device paths: the bed file is the snapshot and each zone or
// supply that came later, the timeline each change as a step. A step's offset is checked
// against what the test knows of the clocks alone: it lies between the change, less the time
// bmsctl took to start, and the moment the test saw the step, with a millisecond either way for
// the rounding. Nothing is timed: every wait is for a condition, a generous one.
#include <errno.h>
#include <linux/netlink.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmsctl.h"
#include "support/files.h"
#include "support/spawn.h"
#include "support/testbed.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

const std::string kBattery = "/devices/platform/bms-test-bed/power_supply/battery";
const std::string kUsb = "/devices/platform/bms-test-bed/power_supply/usb";
const std::string kZone0 = "/devices/virtual/thermal/thermal_zone0";
const std::string kZone1 = "/devices/virtual/thermal/thermal_zone1";

const Attributes kBatteryAttributes = {
    {"type", "Battery\n"}, {"status", "Discharging\n"}, {"capacity", "50\n"}};

// How long a condition may take to come true, the emulated run included.
constexpr int kPatienceMs = 30000;

long long NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Await(const std::function<bool()> &condition) {
    for (const long long end = NowMs() + kPatienceMs; NowMs() < end;) {
        if (condition()) {
            return true;
        }
        usleep(5 * 1000);
    }
    return condition();
}

struct Step {
    long long offset_ms;
    std::string text;  // the line after its offset
};

// The timeline's lines as steps; a line without a well-formed offset is a step of -1.
std::vector<Step> Steps(const std::string &timeline) {
    static const std::regex kLine(R"(([0-9]+)\.([0-9]{3}) (.*))");
    std::vector<Step> steps;
    size_t at = 0;
    for (size_t end; (end = timeline.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = timeline.substr(at, end - at);
        std::smatch parts;
        if (std::regex_match(line, parts, kLine)) {
            steps.push_back({std::stoll(parts[1]) * 1000 + std::stoll(parts[2]), parts[3]});
        } else {
            steps.push_back({-1, line});
        }
    }
    if (at != timeline.size()) {
        steps.push_back({-1, "an unfinished line: " + timeline.substr(at)});
    }
    return steps;
}

std::vector<std::string> Texts(const std::vector<Step> &steps) {
    std::vector<std::string> texts;
    for (const Step &step : steps) {
        texts.push_back(step.text);
    }
    return texts;
}

// The attribute at `path` given `content` whole, through a file beside its device renamed over
// it, so that a reader sees the old value or the new one and never a file half-written.
void Replace(const std::string &path, const std::string &content) {
    const std::string device = path.substr(0, path.rfind('/'));
    const std::string next = device.substr(0, device.rfind('/')) + "/.next";
    WriteFile(next, content);
    ASSERT_EQ(rename(next.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
}

// What the kernel takes away when a supply goes: its class entry and its device directory.
void RemoveSupply(const std::string &name) {
    ASSERT_EQ(unlink(("/sys/class/power_supply/" + name).c_str()), 0) << strerror(errno);
    const std::string device = SupplyDevicePath(name, "");
    ASSERT_EQ(system(("rm -r '" + device + "'").c_str()), 0) << device;
}

void RemoveZone(int zone) {
    const std::string directory = ZonePath(zone, "");
    ASSERT_EQ(system(("rm -r '" + directory + "'").c_str()), 0) << directory;
}

// "change@PATH", its ACTION and DEVPATH, then `fields`, each NUL-terminated, as the kernel
// gets an event to broadcast.
std::string Payload(const std::string &action, const std::string &path,
                    const std::vector<std::string> &fields) {
    std::string payload =
        action + '@' + path + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + path + '\0';
    for (const std::string &field : fields) {
        payload += field + '\0';
    }
    return payload;
}

class BmsctlRecordTest : public BedTest {
  protected:
    // A record that a failed step left running goes with the test.
    void TearDown() override {
        if (running_.pid != 0) {
            Stop(SIGKILL);
        }
    }

    ProgramRun Bmsctl(const std::vector<std::string> &args) {
        return RunBmsctl(args, scratch_.path(), {"BMS_PROPERTY_FILE=" + store_});
    }

    // What snapshot writes of the bed now: what record's bed file must begin as.
    std::string Snapshot() {
        const ProgramRun run = Bmsctl({"snapshot"});
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty()) << "a test bed that the bed file cannot be told from none";
        return run.out;
    }

    // Starts record with `args` after "--bed FILE" and waits for its bed file to be `snapshot`.
    void Start(const std::string &snapshot, const std::vector<std::string> &args = {}) {
        std::vector<std::string> argv = {BMSCTL_PATH, "record", "--bed", bed_file_};
        argv.insert(argv.end(), args.begin(), args.end());
        unlink(bed_file_.c_str());
        spawned_ms_ = NowMs();
        running_ = StartProgram(argv, scratch_.path(), {"BMS_PROPERTY_FILE=" + store_});
        ASSERT_NE(running_.pid, 0);
        ASSERT_TRUE(Await([&] { return ReadFile(bed_file_) == snapshot; }))
            << ReadFile(bed_file_) << "\nis not\n"
            << snapshot << ReadFile(running_.err);
        ready_ms_ = NowMs();
    }

    std::vector<Step> Timeline() const { return Steps(ReadFile(running_.out)); }

    // Does `change`, then waits for the timeline to end with `expected`, and checks the offsets
    // of those steps. A row saying what was wrong, or "" when nothing was.
    std::string Expect(const std::function<void()> &change,
                       const std::vector<std::string> &expected) {
        const size_t before = Timeline().size();
        const long long changed_ms = NowMs();
        change();
        std::vector<Step> steps;
        const bool seen = Await([&] {
            steps = Timeline();
            return steps.size() >= before + expected.size();
        });
        const long long seen_ms = NowMs();
        const std::vector<Step> last(steps.begin() + static_cast<long>(before), steps.end());
        if (!seen || Texts(last) != expected) {
            std::string row = "after " + (expected.empty() ? "" : expected[0]) + ":";
            for (const Step &step : last) {
                row += " [" + step.text + "]";
            }
            return row + (seen ? "" : " (timed out)");
        }
        const long long earliest = changed_ms - ready_ms_ - 1;
        const long long latest = seen_ms - spawned_ms_ + 1;
        for (const Step &step : last) {
            if (step.offset_ms < earliest || step.offset_ms > latest) {
                return step.text + ": offset " + std::to_string(step.offset_ms) + " ms outside [" +
                       std::to_string(earliest) + ", " + std::to_string(latest) + "]";
            }
        }
        return "";
    }

    // Runs `body` in the test's run in a network namespace of its own, where only the events the
    // test injects arrive; skips the test where the machine gives none.
    void InPrivateNetwork(const std::function<void()> &body) {
        BMS_IN_OWN_NETWORK();
        body();
    }

    // `signal` to the running record (none for one that ends by itself), and what it wrote.
    ProgramRun Stop(int signal) {
        if (running_.pid == 0) {
            ADD_FAILURE() << "no record running";
            return {};
        }
        if (signal != 0) {
            EXPECT_EQ(kill(running_.pid, signal), 0);
        }
        const ProgramRun run = FinishProgram(running_);
        running_.pid = 0;
        return run;
    }

    TempDir scratch_;
    const std::string store_ = scratch_.Join("device.prop");
    const std::string bed_file_ = scratch_.Join("bed.umockdev");
    StartedProgram running_;
    long long spawned_ms_ = 0;
    long long ready_ms_ = 0;
};

std::string Set(const std::string &device, const char *attribute, const std::string &value) {
    return "set /sys" + device + "/" + attribute + " " + value;
}

TEST_F(BmsctlRecordTest, EachChangeIsAStepAndEachLateDeviceGoesIntoTheBed) {
    bed_.AddZone(0, "battery\n", "25000\n");
    bed_.AddZone(1, "cpu\n", "40000\n");
    bed_.AddSupply("battery", kBatteryAttributes);
    WriteFile(store_, "ro.bootmode=charger\nro.product.model=x\n");
    const std::string snapshot = Snapshot();
    InPrivateNetwork([&] {
        const std::string props = scratch_.Join("p.prop");
        Start(snapshot, {"--interval", "20", "--props", props});
        EXPECT_EQ(ReadFile(props), "ro.bootmode=charger\n");

        const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> changes = {
            {[] { Replace(SupplyDevicePath("battery", "capacity"), "51\n"); },
             {Set(kBattery, "capacity", "51\\n")}},
            {[] { Replace(ZonePath(0, "temp"), "25500\n"); }, {Set(kZone0, "temp", "25500\\n")}},
            // The rest of the line is the value, spaces and all, in the description's escapes.
            {[] { Replace(SupplyDevicePath("battery", "status"), "Not  charging\t\xc2\xb0\n"); },
             {Set(kBattery, "status", "Not  charging\\t\\302\\260\\n")}},
            {[&] {
                 bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}});
             },
             {"add " + kUsb}},
            {[] { Replace(SupplyDevicePath("usb", "online"), "0\n"); },
             {Set(kUsb, "online", "0\\n")}},
            {[] { RemoveSupply("usb"); }, {"remove " + kUsb}},
            // Back as the bed has it, then what it differs by, at once.
            {[&] {
                 bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "0\n"}});
             },
             {"add " + kUsb, Set(kUsb, "online", "0\\n")}},
            {[] { RemoveZone(1); }, {"remove " + kZone1}},
            {[] { Replace(SupplyDevicePath("battery", "capacity"), "52\n"); },
             {Set(kBattery, "capacity", "52\\n")}},
        };
        for (const auto &change : changes) {
            EXPECT_EQ(Expect(change.first, change.second), "");
        }
        const ProgramRun run = Stop(SIGINT);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, BriefLine(run.pid, 'I', "bms_property",
                                     "get property ro.bootmode=charger len=92\n"));
        for (const Step &step : Steps(run.out)) {
            EXPECT_GE(step.offset_ms, 0) << step.text;
        }
        // The supply that came late, with the values first seen.
        EXPECT_EQ(ReadFile(bed_file_), snapshot +
                                           "\n"
                                           "P: " +
                                           kUsb +
                                           "\n"
                                           "E: SUBSYSTEM=power_supply\n"
                                           "A: type=USB\\n\n"
                                           "A: online=1\\n\n");
    });
}

// However it ends, the bed file and the timeline are whole: the change seen before the end is
// its one step, on a line of its own.
TEST_F(BmsctlRecordTest, ASignalOrTheTimeEndsItWithCompleteFiles) {
    struct Case {
        const char *name;
        int signal;  // 0: the seconds given run out
    };
    InPrivateNetwork([&] {
        for (const Case &c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"time", 0}}) {
            SCOPED_TRACE(c.name);
            bed_.AddSupply("battery", kBatteryAttributes);
            const std::string snapshot = Snapshot();
            Start(snapshot, c.signal == 0
                                ? std::vector<std::string>{"--seconds", "3", "--interval", "20"}
                                : std::vector<std::string>{"--interval", "10"});
            EXPECT_EQ(Expect([] { Replace(SupplyDevicePath("battery", "capacity"), "49\n"); },
                             {Set(kBattery, "capacity", "49\\n")}),
                      "");
            const ProgramRun run = Stop(c.signal);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(Texts(Steps(run.out)),
                      std::vector<std::string>{Set(kBattery, "capacity", "49\\n")});
            EXPECT_EQ(ReadFile(bed_file_), snapshot);
            RemoveSupply("battery");
        }
    });
}

// However it ends, the values are read once more at the end: a change that no tick came to see
// is its step all the same.
TEST_F(BmsctlRecordTest, TheValuesAreReadOnceMoreAtTheEnd) {
    InPrivateNetwork([&] {
        for (const int signal : {SIGINT, SIGTERM, 0}) {
            SCOPED_TRACE(signal == 0 ? "time" : strsignal(signal));
            bed_.AddSupply("battery", kBatteryAttributes);
            const std::string snapshot = Snapshot();
            // No tick within the run.
            Start(snapshot,
                  signal == 0 ? std::vector<std::string>{"--seconds", "2", "--interval", "3600000"}
                              : std::vector<std::string>{"--interval", "3600000"});
            Replace(SupplyDevicePath("battery", "capacity"), "48\n");
            const ProgramRun run = Stop(signal);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(Texts(Steps(run.out)),
                      std::vector<std::string>{Set(kBattery, "capacity", "48\\n")});
            RemoveSupply("battery");
        }
    });
}

// Events the kernel dropped while record could not run are said once and make the status 1;
// the events the buffer held are still steps, and the files are whole.
TEST_F(BmsctlRecordTest, AnOverrunIsSaidAndMakesTheStatus1) {
    bed_.AddSupply("battery", kBatteryAttributes);
    const std::string snapshot = Snapshot();
    InPrivateNetwork([&] {
        Start(snapshot, {"--interval", "3600000"});
        // Far more than its 64 KiB buffer holds, while it is stopped.
        ASSERT_EQ(kill(running_.pid, SIGSTOP), 0);
        const std::string pad = "PAD=" + std::string(1500, 'x');
        for (int i = 0; i < 300; ++i) {
            const int error =
                InjectUevent(Payload("change", kBattery, {"SUBSYSTEM=power_supply", pad}));
            ASSERT_EQ(error, 0) << strerror(error);
        }
        ASSERT_EQ(kill(running_.pid, SIGCONT), 0);
        const std::string said = "bmsctl: record: receive buffer overrun, events were lost\n";
        EXPECT_TRUE(Await([&] { return ReadFile(running_.err).find(said) != std::string::npos; }));
        const ProgramRun run = Stop(SIGTERM);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, said);
        const std::vector<Step> steps = Steps(run.out);
        EXPECT_GT(steps.size(), 0u);
        for (const Step &step : steps) {
            EXPECT_EQ(step.text, "uevent change " + kBattery + " SUBSYSTEM=power_supply " + pad);
            EXPECT_GE(step.offset_ms, 0);
        }
        EXPECT_EQ(ReadFile(bed_file_), snapshot);
    });
}

// What exists and cannot be read is left out and named once, as snapshot does, and makes the
// status 1; what can be read is recorded all the same, before and after.
TEST_F(BmsctlRecordTest, WhatCannotBeReadIsNamedOnceAndFails) {
    bed_.AddZone(0, "cpu\n", "");
    ASSERT_EQ(unlink(ZonePath(0, "temp").c_str()), 0);
    ASSERT_EQ(mkdir(ZonePath(0, "temp").c_str(), 0755), 0);
    bed_.AddSupply("battery", kBatteryAttributes);
    const ProgramRun snapshot = Bmsctl({"snapshot"});
    ASSERT_EQ(snapshot.status, 1);
    InPrivateNetwork([&] {
        Start(snapshot.out, {"--interval", "10"});
        const std::string capacity = SupplyDevicePath("battery", "capacity");
        const std::string note =
            "bmsctl: record: left out " + capacity + ": it could not be read\n";
        ASSERT_EQ(unlink(capacity.c_str()), 0);
        ASSERT_EQ(mkdir(capacity.c_str(), 0755), 0);
        EXPECT_TRUE(Await([&] { return ReadFile(running_.err).find(note) != std::string::npos; }))
            << ReadFile(running_.err);
        // Ticks go on, and read what they can.
        EXPECT_EQ(Expect([] { Replace(SupplyDevicePath("battery", "status"), "Full\n"); },
                         {Set(kBattery, "status", "Full\\n")}),
                  "");
        EXPECT_EQ(Expect([] { Replace(SupplyDevicePath("battery", "status"), "Charging\n"); },
                         {Set(kBattery, "status", "Charging\\n")}),
                  "");
        const ProgramRun run = Stop(SIGTERM);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.err,
            BriefLine(run.pid, 'E', "bms_file", "file " + ZonePath(0, "temp") + " read failed\n") +
                "bmsctl: record: left out " + ZonePath(0, "temp") + ": it could not be read\n" +
                BriefLine(run.pid, 'E', "bms_file", "file " + capacity + " read failed\n") + note);
    });
}

TEST_F(BmsctlRecordTest, BadUsageAndABedFileThatCannotBeWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const std::string unwritable = scratch_.Join("no/such/dir/bed.umockdev");
    const std::vector<Case> cases = {
        {{"record"}, 2, "bmsctl: record: --bed FILE is missing"},
        {{"record", "--seconds", "5"}, 2, "bmsctl: record: --bed FILE is missing"},
        {{"record", "--bed"}, 2, "bmsctl: record: FILE is missing after --bed"},
        {{"record", "--bed", "b", "--bed", "c"}, 2, "bmsctl: record: --bed is given twice"},
        {{"record", "b"}, 2, "bmsctl: record: unexpected argument 'b'"},
        {{"record", "--json", "--bed", "b"}, 2, "bmsctl: record: unexpected argument '--json'"},
        {{"record", "--bed", "b", "--seconds", "0"},
         2,
         "bmsctl: record: N must be a whole number from 1 to 604800, not '0'"},
        {{"record", "--bed", "b", "--interval", "1s"},
         2,
         "bmsctl: record: MS must be a whole number from 1 to 3600000, not '1s'"},
        {{"record", "--bed", unwritable, "--seconds", "1"},
         1,
         "bmsctl: record: cannot write " + unwritable + ": No such file or directory"},
    };
    bed_.AddZone(0, "cpu\n", "1\n");
    for (const Case &c : cases) {
        const ProgramRun run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
        EXPECT_EQ(run.out, "");
        if (c.status == 2) {
            EXPECT_NE(run.err.find("usage: bmsctl [--debug] record [--seconds N] [--interval MS] "
                                   "[--props FILE] --bed FILE\n"),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_FALSE(Exists(scratch_.Join("b")));
}

// The kernel's events of the two subsystems, injected in a network namespace of the test's
// own, are steps with their fields, less ACTION, DEVPATH and the kernel's SEQNUM; other
// subsystems' and a user-space sender's are not; the events of a supply that went and came
// back are its remove and add steps alone.
TEST_F(BmsctlRecordTest, TheKernelsEventsOfTheTwoSubsystemsAreSteps) {
    bed_.AddZone(0, "battery\n", "25000\n");
    bed_.AddSupply("battery", kBatteryAttributes);
    bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}});
    const std::string snapshot = Snapshot();
    const auto inject = [](const std::string &payload) {
        const int error = InjectUevent(payload);
        EXPECT_EQ(error, 0) << strerror(error);
    };
    InPrivateNetwork([&] {
        Start(snapshot, {"--interval", "10"});
        // A sender of user space, with the right to send on the family, comes from its port.
        const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl group = {};
        group.nl_family = AF_NETLINK;
        group.nl_groups = 1;
        const std::string forged =
            Payload("change", kBattery, {"SUBSYSTEM=power_supply", "FORGED=1"});
        const bool forged_sent =
            sender >= 0 && sendto(sender, forged.data(), forged.size(), 0,
                                  reinterpret_cast<sockaddr *>(&group), sizeof(group)) > 0;
        close(sender);
        // Another subsystem's event is no step: the next one's step comes first.
        inject(Payload("change", "/devices/virtual/mem/null", {"SUBSYSTEM=mem"}));
        inject(Payload("change", kBattery, {"POWER_SUPPLY_NAME=battery"}));
        EXPECT_EQ(
            Expect(
                [&] {
                    inject(Payload("change", kBattery,
                                   {"SUBSYSTEM=power_supply", "POWER_SUPPLY_NAME=battery",
                                    "POWER_SUPPLY_MODEL_NAME=a b\\c", "POWER_SUPPLY_CAPACITY=50"}));
                },
                {"uevent change " + kBattery +
                 " SUBSYSTEM=power_supply POWER_SUPPLY_NAME=battery "
                 "POWER_SUPPLY_MODEL_NAME=a\\040b\\\\c POWER_SUPPLY_CAPACITY=50"}),
            "");
        EXPECT_EQ(Expect(
                      [&] {
                          inject(Payload("change", kZone0,
                                         {"SUBSYSTEM=thermal", "NAME=battery", "TEMP=25000"}));
                      },
                      {"uevent change " + kZone0 + " SUBSYSTEM=thermal NAME=battery TEMP=25000"}),
                  "");
        EXPECT_EQ(Expect(
                      [&] {
                          RemoveSupply("usb");
                          inject(Payload("remove", kUsb, {"SUBSYSTEM=power_supply"}));
                      },
                      {"remove " + kUsb}),
                  "");
        EXPECT_EQ(Expect(
                      [&] {
                          bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}});
                          inject(Payload("add", kUsb, {"SUBSYSTEM=power_supply"}));
                      },
                      {"add " + kUsb}),
                  "");
        // An event for a device that neither came nor went is an event.
        EXPECT_EQ(Expect([&] { inject(Payload("add", kBattery, {"SUBSYSTEM=power_supply"})); },
                         {"uevent add " + kBattery + " SUBSYSTEM=power_supply"}),
                  "");
        const ProgramRun run = Stop(SIGTERM);
        EXPECT_EQ(run.status, 0) << run.err;
        // A tick that read the charger as it was taken away gets the library's line for it, and
        // no more: the device went, which is its remove step.
        std::string err;
        for (size_t at = 0, end; at < run.err.size(); at = end + 1) {
            end = std::min(run.err.find('\n', at), run.err.size());
            const std::string line = run.err.substr(at, end - at);
            if (line.find(": file /sys" + kUsb + "/") == std::string::npos ||
                line.find(" is invalid") == std::string::npos) {
                err += line + "\n";
            }
        }
        EXPECT_EQ(err,
                  forged_sent ? "bmsctl: record: ignored a message not sent by the kernel\n" : "");
    });
}

// The round trip: a record made under bmsbed while it plays a timeline gives back the
// timeline's steps, values exact. A recorded offset is the played one, later by up to the time a
// tick takes to see a value, earlier by up to the time bmsctl took to start, both well within
// the 0.4 s either way allowed here; the steps are 0.6 s apart, so each is told from the next.
TEST(BmsctlRecordReplayTest, ARecordOfAPlayedTimelineGivesItsStepsBack) {
    if (ProgramsRunThroughEmulator()) {
        GTEST_SKIP() << "bmsbed runs its command as a program of the machine it runs on, and "
                        "this machine cannot run the emulated bmsctl without the emulator";
    }
    TempDir scratch;
    const std::string bed = scratch.Join("device.umockdev");
    WriteFile(bed, "P: " + kZone0 +
                       "\nE: SUBSYSTEM=thermal\nA: type=battery\\n\nA: temp=25000\\n\n\n"
                       "P: " +
                       kBattery +
                       "\nE: SUBSYSTEM=power_supply\nA: type=Battery\\n\nA: capacity=50\\n\n\n"
                       "P: " +
                       kUsb + "\nE: SUBSYSTEM=power_supply\nA: type=USB\\n\nA: online=1\\n\n");
    const std::vector<std::pair<int, std::string>> played = {
        {600, Set(kBattery, "capacity", "51\\n")},
        {1200, "uevent change " + kBattery + " SUBSYSTEM=power_supply POWER_SUPPLY_CAPACITY=51"},
        {1800, "uevent change " + kZone0 + " SUBSYSTEM=thermal TEMP=26000"},
        {2400, Set(kZone0, "temp", "26000\\n")},
        {3000, "remove " + kUsb},
        {3600, "add " + kUsb},
        {4200, Set(kUsb, "online", "0\\n")},
    };
    std::string timeline = "# the round trip\n";
    for (const auto &step : played) {
        timeline += std::to_string(step.first / 1000) + "." + std::to_string(step.first % 1000) +
                    " " + step.second + "\n";
    }
    WriteFile(scratch.Join("device.timeline"), timeline);
    const std::string recorded_bed = scratch.Join("recorded.umockdev");
    // Under LeakSanitizer bmsbed ends in the checker's own fatal error at its exit, so its run
    // (and the record it starts) goes without the leak check.
    const char *asan = getenv("ASAN_OPTIONS");
    const ProgramRun run = RunProgram(
        {BMSBED_PATH, "--bed", bed, "--timeline", scratch.Join("device.timeline"), "--",
         BMSCTL_PATH, "record", "--seconds", "5", "--interval", "20", "--bed", recorded_bed},
        scratch.path(),
        {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"});
    if (run.status == 125 && run.err.find("namespace") != std::string::npos) {
        GTEST_SKIP() << run.err;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    // Where bmsbed can serve no bed through FUSE it says so in a line of its own, not the record's.
    EXPECT_EQ(WithoutTmpfsLine(run).err, "");
    const std::vector<Step> steps = Steps(run.out);
    std::vector<std::string> texts;
    for (const auto &step : played) {
        texts.push_back(step.second);
    }
    ASSERT_EQ(Texts(steps), texts) << run.out;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i].offset_ms, played[i].first, 400) << steps[i].text;
    }
    // The bed as the record saw it: each device of the played one, as it was at the start.
    EXPECT_EQ(ReadFile(recorded_bed), ReadFile(bed));
}

// A service decides on a recording's replay as it did on the run recorded: the battery monitor
// runs beside bmsctl record while a timeline plays, then alone on what record wrote. Its lines
// are the same, in the same order, each within the record's interval of its offset: a driver
// sets the values before it announces them, and the record reads them at the event.
TEST(BmsctlRecordReplayTest, TheMonitorDecidesOnTheReplayAsOnTheRunRecorded) {
    if (ProgramsRunThroughEmulator()) {
        GTEST_SKIP() << "bmsbed runs its command as a program of the machine it runs on, and "
                        "this machine cannot run the emulated bmsctl without the emulator";
    }
    const std::string wireless = "/devices/platform/bms-test-bed/power_supply/wireless";
    const std::string bed_text =
        "P: " + kZone0 +
        "\nE: SUBSYSTEM=thermal\nA: type=battery\\n\nA: temp=31400\\n\n\nP: " + kBattery +
        "\nE: SUBSYSTEM=power_supply\nA: type=Battery\\n\nA: status=Charging\\n\n"
        "A: capacity=64\\n\n\nP: " +
        kUsb + "\nE: SUBSYSTEM=power_supply\nA: type=USB\\n\nA: online=1\\n\n\nP: " + wireless +
        "\nE: SUBSYSTEM=power_supply\nA: type=Wireless\\n\nA: online=1\\n\n";
    const std::string battery_event = " uevent change " + kBattery + " SUBSYSTEM=power_supply\n";
    const std::string usb_event = " uevent change " + kUsb + " SUBSYSTEM=power_supply\n";
    std::string burst;
    for (int i = 0; i < 30; ++i) {
        burst += "1.2" + battery_event;
    }
    const struct {
        const char *what;
        std::string timeline;
    } cases[] = {
        {"the charger going, a capacity falling, a charger that goes and comes back",
         "1 remove " + wireless + "\n" + "1 " + Set(kUsb, "online", "0\\n") + "\n1 " +
             Set(kBattery, "status", "Discharging\\n") + "\n1" + usb_event + "1.6 " +
             Set(kBattery, "capacity", "63\\n") + "\n1.6" + battery_event + "2 remove " + kUsb +
             "\n2.4 add " + kUsb + "\n2.6 " + Set(kBattery, "capacity", "62\\n") + "\n"},
        {"a burst, a late supply and a vanishing zone",
         "1 add " + wireless + "\n1.2 " + Set(kBattery, "capacity", "60\\n") + "\n" + burst +
             "1.6 remove " + kZone0 + "\n2 " + Set(kBattery, "capacity", "59\\n") + "\n2" +
             battery_event + "2.3 add " + kZone0 + "\n2.5" + battery_event},
    };
    const char *asan = getenv("ASAN_OPTIONS");
    const std::vector<std::string> env = {
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0",
        "MONITOR=" MONITOR_PATH, "BMSCTL=" BMSCTL_PATH};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir scratch;
        WriteFile(scratch.Join("device.umockdev"), bed_text);
        WriteFile(scratch.Join("device.timeline"), c.timeline);
        const ProgramRun played =
            RunProgram({BMSBED_PATH, "--bed", scratch.Join("device.umockdev"), "--timeline",
                        scratch.Join("device.timeline"), "--", "sh", "-c",
                        "cd \"$1\" && { \"$MONITOR\" --step 1 --seconds 3 >played.out "
                        "2>/dev/null & } && \"$BMSCTL\" record --seconds 3 --interval 250 "
                        "--bed recorded.umockdev >recorded.timeline && wait $!",
                        "sh", scratch.path()},
                       scratch.path(), env);
        if (played.status == 125 && played.err.find("namespace") != std::string::npos) {
            GTEST_SKIP() << played.err;
        }
        ASSERT_EQ(played.status, 0) << played.err;
        const ProgramRun replayed =
            RunProgram({BMSBED_PATH, "--bed", scratch.Join("recorded.umockdev"), "--timeline",
                        scratch.Join("recorded.timeline"), "--", MONITOR_PATH, "--step", "1",
                        "--seconds", "3"},
                       scratch.path(), env);
        ASSERT_EQ(replayed.status, 0) << replayed.err;
        const std::string recorded = ReadFile(scratch.Join("recorded.timeline"));
        const std::vector<Step> before = Steps(ReadFile(scratch.Join("played.out")));
        const std::vector<Step> after = Steps(replayed.out);
        ASSERT_GE(before.size(), 5U) << ReadFile(scratch.Join("played.out"));
        ASSERT_EQ(Texts(after), Texts(before)) << "recorded:\n" << recorded;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(after[i].offset_ms, before[i].offset_ms, 250)
                << before[i].text << "\nrecorded:\n"
                << recorded;
        }
    }
}

}  // namespace
}  // namespace bms::test

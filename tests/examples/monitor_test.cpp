// battery_monitor as a service's users run it, on the emulated device paths: its options, the
// system battery it picks, the readings of each period and what it decides from them, what it
// says when something is missing or unreadable, how it ends, and that it sleeps between
// readings. The readings driven by the kernel's events are checked under bmsbed.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <bms/tz.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/spawn.h"
#include "support/spool.h"
#include "support/testbed.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

const Attributes kBattery = {{"type", "Battery\n"}, {"status", "Charging\n"}, {"capacity", "64\n"}};
const Attributes kUsbOffline = {{"type", "USB\n"}, {"online", "0\n"}};

// Generous: a reading under an emulator and a sanitizer takes far less.
constexpr auto kPatience = std::chrono::seconds(30);

// The first line of the usage, which follows every complaint about the command line.
const char kUsage[] = "usage: battery_monitor [--debug] [--period SECONDS] [--step PERCENT]\n";

// Gives the file `path` the content `value` as a sysfs attribute changes: in place, so that
// a reading never finds it empty.
void SetInPlace(const std::string &path, const std::string &value) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, value.data(), value.size(), 0), static_cast<ssize_t>(value.size()));
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(value.size())), 0);
    close(fd);
}

// The lines of `text`, each without the offset that starts a line of the monitor.
std::vector<std::string> Lines(const std::string &text) {
    static const std::regex offset("^[0-9]+\\.[0-9]{3} ");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::regex_replace(line, offset, ""));
    }
    return lines;
}

// The monitor runs in a network namespace of its own, where no event of the machine or of
// another run reaches its socket: what it reads and decides here is the test's alone.
class MonitorTest : public BedTest {
  protected:
    void SetUp() override {
        BedTest::SetUp();
        std::string why;
        if (!IsSkipped() && !CanMakeOwnNetwork(&why)) {
            GTEST_SKIP() << "the monitor needs a network namespace of its own: " << why;
        }
    }

    void TearDown() override {
        if (monitor_.pid != 0) {
            kill(monitor_.pid, SIGKILL);
            FinishProgram(monitor_);
        }
    }

    std::vector<std::string> Environment() const { return {"BMS_TELEMETRY_SPOOL=" + spool_}; }

    // Runs the monitor with `args` to its end, as Start starts it, and gives what it did.
    ProgramRun Run(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
        args.insert(args.begin(), MONITOR_PATH);
        std::string why;
        const ProgramRun run =
            FinishProgram(StartProgramInOwnNetwork(args, scratch_.path(), env, "", &why));
        EXPECT_NE(run.pid, 0) << why;
        return run;
    }

    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), MONITOR_PATH);
        // A file of its own for each run, so that nothing of a run before is taken for its.
        const std::string out = scratch_.Join("out" + std::to_string(++runs_));
        std::string why;
        monitor_ = StartProgramInOwnNetwork(args, scratch_.path(), Environment(), out, &why);
        ASSERT_NE(monitor_.pid, 0) << why;
    }

    // Waits until `done` holds, while the monitor runs and for kPatience at most; whether it
    // came to hold.
    template <typename Done>
    bool Await(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || kill(monitor_.pid, 0) != 0) {
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until the monitor has printed `count` lines in all (offsets left out) and returns
    // them; fewer when it ends or the patience runs out first.
    std::vector<std::string> AwaitLines(size_t count) {
        std::vector<std::string> lines;
        Await([&] {
            lines = Lines(ReadFile(monitor_.out));
            return lines.size() >= count;
        });
        return lines;
    }

    // Waits until the monitor has printed `line` and returns every line printed by then.
    std::vector<std::string> AwaitLineOf(const std::string &line) {
        std::vector<std::string> lines;
        Await([&] {
            lines = Lines(ReadFile(monitor_.out));
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
        return lines;
    }

    // Waits until the monitor's standard error holds `text`; false when it does not come.
    bool AwaitError(const std::string &text) {
        return Await([&] { return ReadFile(monitor_.err).find(text) != std::string::npos; });
    }

    // Waits for line `index` (from 0) and returns it, "" when it does not come.
    std::string AwaitLine(size_t index) {
        const std::vector<std::string> lines = AwaitLines(index + 1);
        return lines.size() > index ? lines[index] : "";
    }

    // Sends `signal`, waits for the monitor to end and gives what it did.
    ProgramRun Stop(int signal) {
        kill(monitor_.pid, signal);
        const ProgramRun run = FinishProgram(monitor_);
        monitor_.pid = 0;
        return run;
    }

    TempDir scratch_;
    const std::string spool_ = scratch_.Join("telemetry.spool");
    StartedProgram monitor_;
    int runs_ = 0;
};

// --- The command line ---

TEST_F(MonitorTest, ABadCommandLinePrintsTheUsageAndExits2) {
    const struct {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-p", "5"}, "unknown option '-p'"},
        {{"10"}, "unknown option '10'"},
        {{"--period"}, "a number must follow '--period'"},
        {{"--period", "0"}, "bad number for --period '0'"},
        {{"--period", "ten"}, "bad number for --period 'ten'"},
        {{"--period", "5s"}, "bad number for --period '5s'"},
        {{"--period", ""}, "bad number for --period ''"},
        {{"--step", "0"}, "bad number for --step '0'"},
        {{"--step", "101"}, "bad number for --step '101'"},
        {{"--threshold", "99999999999"}, "bad number for --threshold '99999999999'"},
        {{"--hysteresis", "-1"}, "bad number for --hysteresis '-1'"},
        {{"--seconds", "-1"}, "bad number for --seconds '-1'"},
        {{"--debug", "--seconds", "1", "--step"}, "a number must follow '--step'"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), MONITOR_PATH);
        const ProgramRun run = RunProgram(argv, scratch_.path());
        const std::string said = run.err.substr(0, run.err.find('\n') + 1);
        EXPECT_EQ(run.status, 2) << c.complaint;
        EXPECT_EQ(said, "battery_monitor: " + c.complaint + "\n");
        EXPECT_EQ(run.err.substr(said.size(), sizeof kUsage - 1), kUsage) << c.complaint;
        EXPECT_EQ(run.out, "") << c.complaint;
    }
}

TEST_F(MonitorTest, HelpPrintsTheUsageOnStandardOutput) {
    const ProgramRun run = RunProgram({MONITOR_PATH, "--help"}, scratch_.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, sizeof kUsage - 1), kUsage);
    EXPECT_EQ(run.err, "");
}

// --- The system battery and the charger ---

// The first supply of type Battery, by name, whose scope is not Device; a peripheral's battery
// (a stylus, a headset) has scope Device and is never taken, whatever its name.
TEST_F(MonitorTest, TheSystemBatteryIsTheFirstBatteryNotOfADevice) {
    const Attributes stylus = {{"type", "Battery\n"},
                               {"scope", "Device\n"},
                               {"status", "Discharging\n"},
                               {"capacity", "12\n"}};
    const struct {
        const char *what;
        std::vector<std::pair<std::string, Attributes>> supplies;
        std::string note;
        std::string start;
    } cases[] = {
        {"a peripheral's battery alone",
         {{"hid-stylus-battery", stylus}},
         "note no battery",
         "capacity=- status=- temp=- charger=0 -> start"},
        {"a peripheral's battery named first",
         {{"hid-stylus-battery", stylus}, {"main-battery", kBattery}},
         "note battery supply main-battery",
         "capacity=64 status=Charging temp=- charger=0 -> start"},
        {"a scope of System",
         {{"hid-stylus-battery", stylus},
          {"main-battery",
           {{"type", "Battery\n"},
            {"scope", "System\n"},
            {"capacity", "80\n"},
            {"status", "Full\n"}}}},
         "note battery supply main-battery",
         "capacity=80 status=Full temp=- charger=0 -> start"},
        {"two system batteries",
         {{"bat1", kBattery},
          {"bat0", {{"type", "Battery\n"}, {"capacity", "33\n"}, {"status", "Not charging\n"}}}},
         "note battery supply bat0",
         "capacity=33 status=Not charging temp=- charger=0 -> start"},
        {"a charger only",
         {{"usb", kUsbOffline}},
         "note no battery",
         "capacity=- status=- temp=- charger=0 -> start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Testbed bed;
        ASSERT_TRUE(bed.ok());
        for (const auto &[name, attributes] : c.supplies) {
            bed.AddSupply(name, attributes);
        }
        const ProgramRun run = Run({"--seconds", "0"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.out),
                  (std::vector<std::string>{c.note, "note no battery zone", c.start,
                                            "note stopped after the given seconds"}));
    }
}

// A charger is any supply of another type than Battery that reads online 1.
TEST_F(MonitorTest, TheChargerIsAnyOtherSupplyOnline) {
    const struct {
        Attributes supply;
        int charger;
    } cases[] = {
        {{{"type", "USB\n"}, {"online", "1\n"}}, 1},
        {{{"type", "Mains\n"}, {"online", "1\n"}}, 1},
        {{{"type", "Wireless\n"}, {"online", "1\n"}}, 1},
        {{{"type", "USB_PD\n"}, {"online", "1\n"}}, 1},
        {{{"type", "USB\n"}, {"online", "0\n"}}, 0},
        {{{"type", "USB\n"}, {"online", "2\n"}}, 0},
        {{{"type", "Mains\n"}}, 0},
        {{{"type", "Battery\n"}, {"scope", "Device\n"}, {"online", "1\n"}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.supply[0].second + (c.supply.size() > 1 ? c.supply.back().second : ""));
        Testbed bed;
        ASSERT_TRUE(bed.ok());
        bed.AddSupply("battery", kBattery);
        bed.AddSupply("charger", c.supply);
        const ProgramRun run = Run({"--seconds", "0"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 4u) << run.out;
        EXPECT_EQ(lines[2], "capacity=64 status=Charging temp=- charger=" +
                                std::to_string(c.charger) + " -> start");
    }
}

// --- Readings and decisions, one each period ---

// The telemetry events carry what was read; the diagnostic records say which way the
// temperature went. The options set the step, the threshold and the hysteresis.
TEST_F(MonitorTest, EachPeriodReadsAndDecides) {
    bed_.AddZone(2, "battery\n", "39000\n");
    bed_.AddSupply("battery", kBattery);
    bed_.AddSupply("usb", kUsbOffline);
    bed_.AddDiagnosticDevice();
    Start({"--debug", "--period", "1", "--step", "10", "--threshold", "40000", "--hysteresis",
           "500"});
    EXPECT_EQ(AwaitLines(3), (std::vector<std::string>{
                                 "note battery supply battery", "note battery zone 2",
                                 "capacity=64 status=Charging temp=39000 charger=0 -> start"}));
    // Each change, and the decision it makes, in turn; a change that decides nothing is read
    // (its --debug line shows it) before the next one is made.
    const struct {
        std::string file;  // as the monitor names it
        std::string value;
        std::string decision;
        std::string record;  // what /dev/vqr holds after it
    } steps[] = {
        {SupplyPath("battery", "capacity"), "69\n", "", ""},
        {SupplyPath("battery", "capacity"), "70\n",
         "capacity=70 status=Charging temp=39000 charger=0 -> report capacity", ""},
        {SupplyPath("usb", "online"), "1\n",
         "capacity=70 status=Charging temp=39000 charger=1 -> report charger", ""},
        {ZonePath(2, "temp"), "40000\n", "", ""},
        {ZonePath(2, "temp"), "40001\n",
         "capacity=70 status=Charging temp=40001 charger=1 -> record hot",
         "battery,1,temp 40001 above 40000"},
        {ZonePath(2, "temp"), "39500\n", "", ""},
        {ZonePath(2, "temp"), "39499\n",
         "capacity=70 status=Charging temp=39499 charger=1 -> record cool",
         "battery,2,temp 39499 below 39500"},
        {SupplyPath("battery", "capacity"), "59\n",
         "capacity=59 status=Charging temp=39499 charger=1 -> report capacity", ""},
    };
    std::vector<std::string> expected = AwaitLines(3);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.file + " " + step.value);
        SetInPlace(step.file, step.value);
        if (step.decision.empty()) {
            const std::string value = step.value.substr(0, step.value.size() - 1);
            EXPECT_TRUE(AwaitError("read int " + value + " from file " + step.file + ", ret=1"));
            continue;
        }
        expected.push_back(step.decision);
        EXPECT_EQ(AwaitLines(expected.size()), expected);
        if (!step.record.empty()) {
            EXPECT_EQ(bed_.ReadDevice("vqr"), step.record);
        }
    }
    const ProgramRun run = Stop(SIGTERM);
    EXPECT_EQ(run.status, 0) << run.err;
    expected.push_back("note stopped by SIGTERM");
    EXPECT_EQ(Lines(run.out), expected);

    const Spool spool = ReadSpool(spool_);
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 3u);
    const SpoolParams sent[] = {
        {SpoolParam::Integer("capacity", 70), SpoolParam::String("status", "Charging"),
         SpoolParam::Integer("temp", 39000)},
        {SpoolParam::Integer("capacity", 70), SpoolParam::String("status", "Charging"),
         SpoolParam::Integer("temp", 39000)},
        {SpoolParam::Integer("capacity", 59), SpoolParam::String("status", "Charging"),
         SpoolParam::Integer("temp", 39499)},
    };
    for (size_t i = 0; i < spool.events.size(); ++i) {
        EXPECT_EQ(spool.events[i].number, 901100u);
        EXPECT_EQ(spool.events[i].params, sent[i]) << "event " << i;
    }
}

// A battery hot when the monitor starts is recorded at once: nothing was sent yet, but the
// record is what a diagnosis needs. The first reading sends no telemetry.
TEST_F(MonitorTest, TheFirstReadingSendsNothingButRecordsAHotBattery) {
    bed_.AddZone(0, "battery\n", "50000\n");
    bed_.AddSupply("battery", kBattery);
    bed_.AddDiagnosticDevice();
    const ProgramRun run = Run({"--seconds", "0"}, Environment());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "note battery supply battery", "note battery zone 0",
                                  "capacity=64 status=Charging temp=50000 charger=0 -> start",
                                  "capacity=64 status=Charging temp=50000 charger=0 -> record hot",
                                  "note stopped after the given seconds"}));
    EXPECT_EQ(bed_.ReadDevice("vqr"), "battery,1,temp 50000 above 45000");
    EXPECT_EQ(ReadSpool(spool_).events.size(), 0u);
}

// A decision whose call fails says so on its line, and the loop goes on.
TEST_F(MonitorTest, AFailedRecordIsSaidAndTheLoopGoesOn) {
    bed_.AddZone(0, "battery\n", "50000\n");
    bed_.AddSupply("battery", kBattery);
    // No /dev/vqr.
    Start({"--period", "1"});
    EXPECT_EQ(AwaitLine(3),
              "capacity=64 status=Charging temp=50000 charger=0 -> record hot failed");
    SetInPlace(SupplyDevicePath("battery", "capacity"), "70\n");
    EXPECT_EQ(AwaitLine(4), "capacity=70 status=Charging temp=50000 charger=0 -> report capacity");
}

// --- What is missing, and what comes late ---

// Without a battery it says so once and goes on reading; a battery that appears later is
// found at the next reading, and so is a zone.
TEST_F(MonitorTest, NoBatteryIsSaidOnceAndOneThatAppearsLaterIsFound) {
    Start({"--period", "1"});
    EXPECT_EQ(AwaitLines(3),
              (std::vector<std::string>{"note no battery", "note no battery zone",
                                        "capacity=- status=- temp=- charger=0 -> start"}));
    // Readings go on all the while (a second each), and say nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Lines(ReadFile(monitor_.out)).size(), 3u) << ReadFile(monitor_.out);
    bed_.AddZone(7, "battery\n", "30000\n");
    bed_.AddSupply("battery", kBattery);
    bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}});
    EXPECT_EQ(AwaitLine(3), "note battery supply battery");
    EXPECT_EQ(AwaitLine(4), "note battery zone 7");
    EXPECT_EQ(AwaitLine(5), "capacity=64 status=Charging temp=30000 charger=1 -> report charger");
}

// The battery zone that goes away is searched for again at each reading and found when it
// comes back, under another number as well.
TEST_F(MonitorTest, AZoneThatGoesAndComesBackIsFoundAgain) {
    bed_.AddZone(4, "battery\n", "31000\n");
    bed_.AddSupply("battery", kBattery);
    Start({"--period", "1"});
    EXPECT_EQ(AwaitLine(2), "capacity=64 status=Charging temp=31000 charger=0 -> start");
    std::filesystem::remove_all(BMS_TZ_ZONE_PATH "4");
    EXPECT_EQ(AwaitLine(3), "note no battery zone");
    bed_.AddZone(5, "battery\n", "46000\n");
    EXPECT_EQ(AwaitLine(4), "note battery zone 5");
    EXPECT_EQ(AwaitLine(5),
              "capacity=64 status=Charging temp=46000 charger=0 -> record hot failed");
    const ProgramRun run = Stop(SIGINT);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out).size(), 7u) << run.out;
}

// The decisions among `lines` of a run on the battery and zone 0, whose only other notes are
// their own and `unreadable`, which comes at each reading.
std::vector<std::string> DecisionsBeside(const std::vector<std::string> &lines,
                                         const std::string &unreadable) {
    std::vector<std::string> decisions;
    for (const std::string &line : lines) {
        if (line.rfind("note ", 0) != 0) {
            decisions.push_back(line);
        } else {
            EXPECT_TRUE(line == unreadable || line == "note battery supply battery" ||
                        line == "note battery zone 0")
                << line;
        }
    }
    return decisions;
}

// An attribute that exists but cannot be read gets a line at each reading, its value is not
// known, and the rest goes on.
TEST_F(MonitorTest, AnUnreadableAttributeGetsALineAndTheLoopGoesOn) {
    bed_.AddZone(0, "battery\n", "31000\n");
    bed_.AddSupply("battery", {{"type", "Battery\n"}, {"capacity", "64\n"}});
    ASSERT_EQ(mkdir(SupplyPath("battery", "status").c_str(), 0755), 0);
    const std::string status = "note cannot read " + SupplyPath("battery", "status");
    Start({"--period", "1"});
    EXPECT_EQ(AwaitLines(4), (std::vector<std::string>{
                                 "note battery supply battery", status, "note battery zone 0",
                                 "capacity=64 status=- temp=31000 charger=0 -> start"}));
    EXPECT_EQ(AwaitLine(4), status);
    SetInPlace(SupplyDevicePath("battery", "capacity"), "65\n");
    const std::string report = "capacity=65 status=- temp=31000 charger=0 -> report capacity";
    const std::vector<std::string> decisions = DecisionsBeside(AwaitLineOf(report), status);
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[1], report);
}

// A value that cannot be read for a while is not known then, and the one known before it is
// what the next is compared with: a capacity of 64, unreadable, then 65 crosses a step; a
// charger whose online cannot be read (no other online) neither goes nor comes back, and the
// line shows the one known before.
TEST_F(MonitorTest, AnUnreadableValueKeepsTheLastKnownOneForTheNextComparison) {
    const struct {
        std::string supply;
        const char *attribute;
        std::string back;      // its value once it can be read again
        std::string capacity;  // then given to the battery, "" for none
        int charger;
        std::string report;
    } cases[] = {
        {"battery", "capacity", "65\n", "", 0,
         "capacity=65 status=Charging temp=31000 charger=0 -> report capacity"},
        {"usb", "online", "1\n", "70\n", 1,
         "capacity=70 status=Charging temp=31000 charger=1 -> report capacity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attribute);
        Testbed bed;
        ASSERT_TRUE(bed.ok());
        bed.AddZone(0, "battery\n", "31000\n");
        bed.AddSupply("battery", kBattery);
        bed.AddSupply("usb", {{"type", "USB\n"}, {"online", std::to_string(c.charger) + "\n"}});
        const std::string file = SupplyDevicePath(c.supply, c.attribute);
        const std::string start =
            "capacity=64 status=Charging temp=31000 charger=" + std::to_string(c.charger) +
            " -> start";
        Start({"--period", "1"});
        EXPECT_EQ(AwaitLine(2), start);
        // A directory where the attribute was: it exists, and its read fails.
        ASSERT_EQ(unlink(file.c_str()), 0);
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        const std::string unreadable = "note cannot read " + SupplyPath(c.supply, c.attribute);
        AwaitLineOf(unreadable);
        ASSERT_EQ(rmdir(file.c_str()), 0);
        WriteFile(file, c.back);
        if (!c.capacity.empty()) {
            SetInPlace(SupplyDevicePath("battery", "capacity"), c.capacity);
        }
        EXPECT_EQ(DecisionsBeside(AwaitLineOf(c.report), unreadable),
                  (std::vector<std::string>{start, c.report}));
        Stop(SIGKILL);
        EXPECT_EQ(ReadSpool(spool_).events.size(), 1u);
        unlink(spool_.c_str());
    }
}

// The battery zone's temperature that cannot be read is named with its path, and is not known:
// not even a threshold below 0 makes it a record.
TEST_F(MonitorTest, AnUnreadableZoneTemperatureIsNamedAndDecidesNothing) {
    bed_.AddZone(0, "battery\n", "");
    ASSERT_EQ(unlink(ZonePath(0, "temp").c_str()), 0);
    ASSERT_EQ(mkdir(ZonePath(0, "temp").c_str(), 0755), 0);
    bed_.AddSupply("battery", kBattery);
    bed_.AddDiagnosticDevice();
    const ProgramRun run =
        RunProgram({MONITOR_PATH, "--seconds", "0", "--threshold", "-1"}, scratch_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "note battery supply battery", "note cannot read " + ZonePath(0, "temp"),
                  "note battery zone 0", "capacity=64 status=Charging temp=- charger=0 -> start",
                  "note stopped after the given seconds"}));
}

// --- How it ends, and how it waits ---

// On SIGTERM or SIGINT it closes the uevent socket with the library's call, whose --debug line
// shows the descriptor it opened, and exits 0.
TEST_F(MonitorTest, ASignalClosesTheSocketAndExits0) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Start({"--debug"});
        EXPECT_EQ(AwaitLine(2), "capacity=- status=- temp=- charger=0 -> start");
        const ProgramRun run = Stop(signal);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(Lines(run.out).back(),
                  std::string("note stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
        const std::regex opened("I/bms_socket\\( *[0-9]+\\): open socket fd ([0-9]+)\n");
        std::smatch fd;
        ASSERT_TRUE(std::regex_search(run.err, fd, opened)) << run.err;
        const std::string closed =
            BriefLine(run.pid, 'I', "bms_socket", "close socket fd " + fd[1].str() + "\n");
        ASSERT_GE(run.err.size(), closed.size());
        EXPECT_EQ(run.err.substr(run.err.size() - closed.size()), closed)
            << "not the last line: " << run.err;
    }
}

TEST_F(MonitorTest, SecondsEndsTheRunWithExit0) {
    bed_.AddSupply("battery", kBattery);
    const ProgramRun run = Run({"--seconds", "1", "--debug"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(Lines(run.out).back(), "note stopped after the given seconds");
    EXPECT_NE(run.err.find("close socket fd"), std::string::npos) << run.err;
}

// The user and system CPU time of process `pid`, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// Between readings the monitor sleeps in poll(): over a quiet stretch of two seconds it uses
// next to no CPU time, where a loop that spins would use all of it.
TEST_F(MonitorTest, ItSleepsBetweenReadings) {
    bed_.AddZone(0, "battery\n", "31000\n");
    bed_.AddSupply("battery", kBattery);
    Start({"--period", "3600"});
    EXPECT_EQ(AwaitLine(2), "capacity=64 status=Charging temp=31000 charger=0 -> start");
    const long before = CpuTicks(monitor_.pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = CpuTicks(monitor_.pid) - before;
    const long second = sysconf(_SC_CLK_TCK);
    EXPECT_LT(used, second / 10) << used << " ticks of " << second << " a second";
    EXPECT_EQ(Lines(ReadFile(monitor_.out)).size(), 3u);
}

}  // namespace
}  // namespace bms::test

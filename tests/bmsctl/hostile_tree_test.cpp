// bmsctl's device views on trees no kernel makes: FIFOs, sockets and device nodes where
// attributes belong, attributes that go away while they are read, names a description cannot
// hold, and zone types longer or stranger than the library's lookup reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmsctl.h"
#include "support/files.h"
#include "support/json.h"
#include "support/spawn.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// Holds a write lease on a file: the next open of it by another process waits until the gate is
// released, so that a test can change the tree at the moment a program opens that file.
class OpenGate {
  public:
    explicit OpenGate(const std::string &path) {
        // The kernel tells the lease holder of an open with SIGIO, whose default ends it.
        previous_ = signal(SIGIO, SIG_IGN);
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ok_ = fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~OpenGate() {
        Release();
        signal(SIGIO, previous_);
    }
    OpenGate(const OpenGate &) = delete;
    OpenGate &operator=(const OpenGate &) = delete;

    bool ok() const { return ok_; }

    // True once another process waits in its open; false after ten seconds without one.
    bool WaitForOpen() const {
        for (int waited = 0; waited < 1000; ++waited) {
            // A lease whose break is pending reads as what it is being broken to.
            if (fcntl(fd_, F_GETLEASE) != F_WRLCK) {
                return true;
            }
            const timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    void Release() {
        if (fd_ >= 0) {
            fcntl(fd_, F_SETLEASE, F_UNLCK);
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    void (*previous_)(int) = SIG_DFL;
};

class BmsctlHostileTreeTest : public BedTest {
  protected:
    StartedProgram Start(const std::vector<std::string> &args) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), BMSCTL_PATH);
        return StartProgram(argv, scratch_.path(), {"BMS_PROPERTY_FILE=" + scratch_.Join("p")});
    }

    // bmsctl with `args`, killed when it has not ended within twenty seconds: a view that waits
    // on a file fails the test rather than hanging it. Its status is then -2.
    ProgramRun RunWithin(const std::vector<std::string> &args) {
        const StartedProgram started = Start(args);
        ProgramRun run;
        run.pid = started.pid;
        int wstatus = 0;
        for (int waited = 0; started.pid != 0 && waited < 2000; ++waited) {
            if (waitpid(started.pid, &wstatus, WNOHANG) == started.pid) {
                run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                run.out = ReadFile(started.out);
                run.err = ReadFile(started.err);
                return run;
            }
            const timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (started.pid != 0) {
            kill(started.pid, SIGKILL);
            waitpid(started.pid, &wstatus, 0);
        }
        run.status = -2;
        run.err = ReadFile(started.err);
        return run;
    }

    TempDir scratch_;
};

void Fifo(const std::string &path) {
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

// What `text` holds of `lines`, each expected whole: the lines missing, or "" when none is.
std::string Missing(const std::string &text, const std::vector<std::string> &lines) {
    std::string missing;
    for (const std::string &line : lines) {
        if (text.find(line) == std::string::npos) {
            missing += line;
        }
    }
    return missing;
}

// No view hands the library a FIFO, a socket or a device node, whose open or read can wait for
// ever: each is named as unreadable, and the command fails, having reported the rest.
TEST_F(BmsctlHostileTreeTest, NoViewOpensAFifoSocketOrDeviceNode) {
    bed_.AddZone(0, "battery\n", "");
    Fifo(ZonePath(0, "temp"));
    bed_.AddZone(1, "cpu\n", "1000\n");
    bed_.AddSupply("battery", {{"type", "Battery\n"}, {"capacity", ""}, {"voltage_now", ""}});
    Fifo(SupplyPath("battery", "capacity"));
    ASSERT_TRUE(MakeSocketFile(SupplyPath("battery", "temp")));
    unlink(SupplyPath("battery", "voltage_now").c_str());
    // A device node, where the machine lets the test make one (not in a user namespace).
    const bool node =
        mknod(SupplyPath("battery", "voltage_now").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

    const std::string zone_temp = ZonePath(0, "temp");
    const std::string fifo = ": it is a FIFO, not a regular file\n";
    const std::string socket = ": it is a socket, not a regular file\n";
    const std::string device = ": it is a device node, not a regular file\n";
    const std::string capacity = SupplyPath("battery", "capacity");
    const std::string temp = SupplyPath("battery", "temp");
    const std::string voltage = SupplyPath("battery", "voltage_now");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    std::vector<Case> cases = {
        {{"tzlist"},
         {"0\tbattery\t?\n1\tcpu\t1000\n"},
         {"bmsctl: tzlist: cannot read " + zone_temp + fifo}},
        {{"battery"},
         {"  capacity: (unreadable: it is a FIFO, not a regular file)\n",
          "  temp: (unreadable: it is a socket, not a regular file)\n"},
         {"bmsctl: battery: cannot read " + capacity + fifo,
          "bmsctl: battery: cannot read " + temp + socket}},
        {{"battery", "--json"},
         {"\"capacity\":{\"unreadable\":\"it is a FIFO, not a regular file\"}"},
         {"bmsctl: battery: cannot read " + capacity + fifo}},
        {{"status"},
         {"== battery\nzone 0, temperature unreadable\n", "0\tbattery\t?\n"},
         {"bmsctl: status: cannot read " + zone_temp + fifo,
          "bmsctl: status: cannot read " + capacity + fifo}},
        {{"snapshot"},
         {"A: type=battery\\n\n\nP: /devices/virtual/thermal/thermal_zone1\n"},
         {"bmsctl: snapshot: left out " + zone_temp + fifo,
          "bmsctl: snapshot: left out " + SupplyDevicePath("battery", "capacity") + fifo,
          "bmsctl: snapshot: left out " + SupplyDevicePath("battery", "temp") + socket}},
    };
    if (node) {
        cases[1].err.push_back("bmsctl: battery: cannot read " + voltage + device);
        cases[4].err.push_back("bmsctl: snapshot: left out " +
                               SupplyDevicePath("battery", "voltage_now") + device);
    }
    for (const Case &c : cases) {
        const ProgramRun run = RunWithin(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << (run.status == -2 ? ": it hung" : "");
        EXPECT_EQ(Missing(run.out, c.out), "") << c.args[0] << "\n" << run.out;
        EXPECT_EQ(Missing(run.err, c.err), "") << c.args[0] << "\n" << run.err;
    }
}

// The battery zone's search reads every type up to the battery's: with a FIFO among them the
// library is not asked, and status says so.
TEST_F(BmsctlHostileTreeTest, AFifoForAZoneTypeIsNotSearched) {
    bed_.AddZone(0, "", "1\n");
    Fifo(ZonePath(0, "type"));
    bed_.AddZone(1, "battery\n", "2\n");
    const std::string line = ZonePath(0, "type") + ": it is a FIFO, not a regular file";
    ProgramRun run = RunWithin({"status"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(
                  "== thermal zones\n1\tbattery\t2\n== battery\nnot searched for: " + line + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(
        Missing(run.err, {"bmsctl: status: cannot read " + line + "\n",
                          "bmsctl: status: the battery zone was not searched for: " + line + "\n"}),
        "")
        << run.err;
    run = RunWithin({"tzlist"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1\tbattery\t2\n");
    EXPECT_EQ(run.err, "bmsctl: tzlist: cannot read " + line + "\n");
}

// An attribute found when its zone or supply was listed and gone when it is read is named, and
// fails the command: a description never holds a zone with only one of its two attributes
// without a word. The gate holds the listing's first read until the other file is gone.
TEST_F(BmsctlHostileTreeTest, WhatGoesAwayBetweenListingAndReadingIsNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string gate;     // the file the command reads first
        std::string removed;  // the one that goes then
        std::string out;      // a part of the output
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"snapshot"},
         ZonePath(0, "type"),
         ZonePath(0, "temp"),
         "P: /devices/virtual/thermal/thermal_zone0\nE: SUBSYSTEM=thermal\nA: type=cpu\\n\n\n",
         "bmsctl: snapshot: left out " + ZonePath(0, "temp") +
             ": it went away while it was recorded\n"},
        {{"snapshot"},
         SupplyPath("battery", "type"),
         SupplyPath("battery", "capacity"),
         "E: SUBSYSTEM=power_supply\nA: type=Battery\\n\nA: status=Full\\n\n",
         "bmsctl: snapshot: left out " + SupplyDevicePath("battery", "capacity") +
             ": it went away while it was recorded\n"},
        {{"battery"},
         SupplyPath("battery", "type"),
         SupplyPath("battery", "capacity"),
         "battery\n  type: Battery\n  status: Full\n"
         "  capacity: (unreadable: No such file or directory)\n",
         "bmsctl: battery: cannot read " + SupplyPath("battery", "capacity") +
             ": No such file or directory\n"},
    };
    for (const Case &c : cases) {
        bed_.AddZone(0, "cpu\n", "1\n");
        bed_.AddSupply("battery",
                       {{"type", "Battery\n"}, {"status", "Full\n"}, {"capacity", "5\n"}});
        OpenGate gate(c.gate);
        if (!gate.ok()) {
            GTEST_SKIP() << "this file system takes no lease";
        }
        const StartedProgram started = Start(c.args);
        ASSERT_TRUE(gate.WaitForOpen()) << c.args[0] << " never opened " << c.gate;
        ASSERT_EQ(unlink(c.removed.c_str()), 0);
        gate.Release();
        const ProgramRun run = FinishProgram(started);
        EXPECT_EQ(run.status, 1) << c.removed;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

// A supply's path goes on a P: line and an attribute's name on an A: line as they are, for
// umockdev undoes no escape there: what is not printable ASCII (or, in a name, holds '=') is
// left out and named, and the description stays plain ASCII.
TEST_F(BmsctlHostileTreeTest, SnapshotLeavesOutWhatItsLinesCannotHold) {
    bed_.AddSupply("caf\xc3\xa9", {{"type", "Battery\n"}});
    bed_.AddSupply("bad\xff", {{"type", "USB\n"}});
    bed_.AddSupply("ok", {{"type", "Mains\n"}, {"a=b", "1\n"}, {"t\xc3\xa9mp", "2\n"}});
    const ProgramRun run = RunWithin({"snapshot"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "P: /devices/platform/bms-test-bed/power_supply/ok\n"
              "E: SUBSYSTEM=power_supply\n"
              "A: type=Mains\\n\n");
    const std::string path = "its path is not printable ASCII, as a P: line must be\n";
    const std::string name =
        "its name is not printable ASCII without '=', as an A: line's must be\n";
    EXPECT_EQ(run.err, "bmsctl: snapshot: left out /sys/class/power_supply/bad\xff: " + path +
                           "bmsctl: snapshot: left out /sys/class/power_supply/caf\xc3\xa9: " +
                           path + "bmsctl: snapshot: left out " + SupplyDevicePath("ok", "a=b") +
                           ": " + name + "bmsctl: snapshot: left out " +
                           SupplyDevicePath("ok", "t\xc3\xa9mp") + ": " + name);
}

// A zone's type is shown whole, as the snapshot records it: only the kernel's final newline goes,
// and an inner one is kept, as \n on a line of text and escaped in JSON.
TEST_F(BmsctlHostileTreeTest, ZoneTypesAreShownWhole) {
    struct Case {
        std::string type;  // the file
        std::string text;  // tzlist's column
        std::string json;  // the string's value
    };
    const std::string long_type(100, 'l');
    const std::vector<Case> cases = {
        {"battery\n", "battery", "battery"},
        {"two\nlines\n", "two\\nlines", "two\nlines"},
        {"a-type-of-forty-characters-0123456789abc\n", "a-type-of-forty-characters-0123456789abc",
         "a-type-of-forty-characters-0123456789abc"},
        {long_type, long_type, long_type},
        {"pad  \n", "pad  ", "pad  "},
        {"end\n\n", "end\\n", "end\n"},
    };
    std::string lines;
    for (size_t zone = 0; zone < cases.size(); ++zone) {
        bed_.AddZone(static_cast<int>(zone), cases[zone].type, "1\n");
        lines += std::to_string(zone) + "\t" + cases[zone].text + "\t1\n";
    }
    ProgramRun run = RunWithin({"tzlist"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, lines);
    run = RunWithin({"status"});
    EXPECT_NE(run.out.find("== thermal zones\n" + lines + "== battery\n"), std::string::npos)
        << run.out;
    run = RunWithin({"tzlist", "--json"});
    Json json;
    std::string error;
    ASSERT_TRUE(ParseJson(run.out, &json, &error)) << error;
    const Json *zones = json.Find("thermal_zones");
    ASSERT_EQ(zones->items.size(), cases.size());
    for (size_t zone = 0; zone < cases.size(); ++zone) {
        EXPECT_EQ(zones->items[zone].Find("type")->text, cases[zone].json) << zone;
    }
}

// A zone that goes away whole while it is recorded (its directory gone after its type was
// opened) is left out and named, and fails the snapshot: never a paragraph of a device with
// only what was read before it went, as the device never was.
TEST_F(BmsctlHostileTreeTest, ADeviceThatGoesAwayWhileItIsRecordedIsLeftOutWhole) {
    bed_.AddZone(0, "cpu\n", "1\n");
    bed_.AddZone(1, "battery\n", "2\n");
    const std::string type = ZonePath(0, "type");
    const std::string directory = type.substr(0, type.rfind('/'));
    OpenGate gate(type);
    if (!gate.ok()) {
        GTEST_SKIP() << "this file system takes no lease";
    }
    const StartedProgram started = Start({"snapshot"});
    ASSERT_TRUE(gate.WaitForOpen()) << "snapshot never opened " << type;
    ASSERT_EQ(unlink(ZonePath(0, "temp").c_str()), 0);
    ASSERT_EQ(unlink(type.c_str()), 0);
    ASSERT_EQ(rmdir(directory.c_str()), 0) << strerror(errno);
    gate.Release();
    const ProgramRun run = FinishProgram(started);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("thermal_zone0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("P: /devices/virtual/thermal/thermal_zone1\nE: SUBSYSTEM=thermal\n"
                           "A: type=battery\\n\nA: temp=2\\n\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("bmsctl: snapshot: left out " + directory +
                           ": it went away while it was recorded\n"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace bms::test

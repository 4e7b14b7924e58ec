// bmsctl snapshot on the emulated device paths: the description it writes, byte for byte, and,
// where umockdev can run bmsctl, the device replayed from it as the library sees it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmsctl.h"
#include "support/child.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/spawn.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Zone types as drivers give them, and each as its A: line must hold it: the C escapes that
// umockdev undoes, every byte outside printable ASCII in octal.
struct Escaped {
    const char *type;
    const char *line;
};

const std::vector<Escaped> kTypes = {
    {"battery\n", "battery\\n"},
    {"battery", "battery"},  // no newline
    {"a-type-of-forty-characters-0123456789abc", "a-type-of-forty-characters-0123456789abc"},
    {"back\\slash\n", "back\\\\slash\\n"},
    {"tab\tand cr\r\n", "tab\\tand cr\\r\\n"},
    {"two\nlines\n", "two\\nlines\\n"},
    {"caf\xc3\xa9 \x01\x7f\xff\n", "caf\\303\\251 \\001\\177\\377\\n"},
    {"a=b \"q\"  \n", "a=b \"q\"  \\n"},  // '=' and quotes as they are, spaces kept
    {"", ""},
};

const Attributes kBattery = {
    {"type", "Battery\n"},        {"status", "Discharging\n"}, {"capacity", "87\n"},
    {"current_now", "-512000\n"}, {"temp", "287\n"},           {"technology", "Li-ion\n"},
};

std::string Lines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text;
}

class BmsctlSnapshotTest : public BedTest {
  protected:
    ProgramRun Bmsctl(const std::vector<std::string> &args, const std::string &store) {
        return RunBmsctl(args, scratch_.path(), {"BMS_PROPERTY_FILE=" + store});
    }
    ProgramRun Bmsctl(const std::vector<std::string> &args) { return Bmsctl(args, store_); }

    // `argv` run under umockdev with `description` as its /sys and /dev, and `store` as its
    // properties. The sanitizer runtime, which wants to be loaded first, lets umockdev's
    // library go before it.
    ProgramRun Replay(const std::string &description, const std::string &store,
                      std::vector<std::string> argv) {
        const std::string file = scratch_.Join("replayed.umockdev");
        WriteFile(file, description);
        argv.insert(argv.begin(), {UMOCKDEV_RUN, "--device", file, "--"});
        const char *asan = getenv("ASAN_OPTIONS");
        return RunProgram(argv, scratch_.path(),
                          {"BMS_PROPERTY_FILE=" + store,
                           "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                               ":verify_asan_link_order=0"});
    }

    TempDir scratch_;
    const std::string store_ = scratch_.Join("device.prop");
};

TEST_F(BmsctlSnapshotTest, DescribesTheZonesSuppliesAndNodeAsTheKernelGaveThem) {
    bed_.AddZone(3, "battery\n", "31400\n");
    bed_.AddZone(0, "cpu\n", "-500\n");
    bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}, {"current_max", "1500000\n"}});
    bed_.AddSupply("battery", kBattery);
    bed_.AddDiagnosticDevice();
    const ProgramRun run = Bmsctl({"snapshot"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Zones by number, supplies by name with every attribute file, in the order battery shows.
    EXPECT_EQ(run.out, Lines({
                           "P: /devices/virtual/thermal/thermal_zone0",
                           "E: SUBSYSTEM=thermal",
                           "A: type=cpu\\n",
                           "A: temp=-500\\n",
                           "",
                           "P: /devices/virtual/thermal/thermal_zone3",
                           "E: SUBSYSTEM=thermal",
                           "A: type=battery\\n",
                           "A: temp=31400\\n",
                           "",
                           "P: /devices/platform/bms-test-bed/power_supply/battery",
                           "E: SUBSYSTEM=power_supply",
                           "A: type=Battery\\n",
                           "A: status=Discharging\\n",
                           "A: technology=Li-ion\\n",
                           "A: capacity=87\\n",
                           "A: current_now=-512000\\n",
                           "A: temp=287\\n",
                           "",
                           "P: /devices/platform/bms-test-bed/power_supply/usb",
                           "E: SUBSYSTEM=power_supply",
                           "A: type=USB\\n",
                           "A: online=1\\n",
                           "A: current_max=1500000\\n",
                           "",
                           "P: /devices/virtual/misc/vqr",
                           "N: vqr=00",
                           "E: SUBSYSTEM=misc",
                       }));
    // The node is never opened: what a test bed gets for it is a placeholder.
    EXPECT_EQ(bed_.ReadDevice("vqr"), std::string(1, '\0'));
}

TEST_F(BmsctlSnapshotTest, EachValueIsOneAsciiLineWithCEscapes) {
    std::string expected;
    for (size_t zone = 0; zone < kTypes.size(); ++zone) {
        bed_.AddZone(static_cast<int>(zone), kTypes[zone].type, "1\n");
        expected += Lines({"P: /devices/virtual/thermal/thermal_zone" + std::to_string(zone),
                           "E: SUBSYSTEM=thermal", std::string("A: type=") + kTypes[zone].line,
                           "A: temp=1\\n"});
        expected += zone + 1 < kTypes.size() ? "\n" : "";
    }
    const ProgramRun run = Bmsctl({"snapshot"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST_F(BmsctlSnapshotTest, NothingToRecordIsAnEmptyDescription) {
    const ProgramRun run = Bmsctl({"snapshot"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// An attribute that does not exist is skipped quietly, as in battery and tzlist; one that
// exists and cannot be recorded is left out, named, and fails the command, and the rest is
// recorded all the same.
TEST_F(BmsctlSnapshotTest, WhatCannotBeRecordedIsLeftOutNamedAndFails) {
    bed_.AddZone(0, "cpu\n", "");
    ASSERT_EQ(unlink(ZonePath(0, "temp").c_str()), 0);
    ASSERT_EQ(mkdir(ZonePath(0, "temp").c_str(), 0755), 0);
    bed_.AddZone(1, std::string(64 * 1024 + 1, 'x'), "2\n");
    bed_.AddZone(2, "gpu\n", "");
    ASSERT_EQ(unlink(ZonePath(2, "temp").c_str()), 0);
    // The most a page holds is recorded whole.
    const std::string page(64 * 1024, 'p');
    bed_.AddZone(3, page, "3\n");
    // A class entry that is no link into /sys/devices: a test bed could not make it there.
    ASSERT_EQ(mkdir("/sys/class/power_supply/odd", 0755), 0);
    bed_.AddSupply("usb", {{"type", "USB\n"}});

    const ProgramRun run = Bmsctl({"snapshot"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Lines({
                           "P: /devices/virtual/thermal/thermal_zone0",
                           "E: SUBSYSTEM=thermal",
                           "A: type=cpu\\n",
                           "",
                           "P: /devices/virtual/thermal/thermal_zone1",
                           "E: SUBSYSTEM=thermal",
                           "A: temp=2\\n",
                           "",
                           "P: /devices/virtual/thermal/thermal_zone2",
                           "E: SUBSYSTEM=thermal",
                           "A: type=gpu\\n",
                           "",
                           "P: /devices/virtual/thermal/thermal_zone3",
                           "E: SUBSYSTEM=thermal",
                           "A: type=" + page,
                           "A: temp=3\\n",
                           "",
                           "P: /devices/platform/bms-test-bed/power_supply/usb",
                           "E: SUBSYSTEM=power_supply",
                           "A: type=USB\\n",
                       }));
    EXPECT_EQ(
        run.err,
        BriefLine(run.pid, 'E', "bms_file", "file " + ZonePath(0, "temp") + " read failed\n") +
            "bmsctl: snapshot: left out " + ZonePath(0, "temp") +
            ": it could not be read\n"
            "bmsctl: snapshot: left out " +
            ZonePath(1, "type") +
            ": it is longer than 65536 bytes\n"
            "bmsctl: snapshot: left out /sys/class/power_supply/odd: it resolves to "
            "/sys/class/power_supply/odd, where a test bed cannot make it under its name\n");
}

TEST_F(BmsctlSnapshotTest, PropsWritesTheSetModePropertiesAsAStoreFile) {
    WriteFile(store_,
              "# a device's\n"
              "ro.product.model=demo-phone\n"
              "ro.boot.verifiedbootstate=orange\n"
              "ro.bootmode=charger\n"
              "oxr.sys.vendor=\n"
              "ro.runmode=normal\n");
    const std::string props = scratch_.Join("p.prop");
    const ProgramRun run = Bmsctl({"snapshot", "--props", props});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The queries' order; nothing the queries do not read; an empty value reads as unset.
    EXPECT_EQ(ReadFile(props),
              "ro.runmode=normal\nro.bootmode=charger\nro.boot.verifiedbootstate=orange\n");
}

// Each mode query answers the same on a store made of nothing but the snapshot's properties:
// one store where every query says yes, the demo edition through the country alone, and one
// where normal mode does.
TEST_F(BmsctlSnapshotTest, PropsHoldEveryPropertyTheModeQueriesRead) {
    const std::vector<std::string> stores = {
        "ro.runmode=factory\nro.bootmode=charger\nro.image=recoveryimage\nro.debuggable=1\n"
        "persist.sys.oxr.debug.on=0\noxr.sys.vendor=other\noxr.sys.country=demo\n"
        "ro.boot.verifiedbootstate=ORANGE\nro.product.model=x\n",
        "ro.runmode=normal\noxr.sys.vendor=demo\noxr.sys.country=global\n",
    };
    for (const std::string &content : stores) {
        WriteFile(store_, content);
        const std::string props = scratch_.Join("p.prop");
        ASSERT_EQ(Bmsctl({"snapshot", "--props", props}).status, 0);
        const ProgramRun device = Bmsctl({"modes", "--json"});
        const ProgramRun replayed = Bmsctl({"modes", "--json"}, props);
        EXPECT_EQ(replayed.out, device.out) << content;
    }
    EXPECT_NE(Bmsctl({"modes", "--json"}).out.find("\"normal_mode\":true"), std::string::npos);
}

TEST_F(BmsctlSnapshotTest, BadUsageAndAFileThatCannotBeWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const std::string unwritable = scratch_.Join("no/such/dir/p.prop");
    const std::vector<Case> cases = {
        {{"snapshot", "--props"}, 2, "bmsctl: snapshot: FILE is missing after --props"},
        {{"snapshot", "p.prop"}, 2, "bmsctl: snapshot: unexpected argument 'p.prop'"},
        {{"snapshot", "--props", "a", "b"}, 2, "bmsctl: snapshot: unexpected argument 'b'"},
        {{"snapshot", "--json"}, 2, "bmsctl: snapshot: unexpected argument '--json'"},
        {{"snapshot", "--props", unwritable},
         1,
         "bmsctl: snapshot: cannot write " + unwritable + ": No such file or directory"},
    };
    bed_.AddZone(0, "cpu\n", "1\n");
    for (const Case &c : cases) {
        const ProgramRun run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
        if (c.status == 2) {
            EXPECT_NE(run.err.find("usage: bmsctl [--debug] snapshot [--props FILE]\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
        } else {
            // The description is written all the same.
            EXPECT_EQ(run.out.rfind("P: /devices/virtual/thermal/thermal_zone0\n", 0), 0u);
        }
    }
}

// A description that did not reach its file, on a full disk, fails the command: a developer
// would otherwise pull a cut snapshot. Every command's report is checked alike: one written in
// one go (the snapshot's, longer than stdio's buffer) and one left to stdio until the end
// (tzlist's, shorter: stdio keeps no reason for a write that fails midway).
TEST_F(BmsctlSnapshotTest, AReportThatDoesNotReachItsFileFails) {
    bed_.AddZone(0, "cpu\n", "1\n");
    const std::string dir = scratch_.Join("full");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const int status = RunOnFullFilesystem(dir, 16 * 1024, 0, [&](const FullFilesystem &fs) {
        for (const auto &[command, type] :
             std::vector<std::pair<std::string, size_t>>{{"snapshot", 8192}, {"tzlist", 1024}}) {
            WriteFile(ZonePath(0, "type"), std::string(type, 't'));
            const ProgramRun run = RunProgram({BMSCTL_PATH, command}, scratch_.path(),
                                              {"BMS_PROPERTY_FILE=" + store_}, fs.dir + "/out");
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_EQ(run.err, "bmsctl: " + command +
                                   ": cannot write standard output: No space left on device\n");
        }
    });
    if (status == kSkippedStatus) {
        GTEST_SKIP() << "no filesystem of its own for the child";
    }
    EXPECT_EQ(status, 0);
}

// The round trip: what the library sees on the bed, and what it sees under umockdev with the
// bed's snapshot, are the same, byte for byte, to the last type of more than 32 characters.
TEST_F(BmsctlSnapshotTest, TheReplayedDeviceIsTheSameDevice) {
    if (ProgramsRunThroughEmulator()) {
        GTEST_SKIP() << "umockdev's library is this machine's and cannot enter the emulated "
                        "bmsctl";
    }
    for (size_t zone = 0; zone < kTypes.size(); ++zone) {
        bed_.AddZone(static_cast<int>(zone), kTypes[zone].type, std::to_string(zone) + "000\n");
    }
    bed_.AddSupply("battery", kBattery);
    bed_.AddSupply("usb", {{"type", "USB\n"}, {"online", "0"}});
    bed_.AddDiagnosticDevice();
    WriteFile(store_, "ro.bootmode=charger\nro.debuggable=1\noxr.sys.country=demo\n");
    const std::string props = scratch_.Join("replayed.prop");
    const ProgramRun snapshot = Bmsctl({"snapshot", "--props", props});
    ASSERT_EQ(snapshot.status, 0) << snapshot.err;
    const ProgramRun device = Bmsctl({"status", "--json"});
    EXPECT_EQ(device.status, 0) << device.err;

    const ProgramRun replayed = Replay(snapshot.out, props, {BMSCTL_PATH, "status", "--json"});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, device.out);
    const ProgramRun again = Replay(snapshot.out, props, {BMSCTL_PATH, "snapshot"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, snapshot.out);
    // Beyond what the library reads of a type, its bytes as the bed has them.
    for (size_t zone = 0; zone < kTypes.size(); ++zone) {
        const ProgramRun type =
            Replay(snapshot.out, props, {"/bin/cat", ZonePath(static_cast<int>(zone), "type")});
        EXPECT_EQ(type.out, kTypes[zone].type) << "zone " << zone;
    }
    const ProgramRun node = Replay(snapshot.out, props, {"/bin/sh", "-c", "test -e /dev/vqr"});
    EXPECT_EQ(node.status, 0) << node.err;
}

}  // namespace
}  // namespace bms::test

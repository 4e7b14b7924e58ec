// bmsctl's zone and diagnostic commands on the emulated device paths: the tool inherits the
// test's mounts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmsctl.h"
#include "support/files.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// Adds nothing to BedTest: it names the suite and passes bed_ on to DmdTest.
class TzTest : public BedTest {};

class DmdTest : public TzTest {
  protected:
    void SetUp() override {
        TzTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this test the code
        // below would still run.
        if (!IsSkipped()) {
            bed_.AddDiagnosticDevice();
            // The device starts with one null byte, so what a test reads later was written by the
            // command it ran.
            ASSERT_EQ(bed_.ReadDevice("vqr"), std::string(1, '\0'));
        }
    }
};

TEST_F(TzTest, BmsctlFindsListsAndReadsZones) {
    bed_.AddZone(0, "cpu\n", "41000\n");
    bed_.AddZone(2, "battery\n", "36500\n");
    TempDir scratch;
    const auto bmsctl = [&](const std::vector<std::string> &args) {
        return RunBmsctl(args, scratch.path());
    };
    // The zone's file holds "battery" and a newline, so the match ignores case and the line end.
    // Zone 1 does not exist, so the search must also go on past a gap in the numbers to reach 2.
    ProgramRun run = bmsctl({"tzno", "Battery"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2\n");
    EXPECT_NE(run.err.find("I/bms_tz  ("), std::string::npos) << run.err;

    run = bmsctl({"tztemp", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "36500\n");
    EXPECT_EQ(run.err, "");

    run = bmsctl({"tzlist"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0\tcpu\t41000\n2\tbattery\t36500\n");
    EXPECT_EQ(run.err, "");

    run = bmsctl({"tzno", "gpu"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Searched for, not compared whole, since the library may log lines of its own around it.
    EXPECT_NE(run.err.find("bmsctl: tzno: no thermal zone 0 to 31 has type gpu\n"),
              std::string::npos)
        << run.err;
}

TEST_F(TzTest, BmsctlStatusReportsModesZonesAndTheBatteryZone) {
    bed_.AddZone(0, "cpu\n", "41000\n");
    // A value between -1000 and 0 has a whole part of zero, which carries no sign: -500 must still
    // come out as -0.500 further down, not 0.500.
    bed_.AddZone(1, "battery\n", "-500\n");
    TempDir scratch;
    const std::string store = scratch.Join("build.prop");
    WriteFile(store, "ro.bootmode=charger\nro.debuggable=1\n");
    const ProgramRun run = RunBmsctl({"status"}, scratch.path(), {"BMS_PROPERTY_FILE=" + store});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "== modes\n"
              "normal mode: no\nfactory mode: no\ncharger mode: yes\nrecovery mode: no\n"
              "root mode: yes\ncommercial version: no\ndemo version: no\ndevice unlocked: no\n"
              "== thermal zones\n"
              "0\tcpu\t41000\n1\tbattery\t-500\n"
              "== battery\n"
              "zone 1, -0.500 degrees C\n"
              "== system battery\n"
              "no system battery\n"
              "chargers online: none\n"
              "peripherals: none\n"
              "== power supplies\n"
              "(none)\n");

    // Without a battery zone the report says so and the command fails.
    Testbed bare;
    // The second bed is made while bed_ still exists. The run below must see only its cpu zone,
    // not the battery zone added to bed_ above.
    ASSERT_TRUE(bare.ok()) << bare.why();
    bare.AddZone(0, "cpu\n", "41000\n");
    const ProgramRun none = RunBmsctl({"status"}, scratch.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("== battery\nno thermal zone of type battery\n"), std::string::npos)
        << none.out;
}

TEST_F(DmdTest, BmsctlWritesRecordsAndTexts) {
    TempDir scratch;
    ProgramRun run = RunBmsctl({"dmd", "battery", "7", "over temp"}, scratch.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bed_.ReadDevice("vqr"), "battery,7,over temp");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    run = RunBmsctl({"--debug", "dmdstr", "ok"}, scratch.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // A write starts at offset 0 and does not shorten what is there: "ok" replaces the "ba" of
    // "battery,7,over temp" and the rest stays.
    EXPECT_EQ(bed_.ReadDevice("vqr"), "okttery,7,over temp");
    // ret=1 stands for success and is not a byte count, as two bytes were written.
    EXPECT_EQ(run.err,
              BriefLine(run.pid, 'I', "bms_file", "write str ok to file /dev/vqr, ret=1\n"));
    // A malformed number is a usage error with status 2, where a failed operation gives 1.
    run = RunBmsctl({"dmd", "battery", "x", "y"}, scratch.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "bmsctl: dmd: CODE must be a whole number from -2147483648 to 2147483647, not 'x'\n"
              "usage: bmsctl [--debug] dmd NAME CODE INFO\n");
}

}  // namespace
}  // namespace bms::test

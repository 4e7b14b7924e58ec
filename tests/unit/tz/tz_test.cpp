// Thermal zones on an emulated /sys.
#include <bms/tz.h>

#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// Exercises the lookup of a zone by its type name and the read of a zone's temperature. A test
// adds zones through bed_, calls BmsTzGetNo or BmsTzGetTemp, and compares both the result and the
// exact lines drained from log_. The line builders below take the zone number and text, so an
// expected list also fixes which zones were looked at and in what order.
class TzTest : public BedTest {
  protected:
    // The lines of a zone-type read as the file family writes them with debug.
    static LogLine TypeRead(int zone, const std::string &content) {
        // The content keeps its newline here, because the read is logged before the lookup drops
        // it.
        return Info("bms_file",
                    "read str " + content + " from file " + ZonePath(zone, "type") + ", ret=1\n");
    }
    static LogLine Missing(int zone, const char *attribute = "type") {
        return Error("bms_file", "file " + ZonePath(zone, attribute) + " is invalid\n");
    }
    // The line names the type as the caller spelled it, not as the file has it: a search for
    // BATTERY logs BATTERY.
    static LogLine Found(const std::string &type, int zone) {
        return Info("bms_tz", "find tz type " + type + " in tzn " + std::to_string(zone) + "\n");
    }

    LogCapture log_;
};

TEST_F(TzTest, GetNo_FindsTheZoneInAnyCaseAndLogsTheFindWhateverDebug) {
    const char *types[] = {"cpu\n", "gpu\n", "skin\n", "battery\n", "usb\n"};
    for (int zone = 0; zone < 5; ++zone) {
        bed_.AddZone(zone, types[zone], "25000\n");
    }
    for (const char *name : {"battery", "BATTERY", "Battery"}) {
        EXPECT_EQ(BmsTzGetNo(false, name), 3) << name;
        EXPECT_EQ(log_.Take(), LogLines{Found(name, 3)});

        EXPECT_EQ(BmsTzGetNo(true, name), 3) << name;
        // Zone 4 has no read line: the search ends at the match in zone 3.
        EXPECT_EQ(log_.Take(),
                  (LogLines{TypeRead(0, "cpu\n"), TypeRead(1, "gpu\n"), TypeRead(2, "skin\n"),
                            TypeRead(3, "battery\n"), Found(name, 3)}));
    }
}

TEST_F(TzTest, GetNo_AMissTriesEveryZoneAndEveryMissingOneLogs) {
    LogLines with_debug;
    for (int zone = 0; zone < 10; ++zone) {
        const std::string type = "zone" + std::to_string(zone) + "\n";
        bed_.AddZone(zone, type, "1\n");
        with_debug.push_back(TypeRead(zone, type));
    }
    LogLines missing;
    // Zones 0 to 9 exist and the search covers 32 numbers, so 10 to 31 are the 22 missing ones.
    // With debug a missing zone gives two lines, the error and then the summary.
    for (int zone = 10; zone < 32; ++zone) {
        missing.push_back(Missing(zone));
        with_debug.push_back(Missing(zone));
        // The buffer was cleared after the last zone that did not match.
        with_debug.push_back(
            Info("bms_file", "read str  from file " + ZonePath(zone, "type") + ", ret=0\n"));
    }
    EXPECT_EQ(BmsTzGetNo(true, "battery"), -1);
    EXPECT_EQ(log_.Take(), with_debug);

    EXPECT_EQ(BmsTzGetNo(false, "battery"), -1);
    EXPECT_EQ(log_.Take(), missing);
    EXPECT_EQ(missing.size(), 22u);
}

TEST_F(TzTest, GetNo_LowestZoneWinsAndGapsAreSkipped) {
    bed_.AddZone(2, "battery\n", "1\n");
    bed_.AddZone(5, "battery\n", "1\n");
    EXPECT_EQ(BmsTzGetNo(false, "battery"), 2);
    // Zones 3 and 4 are missing too but leave no line, since the search has already stopped at 2.
    EXPECT_EQ(log_.Take(), (LogLines{Missing(0), Missing(1), Found("battery", 2)}));
}

TEST_F(TzTest, GetNo_TypeEdges) {
    const std::string long_type = "battery_cell_temperature_sensor_front_left";  // 42 characters
    struct Case {
        const char *what;
        std::string content;
        std::string name;
        int zone;
    };
    const Case cases[] = {
        // Only a final newline is dropped: a type file without one keeps its last character.
        {"no final newline", "battery", "battery", 0},
        {"no final newline, shorter name", "battery", "batter", -1},
        {"newline kept inside", "bat\nx\n", "bat\nx", 0},
        {"empty type", "", "", 0},
        {"just a newline", "\n", "", 0},
        // The first 32 bytes are read and compared over 32 characters.
        {"32 characters and a newline", std::string(32, 'a') + "\n", std::string(32, 'A'), 0},
        {"long type by its name", long_type + "\n", long_type, 0},
        {"long type by its first 32", long_type + "\n", long_type.substr(0, 32), 0},
        {"long type by its first 31", long_type + "\n", long_type.substr(0, 31), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A test bed per case, so that zone 0 holds this case's type alone.
        Testbed bed;
        ASSERT_TRUE(bed.ok()) << bed.why();
        bed.AddZone(0, c.content, "1\n");
        EXPECT_EQ(BmsTzGetNo(false, c.name.c_str()), c.zone);
        // Drained without a comparison: a case that expects -1 also logs an error for each of the
        // missing zones 1 to 31.
        log_.Take();
    }
}

TEST_F(TzTest, GetNo_NullType) {
    EXPECT_EQ(BmsTzGetNo(true, nullptr), -1);
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_tz", "type is null\n")});
}

TEST_F(TzTest, GetTemp_StoresTheFilesNumberUnscaled) {
    bed_.AddZone(0, "cpu\n", "-5250\n");
    bed_.AddZone(3, "battery\n", "36500\n");
    int temp = 0;
    EXPECT_TRUE(BmsTzGetTemp(false, 3, &temp));
    EXPECT_EQ(temp, 36500);
    // The earlier call without debug adds no line, so the one Take below sees this read alone.
    EXPECT_TRUE(BmsTzGetTemp(true, 0, &temp));
    EXPECT_EQ(temp, -5250);
    EXPECT_EQ(log_.Take(), LogLines{Info("bms_file", "read int -5250 from file " +
                                                         ZonePath(0, "temp") + ", ret=1\n")});
}

TEST_F(TzTest, GetTemp_FailuresLeaveZero) {
    // A value other than 0 beforehand shows that the failing call itself stores the 0.
    int temp = 123;
    EXPECT_FALSE(BmsTzGetTemp(true, 7, &temp));
    EXPECT_EQ(temp, 0);
    EXPECT_EQ(
        log_.Take(),
        (LogLines{Missing(7, "temp"),
                  Info("bms_file", "read int 0 from file " + ZonePath(7, "temp") + ", ret=0\n")}));
    temp = 123;
    EXPECT_FALSE(BmsTzGetTemp(false, -1, &temp));
    EXPECT_EQ(temp, 0);
    EXPECT_EQ(log_.Take(),
              LogLines{Error("bms_file", "file " + ZonePath(-1, "temp") + " is invalid\n")});
    // The zone exists, so the null pointer is the one reason left to fail.
    bed_.AddZone(1, "cpu\n", "1\n");
    EXPECT_FALSE(BmsTzGetTemp(false, 1, nullptr));
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_file", "value is null\n")});
}

}  // namespace
}  // namespace bms::test

// The chart's series over a description, against the library on a bed of the same devices: the
// battery zone the chart draws is the one BmsTzGetNo finds.
#include <bms/tz.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bed/series.h"
#include "support/private_mounts.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// The zone whose temperature a table draws, or -1: its series row names it "zone N (TYPE)".
int DrawnZone(const std::string &table) {
    std::istringstream rows(table);
    for (std::string row; std::getline(rows, row);) {
        const std::string name = "\tzone ";
        const size_t at = row.find(name);
        if (row.rfind("series\t", 0) == 0 && at != std::string::npos &&
            row.find("\ttemperature (°C)\t") != std::string::npos) {
            return std::stoi(row.substr(at + name.size()));
        }
    }
    return -1;
}

TEST(BedSeriesTest, TheBatteryZoneIsTheOneTheLibraryFinds) {
    using Zones = std::vector<std::pair<int, std::string>>;  // number, type file
    const std::vector<Zones> cases = {
        {{0, "battery\n"}},
        {{0, "cpu\n"}, {1, "Battery\n"}},
        {{0, "cpu\n"}, {4, "BATTERY"}, {5, "battery\n"}},
        {{2, "battery\n\n"}, {3, " battery\n"}, {6, "batteryx\n"}, {7, "battery \n"}},
        {{1, std::string("battery\0junk\n", 13)}},
        {{0, "batter\n"}, {31, "battery\n"}},
        {{32, "battery\n"}},
        {{0, "cpu\n"}, {1, "b\xc3\xa4ttery\n"}},
        {},
    };
    for (const Zones &zones : cases) {
        Testbed bed;
        if (!bed.ok()) {
            GTEST_SKIP() << bed.why();
        }
        bed::Description description;
        std::string listed;
        for (const auto &[number, type] : zones) {
            bed.AddZone(number, type, "30000\n");
            description.devices.push_back(ZoneDevice(number, type, "30000\n"));
            listed += std::to_string(number) + "=" + type + " ";
        }
        EXPECT_EQ(DrawnZone(bed::SeriesTable(description, bed::Timeline())),
                  BmsTzGetNo(false, "battery"))
            << listed;
    }
}

}  // namespace
}  // namespace bms::test

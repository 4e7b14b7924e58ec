// bmsctl on the emulated device paths: the power supplies, the thermal zones and the whole
// report, as plain text and as JSON read back by a strict reader.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmsctl.h"
#include "support/child.h"
#include "support/files.h"
#include "support/json.h"
#include "support/spawn.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A phone's battery as its fuel gauge driver describes it, with the uevent no view shows.
const Attributes kBattery = {
    {"type", "Battery\n"},
    {"status", "Discharging\n"},
    {"health", "Good\n"},
    {"present", "1\n"},
    {"capacity", "87\n"},
    {"voltage_now", "3987000\n"},
    {"current_now", "-512000\n"},
    {"temp", "287\n"},
    {"charge_counter", "2650000\n"},
    {"cycle_count", "112\n"},
    {"charge_full", "3050000\n"},
    {"charge_full_design", "3300000\n"},
    {"technology", "Li-ion\n"},
    {"uevent", "POWER_SUPPLY_NAME=battery\n"},
};

// With online at 1 this supply is what fills "chargers online" in the summaries. It has no
// current_max or voltage_max, so those members of its JSON entry are null.
const Attributes kUsb = {
    {"type", "USB\n"},
    {"online", "1\n"},
    {"voltage_now", "5000000\n"},
    {"current_now", "1500000\n"},
};

// The summary of kBattery beside kUsb.
const char kSummaryText[] =
    "== system battery\n"
    "name: battery\n"
    "state of charge: 87 % (capacity)\n"
    "capacity level: ?\n"
    "status: Discharging\n"
    "health: Good\n"
    "present: yes\n"
    "technology: Li-ion\n"
    "voltage: 3.987 V\n"
    "current now: -512 mA\n"
    "current average: ?\n"
    "temperature: 28.7 °C\n"
    "charge counter: 2650 mAh\n"
    "cycle count: 112\n"
    "full capacity: 92.4 % of design (charge_full/charge_full_design)\n"
    "time to full: ?\n"
    "chargers online: usb (USB)\n"
    "peripherals: none\n"
    "== power supplies\n";

const char kSummaryJson[] =
    "\"system_battery\":{\"name\":\"battery\",\"state_of_charge\":87,"
    "\"state_of_charge_source\":\"capacity\",\"capacity_level\":null,\"status\":\"Discharging\","
    "\"health\":\"Good\",\"present\":true,\"technology\":\"Li-ion\",\"voltage_v\":3.987,"
    "\"current_now_ma\":-512,\"current_avg_ma\":null,\"temp_c\":28.7,\"charge_counter_mah\":2650,"
    "\"cycle_count\":112,\"full_capacity_percent\":92.4,"
    "\"full_capacity_percent_source\":\"charge_full/charge_full_design\",\"time_to_full_s\":null},"
    "\"chargers_online\":[{\"name\":\"usb\",\"type\":\"USB\",\"current_max_ma\":null,"
    "\"voltage_max_v\":null}],\"peripherals\":[],";

// The ABI's attributes in its table's order, whatever the directory's.
const char kBatteryText[] =
    "battery\n"
    "  type: Battery\n"
    "  status: Discharging\n"
    "  health: Good\n"
    "  present: 1\n"
    "  technology: Li-ion\n"
    "  capacity: 87 %\n"
    "  voltage_now: 3987000 µV\n"
    "  current_now: -512000 µA\n"
    "  temp: 287 tenths of a °C\n"
    "  charge_counter: 2650000 µAh\n"
    "  charge_full: 3050000 µAh\n"
    "  charge_full_design: 3300000 µAh\n"
    "  cycle_count: 112\n";

// The value of online has no unit, while the voltage and current carry theirs. This block follows
// kBatteryText with no blank line between.
const char kUsbText[] =
    "usb\n"
    "  type: USB\n"
    "  online: 1\n"
    "  voltage_now: 5000000 µV\n"
    "  current_now: 1500000 µA\n";

// The same raw numbers as the plain blocks, unscaled and without units, and again with no uevent.
// It closes the array but not the object around it, so the tests append the last brace and
// newline.
const char kSuppliesJson[] =
    "[{\"name\":\"battery\",\"type\":\"Battery\",\"status\":\"Discharging\",\"health\":\"Good\","
    "\"present\":1,\"technology\":\"Li-ion\",\"capacity\":87,\"voltage_now\":3987000,"
    "\"current_now\":-512000,\"temp\":287,\"charge_counter\":2650000,\"charge_full\":3050000,"
    "\"charge_full_design\":3300000,\"cycle_count\":112},"
    "{\"name\":\"usb\",\"type\":\"USB\",\"online\":1,\"voltage_now\":5000000,"
    "\"current_now\":1500000}]";

// Runs bmsctl as a separate program against the device tree that BedTest's bed_ emulates. A test
// first fills the bed with zones and supplies, then calls Bmsctl and compares the exit status, the
// output and the error text. The bed can be extended between two runs in one test, since each run
// starts a new process.
class BmsctlDeviceTest : public BedTest {
  protected:
    ProgramRun Bmsctl(const std::vector<std::string> &args) {
        return RunBmsctl(args, scratch_.path(), {"BMS_PROPERTY_FILE=" + store_});
    }

    // The document `text` holds, which must be exactly one JSON value and a newline.
    static Json Parse(const std::string &text) {
        // The checks are EXPECTs because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns a Json. After a failed parse the caller
        // therefore goes on with whatever ParseJson left in json.
        Json json;
        std::string error;
        // The test for empty comes first because back() on an empty string is undefined.
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error << " in " << text;
        return json;
    }

    // What `out` holds after its first `heading`; "<no heading>" when it has none.
    static std::string After(const std::string &out, const std::string &heading) {
        const size_t at = out.find(heading);
        // The marker lets a comparison fail with a readable difference when the heading is absent,
        // where substr on npos would throw or cut at a wrong place.
        return at == std::string::npos ? "<no heading>" : out.substr(at + heading.size());
    }

    // Must stay declared before store_: members are initialised in the order of their declaration,
    // and store_ calls scratch_.Join.
    TempDir scratch_;
    const std::string store_ = scratch_.Join("build.prop");
};

TEST_F(BmsctlDeviceTest, BatteryShowsEachSupplyInTheKernelsUnits) {
    // Added out of order: the report is by name.
    bed_.AddSupply("usb", kUsb);
    bed_.AddSupply("battery", kBattery);
    const ProgramRun run = Bmsctl({"battery"});
    EXPECT_EQ(run.status, 0) << run.err;
    // kSummaryText already ends with the "== power supplies" heading, so the supply blocks follow
    // directly. The std::string around it is needed because two character arrays cannot be joined
    // with +.
    EXPECT_EQ(run.out, std::string(kSummaryText) + kBatteryText + kUsbText);
    EXPECT_EQ(run.err, "");
}

TEST_F(BmsctlDeviceTest, BatteryAsJsonHasNumbersAsNumbers) {
    bed_.AddSupply("usb", kUsb);
    bed_.AddSupply("battery", kBattery);
    const ProgramRun run = Bmsctl({"battery", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              std::string("{") + kSummaryJson + "\"power_supplies\":" + kSuppliesJson + "}\n");
    const Json json = Parse(run.out);
    const Json *supplies = json.Find("power_supplies");
    ASSERT_NE(supplies, nullptr);
    ASSERT_EQ(supplies->items.size(), 2u);
    const Json &battery = supplies->items[0];
    EXPECT_EQ(battery.Find("capacity")->kind, Json::Kind::kNumber);
    // Json keeps a number as the characters it was written with, so this compares the spelling,
    // sign included, and not a rounded value.
    EXPECT_EQ(battery.Find("current_now")->number, "-512000");
    EXPECT_EQ(battery.Find("status")->kind, Json::Kind::kString);
    EXPECT_EQ(battery.Find("technology")->text, "Li-ion");
    // The driver does offer uevent in kBattery; a null pointer here shows it was left out of the
    // report.
    EXPECT_EQ(battery.Find("uevent"), nullptr);
}

// A driver's text where a number belongs is shown as it is, without a unit; in JSON a string.
// A supply with nothing of the table still has its name; what is not a directory is not one.
TEST_F(BmsctlDeviceTest, WhatADriverGivesIsShownAsItIs) {
    // The type has no final newline and shows the same as one that has it. The temp holds nothing
    // but a newline, so its value is the empty text: the plain row ends after the colon and the
    // space, and the JSON has "".
    bed_.AddSupply("bms", {{"type", "Battery"}, {"capacity", "unknown\n"}, {"temp", "\n"}});
    bed_.AddSupply("dc", {{"manufacturer", "none\n"}});
    WriteFile("/sys/class/power_supply/stray", "not a supply");
    ProgramRun run = Bmsctl({"battery"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(After(run.out, "== power supplies\n"),
              "bms\n"
              "  type: Battery\n"
              "  capacity: unknown\n"
              "  temp: \n"
              "dc\n"
              "  manufacturer: none\n");
    run = Bmsctl({"battery", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    // power_supplies is the report's last member, so what follows its key runs to the closing
    // brace and newline of the whole document.
    EXPECT_EQ(After(run.out, "\"power_supplies\":"),
              "[{\"name\":\"bms\",\"type\":\"Battery\",\"capacity\":\"unknown\",\"temp\":\"\"},"
              "{\"name\":\"dc\",\"manufacturer\":\"none\"}]}\n");
    // Called for its own checks; the value is not needed.
    Parse(run.out);
}

// An attribute that exists but cannot be read is shown as such, with the reason, and fails the
// command, with the library's line; the rest is reported. The device's links and groups of
// attributes are no attributes, and are left out without a word.
TEST_F(BmsctlDeviceTest, AnUnreadableAttributeIsShownWithTheReasonAndFails) {
    bed_.AddSupply("battery", {{"type", "Battery\n"}, {"capacity", "50\n"}});
    // Mode 0 does not stop a process that may override file permissions, such as root, which is
    // why the runs below happen in a child that has given that right up.
    ASSERT_EQ(chmod(SupplyPath("battery", "capacity").c_str(), 0), 0);
    ASSERT_EQ(mkdir(SupplyPath("battery", "power").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../..", SupplyPath("battery", "device").c_str()), 0);
    const std::string capacity = SupplyDevicePath("battery", "capacity");
    // The drop is made in a child so that the test process keeps its own rights for the remaining
    // tests. The strings come back as rows split at newlines: the five returned below arrive as
    // seven, since the plain report alone spans three lines.
    const std::vector<std::string> rows = RowsFromChild([&] {
        if (!DropFileReadOverride()) {
            return std::vector<std::string>{"skip"};
        }
        const ProgramRun text = Bmsctl({"battery"});
        const ProgramRun json = Bmsctl({"battery", "--json"});
        // A row a line, without the last line's newline.
        const auto lines = [](std::string out) { return out.substr(0, out.size() - 1); };
        // The error text is compared here because the expected line contains the pid of the run,
        // which is known only in the child. A match becomes a fixed phrase; otherwise the real
        // text is sent back and shows up in the failure.
        return std::vector<std::string>{
            std::to_string(text.status), lines(After(text.out, "== power supplies\n")),
            text.err == BriefLine(text.pid, 'E', "bms_file", "file " + capacity + " open failed\n")
                ? "the library's line"
                : text.err,
            std::to_string(json.status), lines(After(json.out, "\"power_supplies\":"))};
    });
    // GTEST_SKIP has to run in the test body, so the child reports with a row that it could not
    // drop the right.
    if (rows == std::vector<std::string>{"skip"}) {
        GTEST_SKIP() << "the process may not give up reading every file";
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1", "battery", "  type: Battery",
                        "  capacity: (unreadable: Permission denied)", "the library's line", "1",
                        "[{\"name\":\"battery\",\"type\":\"Battery\","
                        "\"capacity\":{\"unreadable\":\"Permission denied\"}}]}"}));
}

TEST_F(BmsctlDeviceTest, NoSupplyAtAllIsAFailureWithALine) {
    for (const bool json : {false, true}) {
        const ProgramRun run = Bmsctl(json ? std::vector<std::string>{"battery", "--json"}
                                           : std::vector<std::string>{"battery"});
        EXPECT_EQ(run.status, 1);
        // Without a supply the report keeps its shape: system_battery is null and the lists are
        // empty arrays, while the plain text puts "none" or "(none)" in their place. The failure
        // line on stderr is the same for both forms.
        EXPECT_EQ(run.out, json ? "{\"system_battery\":null,\"chargers_online\":[],"
                                  "\"peripherals\":[],\"power_supplies\":[]}\n"
                                : "== system battery\nno system battery\nchargers online: none\n"
                                  "peripherals: none\n== power supplies\n(none)\n");
        EXPECT_EQ(run.err, "bmsctl: battery: no power supply under /sys/class/power_supply\n");
    }
}

TEST_F(BmsctlDeviceTest, StatusReportsModesZonesTheBatteryZoneAndTheSupplies) {
    // These two properties account for the two modes reported as yes, charger mode and root mode;
    // the others come out as no.
    WriteFile(store_, "ro.bootmode=charger\nro.debuggable=1\n");
    bed_.AddZone(0, "cpu\n", "41000\n");
    // The gap between zones 0 and 3 is deliberate input: the search for the battery zone tries 1
    // and 2 on its way, and the library logs a line for both.
    bed_.AddZone(3, "battery\n", "31400\n");
    bed_.AddSupply("usb", kUsb);
    bed_.AddSupply("battery", kBattery);
    ProgramRun run = Bmsctl({"status"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The zone table prints the raw reading, 31400, while the battery section prints the same
    // reading in degrees, 31.400.
    EXPECT_EQ(run.out, std::string("== modes\n"
                                   "normal mode: no\n"
                                   "factory mode: no\n"
                                   "charger mode: yes\n"
                                   "recovery mode: no\n"
                                   "root mode: yes\n"
                                   "commercial version: no\n"
                                   "demo version: no\n"
                                   "device unlocked: no\n"
                                   "== thermal zones\n"
                                   "0\tcpu\t41000\n"
                                   "3\tbattery\t31400\n"
                                   "== battery\n"
                                   "zone 3, 31.400 degrees C\n") +
                           kSummaryText + kBatteryText + kUsbText);
    // The library's own lines: the mode queries' reads, the battery zone's search past the
    // numbers that do not exist. bmsctl adds none.
    EXPECT_EQ(
        run.err,
        BriefLine(run.pid, 'I', "bms_property", "get property ro.bootmode=charger len=64\n") +
            BriefLine(run.pid, 'I', "bms_property", "get property ro.debuggable=1 len=64\n") +
            BriefLine(run.pid, 'E', "bms_file", "file " + ZonePath(1, "type") + " is invalid\n") +
            BriefLine(run.pid, 'E', "bms_file", "file " + ZonePath(2, "type") + " is invalid\n") +
            BriefLine(run.pid, 'I', "bms_tz", "find tz type battery in tzn 3\n"));

    run = Bmsctl({"status", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              std::string("{\"modes\":{\"normal_mode\":false,\"factory_mode\":false,"
                          "\"charger_mode\":true,\"recovery_mode\":false,\"root_mode\":true,"
                          "\"commercial_version\":false,\"demo_version\":false,"
                          "\"device_unlocked\":false},"
                          "\"thermal_zones\":[{\"zone\":0,\"type\":\"cpu\",\"temp\":41000},"
                          "{\"zone\":3,\"type\":\"battery\",\"temp\":31400}],"
                          "\"battery_zone\":{\"zone\":3,\"temp\":31400},") +
                  kSummaryJson + "\"power_supplies\":" + kSuppliesJson + "}\n");
    const Json json = Parse(run.out);
    const std::vector<std::string> members = {"modes",          "thermal_zones",   "battery_zone",
                                              "system_battery", "chargers_online", "peripherals",
                                              "power_supplies"};
    // Fatal, because the loop below indexes json.members by the length of the expected list and
    // would run past the end of a shorter one.
    ASSERT_EQ(json.members.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(json.members[i].first, members[i]);
    }
    EXPECT_TRUE(json.Find("modes")->Find("charger_mode")->boolean);
    EXPECT_EQ(json.Find("battery_zone")->Find("temp")->number, "31400");
}

// Without a battery zone the report is whole all the same; the command fails, and says why.
TEST_F(BmsctlDeviceTest, StatusWithoutABatteryZoneFails) {
    bed_.AddZone(0, "cpu\n", "41000\n");
    ProgramRun run = Bmsctl({"status", "--json"});
    EXPECT_EQ(run.status, 1);
    const Json json = Parse(run.out);
    // A member that is absent and a member that is null are different results: Find gives a null
    // pointer for the first, and the next line wants the second.
    ASSERT_NE(json.Find("battery_zone"), nullptr);
    EXPECT_EQ(json.Find("battery_zone")->kind, Json::Kind::kNull);
    EXPECT_EQ(json.Find("power_supplies")->items.size(), 0u);
    EXPECT_EQ(json.Find("thermal_zones")->items.size(), 1u);
    // Searched for rather than compared whole, so that lines the library logs during the search do
    // not matter here.
    EXPECT_NE(run.err.find("bmsctl: status: no thermal zone of type battery\n"), std::string::npos)
        << run.err;

    run = Bmsctl({"status"});
    EXPECT_EQ(run.status, 1);
    // The next heading is part of the expected text, which proves that the report goes on after
    // the missing zone.
    EXPECT_NE(run.out.find("== battery\nno thermal zone of type battery\n== system battery\n"),
              std::string::npos)
        << run.out;
}

// UTF-8 encodes no surrogate (U+D800 to U+DFFF, ED A0..BF ..): those bytes are no character, and
// each comes out as U+FFFD, while their neighbours U+D7FF and U+E000 come out as they are.
TEST_F(BmsctlDeviceTest, JsonWritesEachByteOfAnEncodedSurrogateAsAReplacement) {
    struct Case {
        const char *type;
        const char *json;
    };
    // In order: U+D7FF, the last character before the surrogates; U+D800, the first surrogate;
    // U+DFFF, the last one, between two letters that must survive; and U+E000, the first character
    // after them. A three-byte surrogate yields three replacements, written as the six-character
    // escape.
    const Case cases[] = {
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"a\xed\xbf\xbfz", "a\\ufffd\\ufffd\\ufffdz"},
        {"\xee\x80\x80", "\xee\x80\x80"},
    };
    int zone = 0;
    for (const Case &c : cases) {
        bed_.AddZone(zone++, std::string(c.type) + "\n", "1\n");
    }
    const ProgramRun run = Bmsctl({"tzlist", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = "{\"thermal_zones\":[";
    // zone now equals the number of cases, and zone i was given the type of cases[i], so one index
    // serves for both.
    for (int i = 0; i < zone; ++i) {
        expected += std::string(i > 0 ? "," : "") + "{\"zone\":" + std::to_string(i) +
                    ",\"type\":\"" + cases[i].json + "\",\"temp\":1}";
    }
    EXPECT_EQ(run.out, expected + "]}\n");
}

// A zone's type is the kernel's text: any byte comes out as valid JSON. A temperature that
// cannot be read is null (plain: "?") and fails the command.
TEST_F(BmsctlDeviceTest, TzlistAsJsonTakesAnyTypeAndMarksAnUnreadTemperature) {
    bed_.AddZone(0, "say \"hi\"\\\n", "-500\n");
    bed_.AddZone(1, "caf\xc3\xa9 \xff\x01\n", "1\n");
    bed_.AddZone(5, "battery\n", "30000\n");
    ProgramRun run = Bmsctl({"tzlist", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"thermal_zones\":[{\"zone\":0,\"type\":\"say \\\"hi\\\"\\\\\",\"temp\":-500},"
              "{\"zone\":1,\"type\":\"caf\xc3\xa9 \\ufffd\\u0001\",\"temp\":1},"
              "{\"zone\":5,\"type\":\"battery\",\"temp\":30000}]}\n");
    const Json json = Parse(run.out);
    EXPECT_EQ(json.Find("thermal_zones")->items[1].Find("type")->text,
              "caf\xc3\xa9 \xef\xbf\xbd\x01");

    bed_.AddZone(7, "gpu\n", "");
    // The zone is added with both files and then loses its temp, leaving a type that can be listed
    // and a temperature that cannot be read.
    ASSERT_EQ(unlink(ZonePath(7, "temp").c_str()), 0);
    run = Bmsctl({"tzlist", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("{\"zone\":7,\"type\":\"gpu\",\"temp\":null}"), std::string::npos)
        << run.out;
    Parse(run.out);
    EXPECT_EQ(run.err,
              BriefLine(run.pid, 'E', "bms_file", "file " + ZonePath(7, "temp") + " is invalid\n"));
    run = Bmsctl({"tzlist"});
    EXPECT_EQ(run.status, 1);
    // The leading newline ties the match to the start of a row, so the 7 must be the whole zone
    // number.
    EXPECT_NE(run.out.find("\n7\tgpu\t?\n"), std::string::npos) << run.out;
}

TEST_F(BmsctlDeviceTest, TzlistAndTznoSayWhatTheyDidNotFind) {
    ProgramRun run = Bmsctl({"tzlist", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"thermal_zones\":[]}\n");
    EXPECT_EQ(run.err, "bmsctl: tzlist: no thermal zone under /sys/devices/virtual/thermal\n");

    // Fills every number tzno searches, 0 to 31. With no gaps the library has no missing type file
    // to log, so stderr can be compared with bmsctl's single line.
    for (int zone = 0; zone < 32; ++zone) {
        bed_.AddZone(zone, "cpu" + std::to_string(zone) + "\n", "40000\n");
    }
    run = Bmsctl({"tzno", "gpu"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "bmsctl: tzno: no thermal zone 0 to 31 has type gpu\n");
}

}  // namespace
}  // namespace bms::test

// bmsctl battery and status on supplies built as the kernel makes them: batteries that count
// energy, charge or only a level, several batteries and a peripheral's, chargers of each type,
// and the values drivers really write.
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

using Attributes = std::vector<std::pair<std::string, std::string>>;

class BmsctlSuppliesTest : public BedTest {
  protected:
    ProgramRun Bmsctl(const std::vector<std::string> &args) {
        return RunBmsctl(args, scratch_.path(), {"BMS_PROPERTY_FILE=" + scratch_.Join("p")});
    }

    // battery --json, read back; the document must be one valid JSON value.
    Json BatteryJson() {
        const ProgramRun run = Bmsctl({"battery", "--json"});
        Json json;
        std::string error;
        EXPECT_TRUE(ParseJson(run.out, &json, &error)) << error << " in " << run.out;
        return json;
    }

    // The line of the text view that starts with `label` and ": ", without its newline.
    static std::string Line(const std::string &out, const std::string &label) {
        const size_t at = out.find("\n" + label + ": ");
        return at == std::string::npos ? "<no " + label + ">"
                                       : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }

    TempDir scratch_;
};

// The state of charge comes from the driver's capacity when it gives one, or else from what it
// counts, energy before charge; the full capacity against design, from the same counts.
TEST_F(BmsctlSuppliesTest, TheStateOfChargeSaysWhereItComesFrom) {
    struct Case {
        Attributes battery;
        std::string charge;  // the text view's line
        std::string full;
        std::string level;
        std::string json_charge;  // as the document writes the number, "" for null
        std::string json_source;
    };
    const std::vector<Case> cases = {
        {{{"energy_now", "30000000\n"},
          {"energy_full", "45000000\n"},
          {"energy_full_design", "50000000\n"}},
         "state of charge: 66.7 % (energy_now/energy_full)",
         "full capacity: 90.0 % of design (energy_full/energy_full_design)",
         "capacity level: ?",
         "66.7",
         "energy_now/energy_full"},
        {{{"charge_now", "1500000\n"},
          {"charge_full", "3000000\n"},
          {"charge_full_design", "3100000\n"}},
         "state of charge: 50.0 % (charge_now/charge_full)",
         "full capacity: 96.8 % of design (charge_full/charge_full_design)",
         "capacity level: ?",
         "50.0",
         "charge_now/charge_full"},
        {{{"capacity", "42\n"}, {"energy_now", "1\n"}, {"energy_full", "4\n"}},
         "state of charge: 42 % (capacity)",
         "full capacity: ?",
         "capacity level: ?",
         "42",
         "capacity"},
        {{{"capacity_level", "Normal\n"}},
         "state of charge: ?",
         "full capacity: ?",
         "capacity level: Normal",
         "",
         ""},
        // Both counts: energy for the state of charge, charge for the full capacity.
        {{{"charge_now", "1000000\n"},
          {"charge_full", "4000000\n"},
          {"charge_full_design", "5000000\n"},
          {"energy_now", "30000000\n"},
          {"energy_full", "45000000\n"},
          {"energy_full_design", "50000000\n"}},
         "state of charge: 66.7 % (energy_now/energy_full)",
         "full capacity: 80.0 % of design (charge_full/charge_full_design)",
         "capacity level: ?",
         "66.7",
         "energy_now/energy_full"},
        // What is not a number, or a full count of nothing, is passed over.
        {{{"capacity", "unknown\n"},
          {"energy_now", "5\n"},
          {"energy_full", "0\n"},
          {"charge_now", "1\n"},
          {"charge_full", "4\n"}},
         "state of charge: 25.0 % (charge_now/charge_full)",
         "full capacity: ?",
         "capacity level: ?",
         "25.0",
         "charge_now/charge_full"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::string name = "BAT" + std::to_string(i);
        Attributes battery = {{"type", "Battery\n"}};
        battery.insert(battery.end(), c.battery.begin(), c.battery.end());
        bed_.AddSupply(name, battery);
        const ProgramRun run = Bmsctl({"battery"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Line(run.out, "name"), "name: " + name);
        EXPECT_EQ(Line(run.out, "state of charge"), c.charge) << name;
        EXPECT_EQ(Line(run.out, "full capacity"), c.full) << name;
        EXPECT_EQ(Line(run.out, "capacity level"), c.level) << name;
        const Json json = BatteryJson();
        const Json *summary = json.Find("system_battery");
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->Find("name")->text, name);
        const Json *charge = summary->Find("state_of_charge");
        const Json *source = summary->Find("state_of_charge_source");
        EXPECT_EQ(charge->kind, c.json_charge.empty() ? Json::Kind::kNull : Json::Kind::kNumber);
        EXPECT_EQ(charge->number, c.json_charge) << name;
        EXPECT_EQ(source->text, c.json_source) << name;
        // The next case's battery must come first by name to be the one summarised.
        ASSERT_EQ(unlink(("/sys/class/power_supply/" + name).c_str()), 0);
    }
}

// A supply is an entry of the class that is a directory, as the kernel's links to the devices
// are: an entry that leads nowhere, or to a file, or is a file, is none, and says nothing.
TEST_F(BmsctlSuppliesTest, OnlyTheClassEntriesThatAreDirectoriesAreSupplies) {
    bed_.AddZone(0, "battery\n", "30000\n");
    bed_.AddSupply("battery", {{"type", "Battery\n"}, {"capacity", "64\n"}});
    const std::string supplies = "/sys/class/power_supply/";
    ASSERT_EQ(symlink("../../devices/platform/bms-test-bed/power_supply/gone",
                      (supplies + "stray-gone").c_str()),
              0);
    ASSERT_EQ(symlink("battery/capacity", (supplies + "stray-file-link").c_str()), 0);
    WriteFile(supplies + "stray-file", "Battery\n");
    for (const char *view : {"battery", "status"}) {
        const ProgramRun run = Bmsctl({view});
        EXPECT_EQ(run.status, 0) << view << run.err;
        EXPECT_EQ(Line(run.out, "name"), "name: battery") << view;
        EXPECT_EQ((run.out + run.err).find("stray"), std::string::npos)
            << view << run.out << run.err;
    }
    const Json json = BatteryJson();
    ASSERT_EQ(json.Find("power_supplies")->items.size(), 1u);
    EXPECT_EQ(json.Find("power_supplies")->items[0].Find("name")->text, "battery");
}

// The system battery is the first battery, by name, that is not a peripheral's; the
// peripherals are named beside it, their batteries shown whole among the supplies.
TEST_F(BmsctlSuppliesTest, TheSystemBatteryIsTheFirstBatteryThatIsNotAPeripherals) {
    bed_.AddSupply("a-stylus", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "9\n"}});
    bed_.AddSupply("bat1", {{"type", "Battery\n"}, {"capacity", "70\n"}});
    bed_.AddSupply("bat0", {{"type", "Battery\n"}, {"scope", "System\n"}, {"capacity", "80\n"}});
    bed_.AddSupply("hid-mouse", {{"type", "Battery\n"}, {"scope", "Device\n"}});
    ProgramRun run = Bmsctl({"battery"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Line(run.out, "name"), "name: bat0");
    EXPECT_EQ(Line(run.out, "state of charge"), "state of charge: 80 % (capacity)");
    EXPECT_EQ(Line(run.out, "peripherals"), "peripherals: a-stylus, hid-mouse");
    EXPECT_NE(run.out.find("\na-stylus\n  type: Battery\n  scope: Device\n  capacity: 9 %\n"),
              std::string::npos)
        << run.out;
    Json json = BatteryJson();
    EXPECT_EQ(json.Find("system_battery")->Find("name")->text, "bat0");
    ASSERT_EQ(json.Find("peripherals")->items.size(), 2u);
    EXPECT_EQ(json.Find("peripherals")->items[1].text, "hid-mouse");
    EXPECT_EQ(json.Find("power_supplies")->items.size(), 4u);

    // Peripherals only: no system battery, the peripherals all the same.
    ASSERT_EQ(unlink("/sys/class/power_supply/bat0"), 0);
    ASSERT_EQ(unlink("/sys/class/power_supply/bat1"), 0);
    run = Bmsctl({"status"});
    EXPECT_NE(run.out.find("== system battery\nno system battery\nchargers online: none\n"
                           "peripherals: a-stylus, hid-mouse\n== power supplies\n"),
              std::string::npos)
        << run.out;
    json = BatteryJson();
    EXPECT_EQ(json.Find("system_battery")->kind, Json::Kind::kNull);
    EXPECT_EQ(json.Find("peripherals")->items.size(), 2u);
}

// A charger counts when it is online and no peripheral's, whatever its type, with its most
// current and voltage where the driver gives them.
TEST_F(BmsctlSuppliesTest, ChargersOnlineWithTheirLimits) {
    bed_.AddSupply("ac", {{"type", "Mains\n"},
                          {"online", "1\n"},
                          {"current_max", "2000000\n"},
                          {"voltage_max", "12000000\n"}});
    bed_.AddSupply("usb", {{"type", "USB\n"},
                           {"online", "1\n"},
                           {"current_max", "500000\n"},
                           {"voltage_max", "5000000\n"},
                           {"usb_type", "[SDP] DCP CDP\n"}});
    bed_.AddSupply("wireless", {{"type", "Wireless\n"}, {"online", "0\n"}, {"current_max", "1\n"}});
    bed_.AddSupply("pd", {{"type", "USB_PD\n"}, {"online", "2\n"}, {"voltage_max", "9000500\n"}});
    bed_.AddSupply("pen-dock", {{"type", "USB\n"}, {"scope", "Device\n"}, {"online", "1\n"}});
    bed_.AddSupply("battery", {{"type", "Battery\n"}, {"online", "1\n"}});
    const ProgramRun run = Bmsctl({"status"});
    EXPECT_EQ(Line(run.out, "chargers online"),
              "chargers online: ac (Mains, max 2000 mA, max 12 V), pd (USB_PD, max 9.0005 V), "
              "usb (USB, max 500 mA, max 5 V)");
    EXPECT_NE(run.out.find("\nusb\n  type: USB\n  usb_type: [SDP] DCP CDP\n  online: 1\n"
                           "  voltage_max: 5000000 µV\n  current_max: 500000 µA\n"),
              std::string::npos)
        << run.out;
    const Json json = BatteryJson();
    const Json *chargers = json.Find("chargers_online");
    ASSERT_NE(chargers, nullptr);
    ASSERT_EQ(chargers->items.size(), 3u);
    const Json &ac = chargers->items[0];
    EXPECT_EQ(ac.Find("name")->text, "ac");
    EXPECT_EQ(ac.Find("type")->text, "Mains");
    EXPECT_EQ(ac.Find("current_max_ma")->number, "2000");
    EXPECT_EQ(ac.Find("voltage_max_v")->number, "12");
    EXPECT_EQ(chargers->items[1].Find("current_max_ma")->kind, Json::Kind::kNull);
    EXPECT_EQ(chargers->items[1].Find("voltage_max_v")->number, "9.0005");
}

// Values lose the white space around them, the kernel's newline included; an inner newline is
// kept. A JSON number is a sign and digits that fit 64 bits, and the ABI's words and names stay
// text; every other attribute follows the ABI's, by name, without a unit.
TEST_F(BmsctlSuppliesTest, ValuesAreTrimmedAndNumbersAreWholeNumbersOnly) {
    struct Case {
        const char *attribute;
        std::string content;
        std::string line;  // the text view's
        std::string json;  // the member's value as written in the document
    };
    const std::string page(4096, 'x');
    const std::vector<Case> cases = {
        {"type", "Battery\n", "type: Battery", "\"Battery\""},
        {"capacity", "  87 \n", "capacity: 87 %", "87"},
        {"voltage_now", "\t3987000\t\n", "voltage_now: 3987000 µV", "3987000"},
        {"current_now", "unknown\n", "current_now: unknown", "\"unknown\""},
        {"power_now", "-\n", "power_now: -", "\"-\""},
        {"temp", "\n", "temp: ", "\"\""},
        {"charge_counter", "99999999999999999999\n", "charge_counter: 99999999999999999999",
         "\"99999999999999999999\""},
        {"charge_now", "-9223372036854775808\n", "charge_now: -9223372036854775808 µAh",
         "-9223372036854775808"},
        {"energy_now", "+5\n", "energy_now: +5 µWh", "5"},
        {"cycle_count", "12 34\n", "cycle_count: 12 34", "\"12 34\""},
        {"internal_resistance", "120000\n", "internal_resistance: 120000 µΩ", "120000"},
        {"time_to_full_now", "1800\n", "time_to_full_now: 1800 s", "1800"},
        {"charge_control_end_threshold", "80\n", "charge_control_end_threshold: 80 %", "80"},
        {"manufacturer", "  ACME  Corp \n", "manufacturer: ACME  Corp", "\"ACME  Corp\""},
        {"model_name", "inner\nnewline\n", "model_name: inner\\nnewline", "\"inner\\nnewline\""},
        {"serial_number", "0012\n", "serial_number: 0012", "\"0012\""},
        {"a_long_value", page + "\n", "a_long_value: " + page, "\"" + page + "\""},
        {"vendor_level", "17\n", "vendor_level: 17", "17"},
        {"vendor_word", " on \n", "vendor_word: on", "\"on\""},
    };
    Attributes battery;
    // Written backwards: the order shown is the view's own.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c) {
        battery.push_back({c->attribute, c->content});
    }
    bed_.AddSupply("battery", battery);
    ProgramRun run = Bmsctl({"battery"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string lines = "battery\n";
    std::string members = "[{\"name\":\"battery\"";
    for (const Case &c : cases) {
        lines += "  " + c.line + "\n";
        members += std::string(",\"") + c.attribute + "\":" + c.json;
    }
    EXPECT_EQ(run.out.substr(run.out.find("== power supplies\n") + 18), lines);
    run = Bmsctl({"battery", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.find("\"power_supplies\":") + 17), members + "}]}\n");
    const Json json = BatteryJson();
    EXPECT_EQ(json.Find("power_supplies")->items[0].Find("model_name")->text, "inner\nnewline");
}

// A value longer than a page can be is shown cut, with its size, and fails the command with a
// line; one of a whole 64 KiB page is shown whole.
TEST_F(BmsctlSuppliesTest, AValueLongerThanAPageIsShownCutWithItsSize) {
    const std::string page(64 * 1024, 'p');
    bed_.AddSupply("battery",
                   {{"type", "Battery\n"}, {"blob", std::string(70000, 'b')}, {"page", page}});
    ProgramRun run = Bmsctl({"battery"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\n  blob: " + std::string(64 * 1024, 'b') +
                           " (cut: the first 65536 of 70000 bytes)\n  page: " + page + "\n"),
              std::string::npos);
    EXPECT_EQ(run.err,
              "bmsctl: battery: /sys/class/power_supply/battery/blob is longer than "
              "65536 bytes: shown cut\n");
    const Json json = BatteryJson();
    const Json *blob = json.Find("power_supplies")->items[0].Find("blob");
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->Find("cut")->text, std::string(64 * 1024, 'b'));
    EXPECT_EQ(blob->Find("size")->number, "70000");
}

}  // namespace
}  // namespace bms::test

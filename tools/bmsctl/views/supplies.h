// The power supplies under /sys/class/power_supply, as status, battery and snapshot see them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "views/json.h"

namespace bmsctl {

struct SupplyAttribute {
    const char *name;  // the sysfs attribute
    const char *unit;  // the kernel's unit, named after a number; "" for none
    bool number;       // a number in the kernel's ABI; false for its words and names
};

// The attributes the kernel's power-supply ABI names, in the order battery shows them, each with
// the ABI's unit. Every other attribute follows by name.
inline constexpr SupplyAttribute kSupplyAttributes[] = {
    {"type", "", false},
    {"scope", "", false},
    {"usb_type", "", false},
    {"status", "", false},
    {"charge_type", "", false},
    {"charge_types", "", false},
    {"charge_behaviour", "", false},
    {"health", "", false},
    {"present", "", true},
    {"online", "", true},
    {"authentic", "", true},
    {"technology", "", false},
    {"capacity", "%", true},
    {"capacity_level", "", false},
    {"capacity_alert_min", "%", true},
    {"capacity_alert_max", "%", true},
    {"capacity_error_margin", "%", true},
    {"voltage_now", "µV", true},
    {"voltage_avg", "µV", true},
    {"voltage_ocv", "µV", true},
    {"voltage_boot", "µV", true},
    {"voltage_min", "µV", true},
    {"voltage_max", "µV", true},
    {"voltage_min_design", "µV", true},
    {"voltage_max_design", "µV", true},
    {"current_now", "µA", true},
    {"current_avg", "µA", true},
    {"current_boot", "µA", true},
    {"current_max", "µA", true},
    {"power_now", "µW", true},
    {"power_avg", "µW", true},
    {"temp", "tenths of a °C", true},
    {"temp_min", "tenths of a °C", true},
    {"temp_max", "tenths of a °C", true},
    {"temp_alert_min", "tenths of a °C", true},
    {"temp_alert_max", "tenths of a °C", true},
    {"temp_ambient", "tenths of a °C", true},
    {"temp_ambient_alert_min", "tenths of a °C", true},
    {"temp_ambient_alert_max", "tenths of a °C", true},
    {"charge_counter", "µAh", true},
    {"charge_now", "µAh", true},
    {"charge_avg", "µAh", true},
    {"charge_full", "µAh", true},
    {"charge_full_design", "µAh", true},
    {"charge_empty", "µAh", true},
    {"charge_empty_design", "µAh", true},
    {"energy_now", "µWh", true},
    {"energy_avg", "µWh", true},
    {"energy_full", "µWh", true},
    {"energy_full_design", "µWh", true},
    {"energy_empty", "µWh", true},
    {"energy_empty_design", "µWh", true},
    {"cycle_count", "", true},
    {"state_of_health", "%", true},
    {"internal_resistance", "µΩ", true},
    {"time_to_empty_now", "s", true},
    {"time_to_empty_avg", "s", true},
    {"time_to_full_now", "s", true},
    {"time_to_full_avg", "s", true},
    {"constant_charge_current", "µA", true},
    {"constant_charge_current_max", "µA", true},
    {"constant_charge_voltage", "µV", true},
    {"constant_charge_voltage_max", "µV", true},
    {"charge_control_limit", "", true},
    {"charge_control_limit_max", "", true},
    {"charge_control_start_threshold", "%", true},
    {"charge_control_end_threshold", "%", true},
    {"input_current_limit", "µA", true},
    {"input_voltage_limit", "µV", true},
    {"input_power_limit", "µW", true},
    {"precharge_current", "µA", true},
    {"charge_term_current", "µA", true},
    {"calibrate", "", true},
    {"manufacturer", "", false},
    {"model_name", "", false},
    {"serial_number", "", false},
    {"manufacture_year", "", true},
    {"manufacture_month", "", true},
    {"manufacture_day", "", true},
};

// The ABI's entry for the attribute `name`; null for one it does not name.
const SupplyAttribute *FindSupplyAttribute(std::string_view name);

struct SupplyValue {
    std::string name;                  // the attribute's file name
    const SupplyAttribute *attribute;  // its entry in the ABI's table; null for another
    bool read;                         // false when it could not be read
    std::string text;                  // read: trimmed of white space on both sides
    std::string why;                   // not read: the reason
    bool cut = false;                  // read: longer than a page can be; text holds its start
    long long size = 0;                // cut: the file's size, 0 when it does not say
};

struct Supply {
    std::string name;
    std::vector<SupplyValue> values;  // in the order of ListSupplyAttributes

    // The value of the attribute `name`, read; null when it is absent or was not read.
    const std::string *Text(std::string_view attribute) const;
    // The same as a whole number in the ABI's unit; false when it is none.
    bool Number(std::string_view attribute, long long *number) const;
};

struct Supplies {
    std::vector<Supply> list;  // sorted by name
    bool complete = true;      // the directory listed and every attribute present read whole
};

// "/sys/class/power_supply"
extern const char kPowerSupplies[];

// The names of the supplies, sorted: the directories the class links to. False, with a line
// under `command`, when the class exists but cannot be listed; a machine without it has none.
bool ListSupplies(const char *command, std::vector<std::string> *names);

// The attribute files directly in a supply's `directory`: links, subdirectories and uevent left
// out; the ABI's attributes first, in its table's order, then the rest by name. False, with
// errno, when the directory cannot be listed.
bool ListSupplyAttributes(const std::string &directory, std::vector<std::string> *names);

// The first supply that is the system battery (bed/rules.h, the chart's rule too), by name;
// null when there is none.
const Supply *FindSystemBattery(const Supplies &supplies);

// `text` as JSON takes a whole number: an optional sign and digits that fit a signed 64-bit
// integer. False for anything else, a larger number included.
bool AsNumber(const std::string &text, long long *number);

// Lines about what could not be listed or read are noted under `command`.
Supplies ReadSupplies(bool debug, const char *command);
// Per supply, its name on a line, then "  attribute: value[ unit]" lines.
void PrintSupplies(const Supplies &supplies);
// [{"name":"battery","type":"Battery","capacity":87,...},...]: numbers as numbers.
void WriteSupplies(JsonWriter *json, const Supplies &supplies);

}  // namespace bmsctl

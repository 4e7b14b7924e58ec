// The power supplies under /sys/class/power_supply, as status, battery and snapshot see them.
#pragma once

#include <string>
#include <vector>

#include "views/json.h"

namespace bmsctl {

struct SupplyAttribute {
    const char *name;  // the sysfs attribute
    const char *unit;  // the kernel's unit, named after a number; "" for none
    bool number;
};

// What battery shows of each supply, in the kernel's own units and in this order.
inline constexpr SupplyAttribute kSupplyAttributes[] = {
    {"type", "", false},
    {"status", "", false},
    {"health", "", false},
    {"present", "", true},
    {"online", "", true},
    {"capacity", "%", true},
    {"voltage_now", "µV", true},
    {"current_now", "µA", true},
    {"temp", "tenths of a °C", true},
    {"charge_counter", "µAh", true},
    {"cycle_count", "", true},
    {"charge_full", "µAh", true},
    {"charge_full_design", "µAh", true},
};

struct SupplyValue {
    const SupplyAttribute *attribute;
    std::string text;  // as read, without the kernel's newline
};

struct Supply {
    std::string name;
    std::vector<SupplyValue> values;  // the attributes present, in the table's order
};

struct Supplies {
    std::vector<Supply> list;  // sorted by name
    bool complete = true;      // the directory listed and every attribute present read
};

// "/sys/class/power_supply"
extern const char kPowerSupplies[];

// The names of the supplies, sorted: the directories the class links to. False, with a line
// under `command`, when the class exists but cannot be listed; a machine without it has none.
bool ListSupplies(const char *command, std::vector<std::string> *names);

// Lines about what could not be listed are noted under `command`.
Supplies ReadSupplies(bool debug, const char *command);
// Per supply, its name on a line, then "  attribute: value[ unit]" lines.
void PrintSupplies(const Supplies &supplies);
// [{"name":"battery","type":"Battery","capacity":87,...},...]: numbers as numbers.
void WriteSupplies(JsonWriter *json, const Supplies &supplies);

}  // namespace bmsctl

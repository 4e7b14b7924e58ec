// The device as the library sees it, in the pieces that status, modes, tzlist and battery share:
// each piece is read once, then printed as plain text or written as JSON.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "json.h"

namespace bmsctl {

// --- The eight mode and edition queries ---

struct ModeAnswer {
    const char *label;  // "normal mode"; as a JSON member, "normal_mode"
    bool yes;
};

std::vector<ModeAnswer> AskModes();
// "label: yes" or "label: no", a line each.
void PrintModes(const std::vector<ModeAnswer> &answers);
// {"normal_mode":false,...}
void WriteModes(JsonWriter *json, const std::vector<ModeAnswer> &answers);

// Holds any property value the platform delivers (its PROPERTY_VALUE_MAX).
constexpr unsigned int kPropertyValueLen = 92;

// The properties the queries read, each once.
extern const char *const kModeProperties[];
extern const size_t kModePropertyCount;

// --- The thermal zones 0 to 31 that exist ---

// The zones the library searches by type.
constexpr int kZones = 32;

// "/sys/devices/virtual/thermal/thermal_zone<number>", and whether it exists (found with stat,
// so that a list is not buried in the library's lines about the numbers that do not).
std::string ZoneDirectory(int number);
bool ZoneExists(int number);

struct Zone {
    int number;
    std::string type;  // without the kernel's newline
    bool has_temp;     // false when the temperature could not be read (the library said why)
    int temp;          // millidegrees Celsius, as the kernel reports it
};

struct Zones {
    std::vector<Zone> list;
    bool complete = true;  // every zone's type and temperature read
};

Zones ReadZones(bool debug);
// "number<TAB>type<TAB>temperature", a line each; "?" for a temperature not read.
void PrintZones(const Zones &zones);
// [{"zone":0,"type":"cpu","temp":41000},...], null for a temperature not read.
void WriteZones(JsonWriter *json, const Zones &zones);

// --- The power supplies under /sys/class/power_supply ---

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

// The summary of the system battery (views/system_battery.h): the kernel's values in the units
// an engineer reads them in, each from the attribute Android's battery service takes it from.
#include "views/system_battery.h"

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "views/attribute.h"

namespace bmsctl {
namespace {

// `value` / 10^scale, exactly, without trailing zeros: (3987000, 6) is "3.987".
std::string Decimal(long long value, int scale) {
    // Negated as an unsigned number, because the smallest long long has no positive counterpart
    // and negating it as signed would overflow.
    const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    // Becomes 10^scale, which fits 64 unsigned bits up to a scale of 19; the callers here use 0,
    // 1, 3 and 6.
    unsigned long long divisor = 1;
    for (int i = 0; i < scale; ++i) {
        divisor *= 10;
    }
    // The sign comes from the value and not from the quotient, which is 0 for small numbers: (-5,
    // 1) has to give "-0.5".
    std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude / divisor);
    if (magnitude % divisor == 0) {
        return text;
    }
    // The remainder has lost its leading zeros and they must be put back: (3050000, 6) leaves
    // 50000, padded to "050000", then cut to "05" for "3.05". The remainder is not zero here, so
    // there is a digit for the search below to find.
    std::string fraction = std::to_string(magnitude % divisor);
    fraction.insert(0, static_cast<size_t>(scale) - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return text + "." + fraction;
}

// part / whole in per cent, to a tenth; false when whole is no positive number.
bool Percent(long long part, long long whole, std::string *text) {
    // Keeps the division from a zero, and lets Ratio go on to its next pair when a driver reports
    // no usable full value.
    if (whole <= 0) {
        return false;
    }
    char percent[64];
    // 41230000 of 50000000 gives "82.5", and a half gives "50.0", as the tenth is kept even when
    // it is zero. The result is not limited to 100: a part larger than the whole shows as more.
    snprintf(percent, sizeof(percent), "%.1f",
             100.0 * static_cast<double>(part) / static_cast<double>(whole));
    *text = percent;
    return true;
}

// One line of the summary, and one member of its JSON object.
struct Field {
    // Decides how WriteField puts the value into JSON; the text view prints value the same way for
    // all three.
    enum class Kind { kNumber, kText, kBool };
    const char *label = "";  // "voltage"
    const char *key = "";    // "voltage_v"
    const char *unit = "";   // after the number in the text view
    Kind kind = Kind::kNumber;
    // When false, the text view shows "?" and JSON null, whatever value holds.
    bool known = false;
    std::string value;   // a number as decimal text, a text, or "yes" / "no"
    std::string source;  // where a derived number comes from: "energy_now/energy_full"
    // Set for a field that can have a source, even while it is unknown, so that its "_source"
    // member is in the JSON either way.
    bool sourced = false;
};

// Keeps the three pointers without copying the text, so they must outlive the field; the callers
// here pass literals.
Field NewField(const char *label, const char *key, const char *unit, Field::Kind kind) {
    Field field;
    field.label = label;
    field.key = key;
    field.unit = unit;
    field.kind = kind;
    return field;
}

// Takes any supply, in spite of the parameter's name: ChargersOnline uses it, and Scaled too, for
// chargers.
Field Text(const Supply &battery, const char *label, const char *key, const char *attribute) {
    Field field = NewField(label, key, "", Field::Kind::kText);
    const std::string *text = battery.Text(attribute);
    field.known = text != nullptr;
    field.value = field.known ? *text : "";
    return field;
}

// The attribute's number in its kernel unit, divided by 10^scale into the field's.
Field Scaled(const Supply &battery, const char *label, const char *key, const char *unit,
             const char *attribute, int scale) {
    Field field = NewField(label, key, unit, Field::Kind::kNumber);
    long long number = 0;
    field.known = battery.Number(attribute, &number);
    // A voltage_now of 3987000 with scale 6 becomes "3.987", and a temp of 253 with scale 1
    // becomes "25.3". Working on whole numbers keeps each digit the kernel gave.
    field.value = field.known ? Decimal(number, scale) : "";
    return field;
}

// The first of the pairs (part, whole) that the battery has, as a percentage.
Field Ratio(const Supply &battery, const char *label, const char *key, const char *unit,
            const std::vector<std::pair<const char *, const char *>> &pairs) {
    Field field = NewField(label, key, unit, Field::Kind::kNumber);
    field.sourced = true;
    // The order of the pairs is the order of preference. A pair counts only when both are whole
    // numbers and the second is positive, so an energy_full of 0 makes the state of charge fall
    // back to charge_now/charge_full. The two halves are not mixed between pairs, whose units
    // differ.
    for (const auto &[part, whole] : pairs) {
        long long numerator = 0;
        long long denominator = 0;
        if (battery.Number(part, &numerator) && battery.Number(whole, &denominator) &&
            Percent(numerator, denominator, &field.value)) {
            field.known = true;
            field.source = std::string(part) + "/" + whole;
            return field;
        }
    }
    // No pair was usable: known is still false and source empty, which the views show as "?" and
    // as two nulls.
    return field;
}

// Builds the fields once for both views, so the order of the list is the order of the text lines
// and of the JSON members. An attribute the battery lacks still gets its field, marked unknown,
// which keeps the set of keys the same for each battery.
std::vector<Field> Summarise(const Supply &battery) {
    // The state of charge: the driver's own, or else worked out from what it counts.
    Field charge = NewField("state of charge", "state_of_charge", "%", Field::Kind::kNumber);
    charge.sourced = true;
    long long capacity = 0;
    if (battery.Number("capacity", &capacity)) {
        charge.known = true;
        // Taken as the driver gives it, with no check that it lies between 0 and 100.
        charge.value = std::to_string(capacity);
        charge.source = "capacity";
    } else {
        // Replaces the whole field, so label, key and unit have to match those given above;
        // otherwise the name would depend on which attributes a driver has.
        charge = Ratio(battery, "state of charge", "state_of_charge", "%",
                       {{"energy_now", "energy_full"}, {"charge_now", "charge_full"}});
    }
    Field present = NewField("present", "present", "", Field::Kind::kBool);
    long long is_present = 0;
    present.known = battery.Number("present", &is_present);
    // Says "no" for a missing attribute too, which does no harm as known is false then and the
    // value is not shown.
    present.value = is_present != 0 ? "yes" : "no";
    return {
        charge,
        Text(battery, "capacity level", "capacity_level", "capacity_level"),
        Text(battery, "status", "status", "status"),
        Text(battery, "health", "health", "health"),
        present,
        Text(battery, "technology", "technology", "technology"),
        Scaled(battery, "voltage", "voltage_v", "V", "voltage_now", 6),
        Scaled(battery, "current now", "current_now_ma", "mA", "current_now", 3),
        Scaled(battery, "current average", "current_avg_ma", "mA", "current_avg", 3),
        Scaled(battery, "temperature", "temp_c", "°C", "temp", 1),
        Scaled(battery, "charge counter", "charge_counter_mah", "mAh", "charge_counter", 3),
        Scaled(battery, "cycle count", "cycle_count", "", "cycle_count", 0),
        Ratio(battery, "full capacity", "full_capacity_percent", "% of design",
              {{"charge_full", "charge_full_design"}, {"energy_full", "energy_full_design"}}),
        Scaled(battery, "time to full", "time_to_full_s", "s", "time_to_full_now", 0),
    };
}

// A charger as the battery service counts one: a supply other than a battery, not a
// peripheral's, that says it is online.
struct Charger {
    // Points into the Supplies that ChargersOnline was given, which must outlive the list of
    // chargers.
    const Supply *supply;
    Field type;
    Field current_max;
    Field voltage_max;
};

std::vector<Charger> ChargersOnline(const Supplies &supplies) {
    std::vector<Charger> chargers;
    for (const Supply &supply : supplies.list) {
        const std::string *type = supply.Text("type");
        const std::string *scope = supply.Text("scope");
        // A supply without a readable online attribute is not counted, and any number but 0 counts
        // as online. A missing type does not exclude a supply: it is listed with "?" as its type.
        long long online = 0;
        if ((type != nullptr && *type == "Battery") || (scope != nullptr && *scope == "Device") ||
            !supply.Number("online", &online) || online == 0) {
            continue;
        }
        chargers.push_back({&supply, Text(supply, "type", "type", "type"),
                            Scaled(supply, "max", "current_max_ma", "mA", "current_max", 3),
                            Scaled(supply, "max", "voltage_max_v", "V", "voltage_max", 6)});
    }
    return chargers;
}

// Goes by the scope alone, so a mouse's battery is listed here while FindSystemBattery and
// ChargersOnline both pass over it.
std::vector<const Supply *> Peripherals(const Supplies &supplies) {
    std::vector<const Supply *> peripherals;
    for (const Supply &supply : supplies.list) {
        const std::string *scope = supply.Text("scope");
        if (scope != nullptr && *scope == "Device") {
            peripherals.push_back(&supply);
        }
    }
    return peripherals;
}

// "3.987 V", "Li-ion", "?" for what the battery does not say.
std::string Shown(const Field &field) {
    if (!field.known) {
        return "?";
    }
    // Put together as value, unit, source: "82.5 % (energy_now/energy_full)".
    std::string text = OnOneLine(field.value);
    if (*field.unit != '\0') {
        text += std::string(" ") + field.unit;
    }
    if (field.sourced) {
        text += " (" + field.source + ")";
    }
    return text;
}

void WriteField(JsonWriter *json, const Field &field) {
    json->Key(field.key);
    if (!field.known) {
        json->Null();
    } else if (field.kind == Field::Kind::kNumber) {
        // The decimal text is handed over as it stands, not turned back into a floating-point
        // number, which could change its last digits.
        json->NumberText(field.value);
    } else if (field.kind == Field::Kind::kBool) {
        // Depends on Summarise writing exactly "yes"; any other text would come out as false.
        json->Bool(field.value == "yes");
    } else {
        json->String(field.value);
    }
    if (field.sourced) {
        // The companion key is written for an unknown field as well, with null, so the members do
        // not vary with the driver.
        json->Key((std::string(field.key) + "_source").c_str());
        if (field.known) {
            json->String(field.source);
        } else {
            json->Null();
        }
    }
}

}  // namespace

// The battery, the chargers and the peripherals are all picked from the same readings, and the
// full list below repeats them, so each number in the summary can be checked against its
// attribute.
void PrintSupplyReport(const Supplies &supplies) {
    puts("== system battery");
    const Supply *battery = FindSystemBattery(supplies);
    if (battery == nullptr) {
        puts("no system battery");
    } else {
        printf("name: %s\n", battery->name.c_str());
        for (const Field &field : Summarise(*battery)) {
            printf("%s: %s\n", field.label, Shown(field).c_str());
        }
    }
    std::string line;
    // Builds entries such as "usb (USB, max 1500 mA, max 5 V)" from a current_max of 1500000 and a
    // voltage_max of 5000000. Both limits are labelled max, and the unit tells which is which.
    for (const Charger &charger : ChargersOnline(supplies)) {
        line += (line.empty() ? "" : ", ") + charger.supply->name + " (" + Shown(charger.type);
        for (const Field *limit : {&charger.current_max, &charger.voltage_max}) {
            // A limit the charger does not give is left out here, where the JSON view writes it as
            // null.
            if (limit->known) {
                line += ", max " + limit->value + " " + limit->unit;
            }
        }
        line += ")";
    }
    printf("chargers online: %s\n", line.empty() ? "none" : line.c_str());
    // The same string is used again for the peripherals; without clearing it they would follow the
    // chargers.
    line.clear();
    for (const Supply *peripheral : Peripherals(supplies)) {
        line += (line.empty() ? "" : ", ") + peripheral->name;
    }
    printf("peripherals: %s\n", line.empty() ? "none" : line.c_str());
    puts("== power supplies");
    // PrintSupplies prints nothing for an empty list, so the heading would stand alone without
    // this line.
    if (supplies.list.empty()) {
        puts("(none)");
    }
    PrintSupplies(supplies);
}

// The caller must have an object open and must close it, as status and battery both do. The keys
// are written in each case, with null for no system battery and empty arrays for no chargers or
// peripherals.
void WriteSupplyReport(JsonWriter *json, const Supplies &supplies) {
    json->Key("system_battery");
    const Supply *battery = FindSystemBattery(supplies);
    if (battery == nullptr) {
        json->Null();
    } else {
        json->BeginObject();
        json->Key("name").String(battery->name);
        for (const Field &field : Summarise(*battery)) {
            WriteField(json, field);
        }
        json->EndObject();
    }
    json->Key("chargers_online");
    json->BeginArray();
    for (const Charger &charger : ChargersOnline(supplies)) {
        json->BeginObject();
        json->Key("name").String(charger.supply->name);
        // Absent attributes give null here, so each charger's object has the same four members.
        WriteField(json, charger.type);
        WriteField(json, charger.current_max);
        WriteField(json, charger.voltage_max);
        json->EndObject();
    }
    json->EndArray();
    json->Key("peripherals");
    json->BeginArray();
    for (const Supply *peripheral : Peripherals(supplies)) {
        json->String(peripheral->name);
    }
    json->EndArray();
    json->Key("power_supplies");
    WriteSupplies(json, supplies);
}

}  // namespace bmsctl

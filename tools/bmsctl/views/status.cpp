// The device as the library sees it, in one report.
#include <stdio.h>

#include <string>

#include <bms/bms.h>

#include "command.h"
#include "views/attribute.h"
#include "views/json.h"
#include "views/modes.h"
#include "views/supplies.h"
#include "views/system_battery.h"
#include "views/zones.h"

namespace bmsctl {
namespace {

// The thermal zone the library finds by type, as a service would look for it.
struct BatteryZone {
    // Negative stands for no zone. FindBatteryZone starts it at -1 and leaves it so when the
    // search is skipped, and the readers below test it with < 0.
    int zone;
    bool has_temp;
    // Holds a reading only while has_temp is true, so check that flag before using it.
    int temp;
    std::string unsearched;  // why the library was not asked: the type it would wait on
};

// One type file that MayOpen refuses ends the whole attempt: the early return keeps zone at -1 and
// has_temp false, and puts path and reason in unsearched. A non-empty unsearched is therefore what
// tells "not searched for" from "searched for and not found".
BatteryZone FindBatteryZone(bool debug, const char *command) {
    BatteryZone battery = {-1, false, 0, ""};
    // The search reads every zone's type up to the battery's, and would wait for ever on one
    // that is a FIFO.
    for (int number = 0; number <= BMS_TZ_ZONE_LAST; ++number) {
        const std::string type = ZoneDirectory(number) + "/type";
        std::string why;
        if (!MayOpen(type, &why)) {
            battery.unsearched = type;
            battery.unsearched += ": " + why;
            Note(command, "the battery zone was not searched for: %s", battery.unsearched.c_str());
            return battery;
        }
    }
    battery.zone = BmsTzGetNo(debug, "battery");
    // The zone >= 0 test has to come first: it keeps ReadTemp from building a path out of a
    // negative number when the search found nothing.
    battery.has_temp = battery.zone >= 0 && ReadTemp(debug, command, battery.zone, &battery.temp);
    return battery;
}

void PrintStatus(const std::vector<ModeAnswer> &modes, const Zones &zones,
                 const BatteryZone &battery, const Supplies &supplies) {
    puts("== modes");
    PrintModes(modes);
    puts("== thermal zones");
    if (zones.list.empty()) {
        puts("(none)");
    }
    PrintZones(zones);
    puts("== battery");
    // unsearched is tested before zone because zone is negative in that case too, and the next
    // branch would report that there is no battery zone when nobody looked.
    if (!battery.unsearched.empty()) {
        printf("not searched for: %s\n", battery.unsearched.c_str());
    } else if (battery.zone < 0) {
        puts("no thermal zone of type battery");
    } else if (!battery.has_temp) {
        printf("zone %d, temperature unreadable\n", battery.zone);
    } else {
        // Millidegrees as degrees; the sign apart, so that -0.5 keeps it.
        const long magnitude = battery.temp < 0 ? -static_cast<long>(battery.temp) : battery.temp;
        // The remainder is padded to three digits, so 36050 prints as 36.050 and not 36.50. For
        // -500 the magnitude is 500, which gives 0 and 500, and the separate sign makes it -0.500.
        printf("zone %d, %s%ld.%03ld degrees C\n", battery.zone, battery.temp < 0 ? "-" : "",
               magnitude / 1000, magnitude % 1000);
    }
    PrintSupplyReport(supplies);
}

// A null battery_zone covers both a search that found nothing and one that was skipped. The reason
// for skipping is not part of the JSON; FindBatteryZone has already passed it to Note.
void WriteStatus(JsonWriter *json, const std::vector<ModeAnswer> &modes, const Zones &zones,
                 const BatteryZone &battery, const Supplies &supplies) {
    json->BeginObject();
    json->Key("modes");
    WriteModes(json, modes);
    json->Key("thermal_zones");
    WriteZones(json, zones);
    json->Key("battery_zone");
    if (battery.zone < 0) {
        json->Null();
    } else {
        json->BeginObject();
        json->Key("zone").Number(battery.zone);
        if (battery.has_temp) {
            json->Key("temp").Number(battery.temp);
        } else {
            json->Key("temp").Null();
        }
        json->EndObject();
    }
    // This call adds its own keys to the object that is open here, so it takes no Key before it
    // and must stay ahead of EndObject.
    WriteSupplyReport(json, supplies);
    json->EndObject();
}

// clang-format off
constexpr Usage kStatusUsage = {
    "status [--json]",
    "report modes, thermal zones, battery zone, system battery and power supplies",
    "Calls:\n"
    "  the calls of modes, tzlist and battery; BmsTzGetNo(\"battery\") and BmsTzGetTemp for the\n"
    "  battery zone (not called when a zone's type is a FIFO, socket or device node, which\n"
    "  the search would wait on)\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"modes\":{...},\"thermal_zones\":[...],\n"
    "          \"battery_zone\":{\"zone\":N,\"temp\":N} or null,\"system_battery\":...,\n"
    "          \"chargers_online\":[...],\"peripherals\":[...],\"power_supplies\":[...]}\n"
    "Exit status:\n"
    "  0 when the battery zone was found and its temperature read, and every zone and supply\n"
    "  attribute present was read whole; 1 otherwise (the rest of the report is printed all\n"
    "  the same); 2 on bad usage\n"};
// clang-format on

Outcome Status(const Call &call) {
    // All the reading is done before Report, so the text and JSON forms draw on the same values
    // and nothing is read halfway through the output.
    const std::vector<ModeAnswer> modes = AskModes();
    const Zones zones = ReadZones(call.debug, call.command);
    const BatteryZone battery = FindBatteryZone(call.debug, call.command);
    const Supplies supplies = ReadSupplies(call.debug, call.command);
    Report(
        call.Has(kJson), [&] { PrintStatus(modes, zones, battery, supplies); },
        [&](JsonWriter *json) { WriteStatus(json, modes, zones, battery, supplies); });
    // A skipped search was already noted by FindBatteryZone, so this line is kept for a search
    // that ran and found nothing.
    if (battery.zone < 0 && battery.unsearched.empty()) {
        Note(call.command, "no thermal zone of type battery");
    }
    // has_temp can be true only when a zone was found, so this one flag covers a skipped search, a
    // missing zone and an unreadable temperature. The answers about modes have no part in the
    // result.
    return FromResult(battery.has_temp && zones.complete && supplies.complete);
}

}  // namespace

const Command kStatus = {"status", &kStatusUsage, {}, 0, kJson, Status};

}  // namespace bmsctl

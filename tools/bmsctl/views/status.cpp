// The device as the library sees it, in one report.
#include <stdio.h>

#include <bms/bms.h>

#include "command.h"
#include "views/json.h"
#include "views/modes.h"
#include "views/supplies.h"
#include "views/zones.h"

namespace bmsctl {
namespace {

// The thermal zone the library finds by type, as a service would look for it.
struct BatteryZone {
    int zone;
    bool has_temp;
    int temp;
};

BatteryZone FindBatteryZone(bool debug) {
    BatteryZone battery = {BmsTzGetNo(debug, "battery"), false, 0};
    battery.has_temp = battery.zone >= 0 && BmsTzGetTemp(debug, battery.zone, &battery.temp);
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
    if (battery.zone < 0) {
        puts("no thermal zone of type battery");
    } else if (!battery.has_temp) {
        printf("zone %d, temperature unreadable\n", battery.zone);
    } else {
        // Millidegrees as degrees; the sign apart, so that -0.5 keeps it.
        const long magnitude = battery.temp < 0 ? -static_cast<long>(battery.temp) : battery.temp;
        printf("zone %d, %s%ld.%03ld degrees C\n", battery.zone, battery.temp < 0 ? "-" : "",
               magnitude / 1000, magnitude % 1000);
    }
    puts("== power supplies");
    if (supplies.list.empty()) {
        puts("(none)");
    }
    PrintSupplies(supplies);
}

void WriteStatus(const std::vector<ModeAnswer> &modes, const Zones &zones,
                 const BatteryZone &battery, const Supplies &supplies) {
    JsonWriter json(stdout);
    json.BeginObject();
    json.Key("modes");
    WriteModes(&json, modes);
    json.Key("thermal_zones");
    WriteZones(&json, zones);
    json.Key("battery_zone");
    if (battery.zone < 0) {
        json.Null();
    } else {
        json.BeginObject();
        json.Key("zone").Number(battery.zone);
        if (battery.has_temp) {
            json.Key("temp").Number(battery.temp);
        } else {
            json.Key("temp").Null();
        }
        json.EndObject();
    }
    json.Key("power_supplies");
    WriteSupplies(&json, supplies);
    json.EndObject();
    json.Finish();
}

constexpr char kStatusUsage[] =
    BMSCTL_USAGE("status [--json]")
    "\n"
    "Report modes, thermal zones, battery zone and power supplies.\n"
    "\n"
    "Calls:\n"
    "  the calls of modes, tzlist and battery; BmsTzGetNo(\"battery\") and BmsTzGetTemp for the\n"
    "  battery zone\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"modes\":{...},\"thermal_zones\":[...],\n"
    "          \"battery_zone\":{\"zone\":N,\"temp\":N} or null,\"power_supplies\":[...]}\n"
    "Exit status:\n"
    "  0 when the battery zone was found and its temperature read; 1 otherwise (the rest of\n"
    "  the report is printed all the same); 2 on bad usage\n";

Outcome Status(const Call &call) {
    const std::vector<ModeAnswer> modes = AskModes();
    const Zones zones = ReadZones(call.debug);
    const BatteryZone battery = FindBatteryZone(call.debug);
    const Supplies supplies = ReadSupplies(call.debug, call.command);
    if (call.Has(kJson)) {
        WriteStatus(modes, zones, battery, supplies);
    } else {
        PrintStatus(modes, zones, battery, supplies);
    }
    if (battery.zone < 0) {
        Note(call.command, "no thermal zone of type battery");
    }
    return FromResult(battery.has_temp);
}

}  // namespace

const Command kStatus = {"status", kStatusUsage, {}, 0, kJson, Status};

}  // namespace bmsctl

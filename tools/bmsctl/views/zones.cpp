// The thermal zones 0 to BMS_TZ_ZONE_LAST that exist, read once for tzlist and status.
#include "views/zones.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include "command.h"

namespace bmsctl {
namespace {

constexpr char kTzListUsage[] =
    BMSCTL_USAGE("tzlist [--json]")
    "\n"
    "List the zones 0 to " BMSCTL_TEXT(BMS_TZ_ZONE_LAST) " that exist: number, type, temperature.\n"
    "\n"
    "Calls:\n"
    "  BmsFileReadStr of each zone's type, BmsTzGetTemp (zones that do not exist are skipped\n"
    "  quietly)\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"thermal_zones\":[{\"zone\":N,\"type\":T,\"temp\":N},...]}\n"
    "Exit status:\n"
    "  0 when a zone exists and every one was read; 1 when none exists or a type or\n"
    "  temperature could not be read; 2 on bad usage\n";

Outcome TzList(const Call &call) {
    const Zones zones = ReadZones(call.debug);
    if (call.Has(kJson)) {
        JsonWriter json(stdout);
        json.BeginObject();
        json.Key("thermal_zones");
        WriteZones(&json, zones);
        json.EndObject();
        json.Finish();
    } else {
        PrintZones(zones);
    }
    if (zones.list.empty()) {
        Note(call.command, "no thermal zone under %s", BMS_TZ_ROOT);
        return Outcome::kFailed;
    }
    return FromResult(zones.complete);
}

}  // namespace

std::string ZoneDirectory(int number) {
    return BMS_TZ_ZONE_PATH + std::to_string(number);
}

bool ZoneExists(int number) {
    struct stat status;
    return stat(ZoneDirectory(number).c_str(), &status) == 0;
}

// The reads themselves go through the library.
Zones ReadZones(bool debug) {
    Zones zones;
    for (int number = 0; number <= BMS_TZ_ZONE_LAST; ++number) {
        if (!ZoneExists(number)) {
            continue;
        }
        const std::string path = ZoneDirectory(number) + "/type";
        char type[BMS_TZ_TYPE_MAX + 1] = {};
        if (!BmsFileReadStr(debug, path.c_str(), type, BMS_TZ_TYPE_MAX)) {
            zones.complete = false;
            continue;
        }
        type[strcspn(type, "\n")] = '\0';
        Zone zone = {number, type, false, 0};
        zone.has_temp = BmsTzGetTemp(debug, number, &zone.temp);
        zones.complete &= zone.has_temp;
        zones.list.push_back(zone);
    }
    return zones;
}

void PrintZones(const Zones &zones) {
    for (const Zone &zone : zones.list) {
        if (zone.has_temp) {
            printf("%d\t%s\t%d\n", zone.number, zone.type.c_str(), zone.temp);
        } else {
            printf("%d\t%s\t?\n", zone.number, zone.type.c_str());
        }
    }
}

void WriteZones(JsonWriter *json, const Zones &zones) {
    json->BeginArray();
    for (const Zone &zone : zones.list) {
        json->BeginObject();
        json->Key("zone").Number(zone.number);
        json->Key("type").String(zone.type);
        if (zone.has_temp) {
            json->Key("temp").Number(zone.temp);
        } else {
            json->Key("temp").Null();
        }
        json->EndObject();
    }
    json->EndArray();
}

const Command kTzList = {"tzlist", kTzListUsage, {}, 0, kJson, TzList};

}  // namespace bmsctl

// The thermal zones 0 to BMS_TZ_ZONE_LAST that exist, read once for tzlist and status.
#include "views/zones.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include "command.h"
#include "views/attribute.h"

namespace bmsctl {
namespace {

// clang-format off
constexpr Usage kTzListUsage = {
    "tzlist [--json]",
    "list the zones 0 to " BMSCTL_TEXT(BMS_TZ_ZONE_LAST) " that exist: number, type, temperature",
    "Calls:\n"
    "  BmsFileReadStr of each zone's type, BmsTzGetTemp (zones that do not exist are skipped\n"
    "  quietly; a FIFO, socket or device node is never opened)\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"thermal_zones\":[{\"zone\":N,\"type\":T,\"temp\":N},...]}\n"
    "Exit status:\n"
    "  0 when a zone exists and every one was read; 1 when none exists or a type or\n"
    "  temperature could not be read; 2 on bad usage\n"};
// clang-format on

// The kernel ends a type with a newline; every other byte is the type's.
std::string WithoutFinalNewline(const std::string &text) {
    // The test for an empty text guards back(), which is undefined on an empty string. Just one
    // newline goes: a type that ends in two keeps the first.
    return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

Outcome TzList(const Call &call) {
    const Zones zones = ReadZones(call.debug, call.command);
    Report(
        call.Has(kJson), [&zones] { PrintZones(zones); },
        [&zones](JsonWriter *json) {
            json->BeginObject();
            json->Key("thermal_zones");
            WriteZones(json, zones);
            json->EndObject();
        });
    // When no zone exists, complete keeps its initial true, so the empty list has to be turned
    // into a failure here and cannot be left to FromResult.
    if (zones.list.empty()) {
        Note(call.command, "no thermal zone under %s", BMS_TZ_ROOT);
        return Outcome::kFailed;
    }
    return FromResult(zones.complete);
}

}  // namespace

// The number follows the prefix directly, and callers append "/type" or "/temp" themselves.
std::string ZoneDirectory(int number) {
    return BMS_TZ_ZONE_PATH + std::to_string(number);
}

// Any failure of stat counts as absence, not just a missing path.
bool ZoneExists(int number) {
    struct stat status;
    return stat(ZoneDirectory(number).c_str(), &status) == 0;
}

// The reads themselves go through the library; a file it must not be given is named instead.
Zones ReadZones(bool debug, const char *command) {
    Zones zones;
    for (int number = 0; number <= BMS_TZ_ZONE_LAST; ++number) {
        // A missing number leaves complete alone, and the loop goes on past it, so zones 0 and 2
        // are both listed when 1 does not exist.
        if (!ZoneExists(number)) {
            continue;
        }
        const std::string path = ZoneDirectory(number) + "/type";
        const AttributeRead type = ReadAttribute(debug, path);
        // Without a type the zone is left out of the list and its temperature is not tried;
        // complete turning false is what remains of it in the result.
        if (type.result != AttributeRead::Result::kText) {
            if (!type.logged) {
                Note(command, "cannot read %s: %s", path.c_str(), type.why.c_str());
            }
            zones.complete = false;
            continue;
        }
        // A cut type is still worth showing, so this zone stays in the list and only complete
        // records the loss.
        if (type.cut) {
            Note(command, "%s is longer than %d bytes: shown cut", path.c_str(), kAttributeBytes);
            zones.complete = false;
        }
        Zone zone = {number, WithoutFinalNewline(type.text), false, 0};
        // A failed temperature also keeps the zone: has_temp is false, and the two writers below
        // then show "?" or null in its place.
        zone.has_temp = ReadTemp(debug, command, number, &zone.temp);
        zones.complete &= zone.has_temp;
        zones.list.push_back(zone);
    }
    return zones;
}

// ReadZones and FindBatteryZone both come through here, so the check ahead of the library call
// holds for both. MayOpen must run first, because the library would open the file itself.
bool ReadTemp(bool debug, const char *command, int number, int *temp) {
    const std::string path = ZoneDirectory(number) + "/temp";
    std::string why;
    if (!MayOpen(path, &why)) {
        Note(command, "cannot read %s: %s", path.c_str(), why.c_str());
        return false;
    }
    return BmsTzGetTemp(debug, number, temp);
}

// An empty list prints nothing at all, which is why PrintStatus adds its own "(none)".
void PrintZones(const Zones &zones) {
    for (const Zone &zone : zones.list) {
        if (zone.has_temp) {
            printf("%d\t%s\t%d\n", zone.number, OnOneLine(zone.type).c_str(), zone.temp);
        } else {
            printf("%d\t%s\t?\n", zone.number, OnOneLine(zone.type).c_str());
        }
    }
}

// This writes a bare array, so a caller inside an object must write the key first. The type goes
// out as stored, without the OnOneLine step that the tabbed text needs, and no zones give an empty
// array.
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

const Command kTzList = {"tzlist", &kTzListUsage, {}, 0, kJson, TzList};

}  // namespace bmsctl

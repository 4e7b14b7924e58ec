// Thermal-zone and diagnostic-record commands.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include <string>

#include "command.h"
#include "report.h"

namespace bmsctl {
namespace {

// Reads args[0] without checking the count, relying on the 1, 1 bounds of the tzno entry in
// kTzCommands; the other handlers with arguments rely on theirs in the same way.
Outcome TzNo(const Call &call) {
    const int zone = BmsTzGetNo(call.debug, call.args[0]);
    // Zone 0 is a valid answer, so only a negative number means that nothing matched.
    if (zone < 0) {
        // The library names only the zones it could not read, not the outcome.
        Note(call.command, "no thermal zone 0 to %d has type %s", kZones - 1, call.args[0]);
        return Outcome::kFailed;
    }
    printf("%d\n", zone);
    return Outcome::kSucceeded;
}

Outcome TzTemp(const Call &call) {
    int zone = 0;
    if (!IntArg(call, "ZONE", call.args[0], &zone)) {
        return Outcome::kBadUsage;
    }
    int temp = 0;
    if (!BmsTzGetTemp(call.debug, zone, &temp)) {
        return Outcome::kFailed;
    }
    printf("%d\n", temp);
    return Outcome::kSucceeded;
}

// The document or list is written before the outcome is decided, so with --json and no zones
// standard output still gets a whole document with an empty array, and the command then fails.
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
        Note(call.command, "no thermal zone under /sys/devices/virtual/thermal");
        return Outcome::kFailed;
    }
    // A partial list is still printed: if one of three zones has no readable temperature, all
    // three appear and the exit code is 1.
    return FromResult(zones.complete);
}

// CODE is parsed before anything is written, so a bad number ends as bad usage with no record
// sent.
Outcome DmdInfo(const Call &call) {
    int code = 0;
    if (!IntArg(call, "CODE", call.args[1], &code)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsDmdWriteInfo(call.debug, call.args[0], code, call.args[2]));
}

Outcome DmdStr(const Call &call) {
    return FromResult(BmsDmdWriteStr(call.debug, call.args[0]));
}

constexpr Command kTzCommands[] = {
    {"tzno", "TYPE", "print the number of the thermal zone of TYPE (any case)", "BmsTzGetNo",
     "TYPE\tthe zone type, compared without regard to case over 32 characters",
     "0 with the zone printed; 1 when no zone 0 to 31 has that type; 2 on bad usage", 0, 1, 1,
     TzNo},
    {"tztemp", "ZONE", "print the temperature of ZONE, as the kernel reports it", "BmsTzGetTemp",
     "ZONE\tthe zone number, a whole number (the library reads thermal_zoneZONE/temp)", nullptr, 0,
     1, 1, TzTemp},
    {"tzlist", "[--json]", "list the zones 0 to 31 that exist: number, type, temperature",
     "BmsFileReadStr of each zone's type, BmsTzGetTemp (zones that do not exist are skipped\n"
     "quietly)",
     "--json\tone JSON document: {\"thermal_zones\":[{\"zone\":N,\"type\":T,\"temp\":N},...]}",
     "0 when a zone exists and every one was read; 1 when none exists or a type or\n"
     "temperature could not be read; 2 on bad usage",
     kJson, 0, 0, TzList},
};

constexpr Command kDmdCommands[] = {
    {"dmd", "NAME CODE INFO", "write the diagnostic record NAME,CODE,INFO to /dev/vqr",
     "BmsDmdWriteInfo",
     "NAME\tthe record's name\n"
     "CODE\ta whole number from -2147483648 to 2147483647\n"
     "INFO\tthe record's text",
     nullptr, 0, 3, 3, DmdInfo},
    {"dmdstr", "TEXT", "write TEXT as it stands to /dev/vqr", "BmsDmdWriteStr",
     "TEXT\tthe characters written", nullptr, 0, 1, 1, DmdStr},
};

}  // namespace

std::string ZoneDirectory(int number) {
    return "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(number);
}

// Any stat failure counts as absent, not just a missing directory; ReadZones then skips the number
// without marking the result incomplete.
bool ZoneExists(int number) {
    struct stat status;
    return stat(ZoneDirectory(number).c_str(), &status) == 0;
}

// The reads themselves go through the library.
Zones ReadZones(bool debug) {
    Zones zones;
    for (int number = 0; number < kZones; ++number) {
        if (!ZoneExists(number)) {
            continue;
        }
        const std::string path = ZoneDirectory(number) + "/type";
        // The read is limited to 32 bytes, so the zeroed 33rd keeps the text terminated however
        // long the type is.
        char type[33] = {};
        if (!BmsFileReadStr(debug, path.c_str(), type, 32)) {
            zones.complete = false;
            // Without a type the zone is left out of the list altogether, whereas one that lacks
            // only its temperature stays in, with has_temp false. Both clear `complete`.
            continue;
        }
        // Cuts at the first newline: "battery\n" gives index 7 and becomes "battery". With no
        // newline, strcspn returns the length and the terminator is merely rewritten.
        type[strcspn(type, "\n")] = '\0';
        Zone zone = {number, type, false, 0};
        zone.has_temp = BmsTzGetTemp(debug, number, &zone.temp);
        // Once false, `complete` stays false, whatever the later zones give.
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
            // The third column is kept, so that each line has the same number of tab-separated
            // fields.
            printf("%d\t%s\t?\n", zone.number, zone.type.c_str());
        }
    }
}

// Writes only the array, as a value: the caller opens the surrounding object and gives the key
// first, and finishes the document afterwards.
void WriteZones(JsonWriter *json, const Zones &zones) {
    json->BeginArray();
    for (const Zone &zone : zones.list) {
        json->BeginObject();
        json->Key("zone").Number(zone.number);
        json->Key("type").String(zone.type);
        if (zone.has_temp) {
            json->Key("temp").Number(zone.temp);
        } else {
            // The key is present either way, and null cannot be mistaken for a real reading of 0.
            json->Key("temp").Null();
        }
        json->EndObject();
    }
    json->EndArray();
}

const CommandGroup kTzCommandGroup = MakeGroup("thermal zones", kTzCommands);
const CommandGroup kDmdCommandGroup = MakeGroup("diagnostic records", kDmdCommands);

}  // namespace bmsctl

// Thermal-zone and diagnostic-record commands.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include "command.h"

namespace bmsctl {
namespace {

Outcome TzNo(bool debug, char **args, int) {
    const int zone = BmsTzGetNo(debug, args[0]);
    if (zone < 0) {
        return Outcome::kFailed;
    }
    printf("%d\n", zone);
    return Outcome::kSucceeded;
}

Outcome TzTemp(bool debug, char **args, int) {
    int zone = 0;
    if (!IntArg("tztemp", args[0], &zone)) {
        return Outcome::kBadUsage;
    }
    int temp = 0;
    if (!BmsTzGetTemp(debug, zone, &temp)) {
        return Outcome::kFailed;
    }
    printf("%d\n", temp);
    return Outcome::kSucceeded;
}

Outcome TzList(bool debug, char **, int) {
    return PrintZones(debug);
}

Outcome DmdInfo(bool debug, char **args, int) {
    int code = 0;
    if (!IntArg("dmd", args[1], &code)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsDmdWriteInfo(debug, args[0], code, args[2]));
}

Outcome DmdStr(bool debug, char **args, int) {
    return FromResult(BmsDmdWriteStr(debug, args[0]));
}

constexpr Command kTzCommands[] = {
    {"tzno", "TYPE", "print the number of the thermal zone of TYPE (any case)", 1, 1, TzNo},
    {"tztemp", "ZONE", "print the temperature of ZONE, as the kernel reports it", 1, 1, TzTemp},
    {"tzlist", "", "list the zones 0 to 31 that exist: number, type, temperature", 0, 0, TzList},
};

constexpr Command kDmdCommands[] = {
    {"dmd", "NAME CODE INFO", "write the diagnostic record NAME,CODE,INFO to /dev/vqr", 3, 3,
     DmdInfo},
    {"dmdstr", "TEXT", "write TEXT as it stands to /dev/vqr", 1, 1, DmdStr},
};

}  // namespace

// Lists the zones that exist, skipping missing numbers quietly so the list is not buried in
// the library's invalid-path lines; the reads themselves go through the library.
Outcome PrintZones(bool debug) {
    bool any = false;
    for (int zone = 0; zone < 32; ++zone) {
        char dir[128];
        snprintf(dir, sizeof(dir), "/sys/devices/virtual/thermal/thermal_zone%d", zone);
        struct stat status;
        if (stat(dir, &status) != 0) {
            continue;
        }
        char path[160];
        snprintf(path, sizeof(path), "%s/type", dir);
        char type[33] = {};
        if (!BmsFileReadStr(debug, path, type, 32)) {
            continue;
        }
        type[strcspn(type, "\n")] = '\0';
        int temp = 0;
        BmsTzGetTemp(debug, zone, &temp);
        printf("%d\t%s\t%d\n", zone, type, temp);
        any = true;
    }
    return any ? Outcome::kSucceeded : Outcome::kFailed;
}

const CommandGroup kTzCommandGroup = MakeGroup("thermal zones", kTzCommands);
const CommandGroup kDmdCommandGroup = MakeGroup("diagnostic records", kDmdCommands);

}  // namespace bmsctl

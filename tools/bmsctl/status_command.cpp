// The device as the library sees it, in one report.
#include <stdio.h>

#include <bms/bms.h>

#include "command.h"

namespace bmsctl {
namespace {

Outcome Status(bool debug, char **, int) {
    puts("== modes");
    PrintModes(debug);
    puts("== thermal zones");
    if (PrintZones(debug) != Outcome::kSucceeded) {
        puts("(none)");
    }
    puts("== battery");
    const int zone = BmsTzGetNo(debug, "battery");
    int temp = 0;
    if (zone < 0 || !BmsTzGetTemp(debug, zone, &temp)) {
        puts("no thermal zone of type battery");
        return Outcome::kFailed;
    }
    // Millidegrees as degrees; the sign apart, so that -0.5 keeps it.
    const long magnitude = temp < 0 ? -static_cast<long>(temp) : temp;
    printf("zone %d, %s%ld.%03ld degrees C\n", zone, temp < 0 ? "-" : "", magnitude / 1000,
           magnitude % 1000);
    return Outcome::kSucceeded;
}

constexpr Command kCommands[] = {
    {"status", "", "report the modes, the thermal zones and the battery zone", 0, 0, Status},
};

}  // namespace

const CommandGroup kStatusCommands = MakeGroup("device", kCommands);

}  // namespace bmsctl

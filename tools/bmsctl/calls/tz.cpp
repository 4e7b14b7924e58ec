// Thermal-zone commands: a zone found by type, a zone's temperature.
#include <stdio.h>

#include <bms/tz.h>

#include "command.h"

namespace bmsctl {
namespace {

// clang-format off
constexpr Usage kTzNoUsage = {
    "tzno TYPE",
    "print the number of the thermal zone of TYPE (any case)",
    "Calls:\n"
    "  BmsTzGetNo\n"
    "Arguments:\n"
    "  TYPE  the zone type, compared without regard to case over "
    BMSCTL_TEXT(BMS_TZ_TYPE_MAX) " characters\n"
    "Exit status:\n"
    "  0 with the zone printed; 1 when no zone 0 to "
    BMSCTL_TEXT(BMS_TZ_ZONE_LAST) " has that type; 2 on bad usage\n"};
// clang-format on

Outcome TzNo(const Call &call) {
    const int zone = BmsTzGetNo(call.debug, call.args[0]);
    // Zone 0 is a valid match, so only a negative result means that none was found; a test for
    // zero would reject the first zone.
    if (zone < 0) {
        // The library names only the zones it could not read, not the outcome.
        Note(call.command, "no thermal zone 0 to %d has type %s", BMS_TZ_ZONE_LAST, call.args[0]);
        return Outcome::kFailed;
    }
    printf("%d\n", zone);
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kTzTempUsage = {
    "tztemp ZONE",
    "print the temperature of ZONE, as the kernel reports it",
    "Calls:\n"
    "  BmsTzGetTemp\n"
    "Arguments:\n"
    "  ZONE  the zone number, a whole number; the library reads\n"
    "        " BMS_TZ_ZONE_PATH "ZONE/temp\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome TzTemp(const Call &call) {
    int zone = 0;
    // No range is passed here, so this step rejects only text that is not a whole number, as bad
    // usage. Whether such a zone exists is left to BmsTzGetTemp, whose refusal ends in kFailed
    // instead.
    if (!IntArg(call, "ZONE", call.args[0], &zone)) {
        return Outcome::kBadUsage;
    }
    int temp = 0;
    // Success and reading travel separately, so a temperature of 0 or below is printed like any
    // other: -5000 comes out as -5000, with no scaling or unit added.
    if (!BmsTzGetTemp(call.debug, zone, &temp)) {
        return Outcome::kFailed;
    }
    printf("%d\n", temp);
    return Outcome::kSucceeded;
}

}  // namespace

const Command kTzNo = {"tzno", &kTzNoUsage, {"TYPE"}, 1, 0, TzNo};
const Command kTzTemp = {"tztemp", &kTzTempUsage, {"ZONE"}, 1, 0, TzTemp};

}  // namespace bmsctl

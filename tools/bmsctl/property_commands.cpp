// Property commands: reading and setting one property, and the answers of the mode queries.
#include <stdio.h>

#include <bms/bms.h>

#include "command.h"

namespace bmsctl {
namespace {

// Holds any value the platform delivers (its PROPERTY_VALUE_MAX).
constexpr unsigned int kValueLen = 92;

Outcome GetProp(bool, char **args, int count) {
    char value[kValueLen] = {};
    if (!BmsPropertyGetValue(args[0], value, kValueLen, count > 1 ? args[1] : nullptr)) {
        return Outcome::kFailed;
    }
    printf("%s\n", value);
    return Outcome::kSucceeded;
}

Outcome SetProp(bool, char **args, int) {
    return BmsPropertySetValue(args[0], args[1]) ? Outcome::kSucceeded : Outcome::kFailed;
}

struct ModeQuery {
    const char *label;
    bool (*ask)(void);
};

constexpr ModeQuery kModeQueries[] = {
    {"normal mode", BmsPropertyIsNormalMode},
    {"factory mode", BmsPropertyIsFactoryMode},
    {"charger mode", BmsPropertyIsChargerMode},
    {"recovery mode", BmsPropertyIsRecoveryMode},
    {"root mode", BmsPropertyIsRootMode},
    {"commercial version", BmsPropertyIsCommercialVersion},
    {"demo version", BmsPropertyIsDemoVersion},
    {"device unlocked", BmsPropertyIsDeviceUnLocked},
};

Outcome Modes(bool debug, char **, int) {
    return PrintModes(debug);
}

constexpr Command kCommands[] = {
    {"getprop", "NAME [DEFAULT]", "print property NAME, or DEFAULT when it is unset or empty", 1, 2,
     GetProp},
    {"setprop", "NAME VALUE", "set property NAME to VALUE", 2, 2, SetProp},
    {"modes", "", "answer each mode and edition query, one per line", 0, 0, Modes},
};

}  // namespace

// Every question has an answer, so this always succeeds.
Outcome PrintModes(bool) {
    for (const ModeQuery &query : kModeQueries) {
        printf("%s: %s\n", query.label, query.ask() ? "yes" : "no");
    }
    return Outcome::kSucceeded;
}

const CommandGroup kPropertyCommands = MakeGroup("properties", kCommands);

}  // namespace bmsctl

// The mode and edition queries, each asked once, for modes and status.
#include "views/modes.h"

#include <stdio.h>

#include <bms/property.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

// Pairs each label with the library query that answers it, and reports the answers as text or
// JSON. AskModes runs the table from top to bottom into a vector; PrintModes and WriteModes only
// format that vector and ask nothing themselves. Modes picks one of the two by the --json flag.
struct ModeQuery {
    const char *label;
    bool (*ask)(void);
};

// Row order is the order of the text lines and of the JSON members. A label is also the source of
// its JSON key, so rewording one changes both outputs.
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

// clang-format off
constexpr Usage kModesUsage = {
    "modes [--json]",
    "answer each mode and edition query, one per line",
    "Calls:\n"
    "  BmsPropertyIsNormalMode, BmsPropertyIsFactoryMode, BmsPropertyIsChargerMode,\n"
    "  BmsPropertyIsRecoveryMode, BmsPropertyIsRootMode, BmsPropertyIsCommercialVersion,\n"
    "  BmsPropertyIsDemoVersion, BmsPropertyIsDeviceUnLocked\n"
    "Arguments:\n"
    "  --json  one JSON object of booleans: {\"normal_mode\":true,...}\n"
    "Exit status:\n"
    "  0 (every query has an answer); 2 on bad usage\n"};
// clang-format on

// Every question has an answer, so this always succeeds.
Outcome Modes(const Call &call) {
    // Only one of the two runs, so each query is asked once.
    Report(
        call.Has(kJson), [] { PrintModes(AskModes()); },
        [](JsonWriter *json) { WriteModes(json, AskModes()); });
    return Outcome::kSucceeded;
}

}  // namespace

std::vector<ModeAnswer> AskModes() {
    std::vector<ModeAnswer> answers;
    std::transform(std::begin(kModeQueries), std::end(kModeQueries), std::back_inserter(answers),
                   [](const ModeQuery &query) {
                       // Only the label's pointer is copied; it stays valid after the return
                       // because the table's labels are string literals.
                       return ModeAnswer{query.label, query.ask()};
                   });
    return answers;
}

void PrintModes(const std::vector<ModeAnswer> &answers) {
    for (const ModeAnswer &answer : answers) {
        printf("%s: %s\n", answer.label, answer.yes ? "yes" : "no");
    }
}

void WriteModes(JsonWriter *json, const std::vector<ModeAnswer> &answers) {
    json->BeginObject();
    for (const ModeAnswer &answer : answers) {
        // A copy, since the label itself is constant: "device unlocked" becomes the key
        // "device_unlocked", while the text view keeps the space.
        std::string key = answer.label;
        std::replace(key.begin(), key.end(), ' ', '_');
        json->Key(key.c_str()).Bool(answer.yes);
    }
    json->EndObject();
}

const Command kModes = {"modes", &kModesUsage, {}, 0, kJson, Modes};

}  // namespace bmsctl

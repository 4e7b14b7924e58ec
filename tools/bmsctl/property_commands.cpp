// Property commands: reading, listing and setting properties, and the answers of the mode
// queries.
#include <cutils/properties.h>
#include <stdio.h>

#include <bms/bms.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "report.h"

namespace bmsctl {
namespace {

using Property = std::pair<std::string, std::string>;

// Callback for property_list. The cookie must be the vector that ListProperties passes, as the
// cast cannot check it. Building the pair copies both strings, so they stay valid after the
// platform's own buffers are reused.
void Collect(const char *key, const char *value, void *cookie) {
    static_cast<std::vector<Property> *>(cookie)->emplace_back(key, value);
}

// Every property as "[name]: [value]", sorted by name, as the device's getprop lists them. The
// library reads one property at a time, so the listing asks the platform itself.
Outcome ListProperties(const Call &call) {
    std::vector<Property> properties;
    // On failure, entries already collected are dropped, so a partial list is not printed as if it
    // were whole.
    if (property_list(Collect, &properties) != 0) {
        Note(call.command, "the property store could not be read");
        return Outcome::kFailed;
    }
    // Pairs compare by name first and by value only for equal names; the order is by character
    // code, so capitals come before small letters.
    std::sort(properties.begin(), properties.end());
    for (const Property &property : properties) {
        printf("[%s]: [%s]\n", property.first.c_str(), property.second.c_str());
    }
    return Outcome::kSucceeded;
}

// The number of words picks the form: none lists the store, one reads a property, and two read it
// with a fallback.
Outcome GetProp(const Call &call) {
    if (call.count == 0) {
        return ListProperties(call);
    }
    char value[kPropertyValueLen] = {};
    // A null default tells the library that there is no fallback, so an unset property comes back
    // as false and gets the line below. With DEFAULT given, that word is passed on and whatever
    // ends up in value is printed.
    if (!BmsPropertyGetValue(call.args[0], value, kPropertyValueLen,
                             call.count > 1 ? call.args[1] : nullptr)) {
        Note(call.command, "property '%s' is not set (or is empty)", call.args[0]);
        return Outcome::kFailed;
    }
    printf("%s\n", value);
    return Outcome::kSucceeded;
}

Outcome SetProp(const Call &call) {
    if (!BmsPropertySetValue(call.args[0], call.args[1])) {
        // The store decides what it takes; bmsctl checks nothing of its own.
        Note(call.command,
             "property '%s' refused by the property store (a ro. name already set, a name it "
             "does not take, or a value over 91 characters or with a newline)",
             call.args[0]);
        return Outcome::kFailed;
    }
    return Outcome::kSucceeded;
}

// Ties a query of the library to its label. The label is printed as it stands in the plain text
// and also yields the JSON key, so rewording it changes both outputs.
struct ModeQuery {
    const char *label;
    bool (*ask)(void);
};

// The order here is the order of the answers in both outputs. The functions take no arguments and
// return bool, so a new query of that kind needs only a line here.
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

// Every question has an answer, so this always succeeds.
Outcome Modes(const Call &call) {
    // The queries are asked once, before the format is chosen, so the plain text and the JSON are
    // built from the same kind of list.
    const std::vector<ModeAnswer> answers = AskModes();
    if (call.Has(kJson)) {
        JsonWriter json(stdout);
        WriteModes(&json, answers);
        // WriteModes closes only its own object; finishing the document is left to the code that
        // created the writer.
        json.Finish();
    } else {
        PrintModes(answers);
    }
    return Outcome::kSucceeded;
}

constexpr Command kCommands[] = {
    {"getprop", "[NAME [DEFAULT]]", "print property NAME (DEFAULT when unset), or list them all",
     "BmsPropertyGetValue into a 92-byte buffer; without NAME, the platform's property_list",
     "NAME\tthe property; without it, every property is listed as \"[name]: [value]\",\n"
     "\tsorted by name\n"
     "DEFAULT\tprinted when NAME is unset or empty",
     "0 with the value printed; 1 when NAME is unset or empty and there is no DEFAULT\n"
     "(nothing on standard output), or when the store cannot be listed; 2 on bad usage",
     0, 0, 2, GetProp},
    {"setprop", "NAME VALUE", "set property NAME to VALUE", "BmsPropertySetValue",
     "NAME\tthe property; the store decides which names it takes\n"
     "VALUE\tthe value; the store takes at most 91 characters, without a newline",
     "0 when the store took it; 1 when it refused (a ro. name already set, a name it does\n"
     "not take, a value too long or with a newline); 2 on bad usage",
     0, 2, 2, SetProp},
    {"modes", "[--json]", "answer each mode and edition query, one per line",
     "BmsPropertyIsNormalMode, BmsPropertyIsFactoryMode, BmsPropertyIsChargerMode,\n"
     "BmsPropertyIsRecoveryMode, BmsPropertyIsRootMode, BmsPropertyIsCommercialVersion,\n"
     "BmsPropertyIsDemoVersion, BmsPropertyIsDeviceUnLocked",
     "--json\tone JSON object of booleans: {\"normal_mode\":true,...}",
     "0 (every query has an answer); 2 on bad usage", kJson, 0, 0, Modes},
};

}  // namespace

const char *const kModeProperties[] = {
    "ro.runmode",
    "ro.bootmode",
    "ro.image",
    "ro.debuggable",
    "persist.sys.oxr.debug.on",
    "oxr.sys.vendor",
    "oxr.sys.country",
    "ro.boot.verifiedbootstate",
};
// Computed from the array, so a name added above is counted without a second edit; with the eight
// names there it is 8. The division works only where the array itself is visible, not through a
// pointer to it.
const size_t kModePropertyCount = sizeof(kModeProperties) / sizeof(kModeProperties[0]);

// Calls the queries in table order and keeps each answer beside its label, which lets PrintModes
// and WriteModes work without asking again.
std::vector<ModeAnswer> AskModes() {
    std::vector<ModeAnswer> answers;
    for (const ModeQuery &query : kModeQueries) {
        answers.push_back({query.label, query.ask()});
    }
    return answers;
}

void PrintModes(const std::vector<ModeAnswer> &answers) {
    for (const ModeAnswer &answer : answers) {
        printf("%s: %s\n", answer.label, answer.yes ? "yes" : "no");
    }
}

// Writes one object with a boolean per answer. It neither creates nor finishes the writer, so the
// caller decides what surrounds the object.
void WriteModes(JsonWriter *json, const std::vector<ModeAnswer> &answers) {
    json->BeginObject();
    for (const ModeAnswer &answer : answers) {
        std::string key = answer.label;
        // Only spaces change: "device unlocked" becomes "device_unlocked". The work is done on a
        // copy because the label itself is constant. Two labels that differ only in a space and an
        // underscore would give the same key twice.
        std::replace(key.begin(), key.end(), ' ', '_');
        json->Key(key.c_str()).Bool(answer.yes);
    }
    json->EndObject();
}

const CommandGroup kPropertyCommands = MakeGroup("properties", kCommands);

}  // namespace bmsctl

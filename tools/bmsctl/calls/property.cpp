// Property commands: one property read or set through the library, and every property listed
// through the platform.
#include <cutils/properties.h>
#include <stdio.h>

#include <bms/property.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "platform.h"

namespace bmsctl {
namespace {

using Property = std::pair<std::string, std::string>;

void Collect(const char *key, const char *value, void *cookie) {
    static_cast<std::vector<Property> *>(cookie)->emplace_back(key, value);
}

// Every property as "[name]: [value]", sorted by name, as the device's getprop lists them. The
// library reads one property at a time, so the listing asks the platform itself.
Outcome ListProperties(const Call &call) {
    std::vector<Property> properties;
    if (property_list(Collect, &properties) != 0) {
        if (!NoteStoreFailure(call.command, "read")) {
            Note(call.command, "the property store could not be read");
        }
        return Outcome::kFailed;
    }
    std::sort(properties.begin(), properties.end());
    for (const Property &property : properties) {
        printf("[%s]: [%s]\n", property.first.c_str(), property.second.c_str());
    }
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kGetPropUsage = {
    "getprop [NAME [DEFAULT]]",
    "print property NAME (DEFAULT when unset), or list them all",
    "Calls:\n"
    "  BmsPropertyGetValue into a "
    BMSCTL_TEXT(BMS_PROPERTY_VALUE_MAX) "-byte buffer; without NAME, the platform's property_list\n"
    "Arguments:\n"
    "  NAME     the property; without it, every property is listed as \"[name]: [value]\",\n"
    "           sorted by name\n"
    "  DEFAULT  printed when NAME is unset or empty\n"
    "Exit status:\n"
    "  0 with the value printed; 1 when NAME is unset or empty and there is no DEFAULT\n"
    "  (nothing on standard output), or when the store cannot be listed; 2 on bad usage\n",
    kGetPropStoreExits};
// clang-format on

Outcome GetProp(const Call &call) {
    if (call.count == 0) {
        return ListProperties(call);
    }
    char value[BMS_PROPERTY_VALUE_MAX] = {};
    const bool got = BmsPropertyGetValue(call.args[0], value, BMS_PROPERTY_VALUE_MAX,
                                         call.count > 1 ? call.args[1] : nullptr);
    // A store that could not be read gave the default: it says nothing of NAME.
    if (NoteStoreFailure(call.command, "read")) {
        return Outcome::kFailed;
    }
    if (!got) {
        Note(call.command, "property '%s' is not set (or is empty)", call.args[0]);
        return Outcome::kFailed;
    }
    printf("%s\n", value);
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kSetPropUsage = {
    "setprop NAME VALUE",
    "set property NAME to VALUE",
    "Calls:\n"
    "  BmsPropertySetValue\n"
    "Arguments:\n"
    "  NAME   the property; the store decides which names it takes\n"
    "  VALUE  the value; the store takes at most "
    BMSCTL_TEXT(BMS_PROPERTY_VALUE_CHARS) " characters, without a newline\n"
    "Exit status:\n"
    "  0 when the store took it; 1 when it refused (a ro. name already set, a name it does\n"
    "  not take, a value too long or with a newline); 2 on bad usage\n",
    kSetPropStoreExits};
// clang-format on

Outcome SetProp(const Call &call) {
    if (!BmsPropertySetValue(call.args[0], call.args[1])) {
        if (NoteStoreFailure(call.command, "written")) {
            return Outcome::kFailed;
        }
        // The store decides what it takes; bmsctl checks nothing of its own.
        Note(call.command,
             "property '%s' refused by the property store (a ro. name already set, a name it "
             "does not take, or a value over %d characters or with a newline)",
             call.args[0], BMS_PROPERTY_VALUE_CHARS);
        return Outcome::kFailed;
    }
    return Outcome::kSucceeded;
}

}  // namespace

const Command kGetProp = {"getprop", &kGetPropUsage, {}, 2, 0, GetProp};
const Command kSetProp = {"setprop", &kSetPropUsage, {"NAME", "VALUE"}, 2, 0, SetProp};

}  // namespace bmsctl

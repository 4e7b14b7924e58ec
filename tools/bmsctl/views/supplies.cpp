// The power supplies as the kernel describes them under /sys/class/power_supply: the battery,
// the chargers, what a shell user reads there one file at a time.
#include "views/supplies.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include <algorithm>
#include <string>

#include "command.h"

namespace bmsctl {
namespace {

// An attribute's text is at most a word or a number.
constexpr int kValueLen = 128;

// The text as a number when it is one, whole; a driver may give something else.
bool AsNumber(const std::string &text, long long *number) {
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    *number = strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// The supply's attributes that exist, each read through the library. Those missing are skipped
// quietly, as a driver offers only some; false when one that exists could not be read.
bool ReadSupply(bool debug, Supply *supply) {
    bool complete = true;
    for (const SupplyAttribute &attribute : kSupplyAttributes) {
        const std::string path =
            std::string(kPowerSupplies) + "/" + supply->name + "/" + attribute.name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0) {
            continue;
        }
        char text[kValueLen + 1] = {};
        if (!BmsFileReadStr(debug, path.c_str(), text, kValueLen)) {
            complete = false;
            continue;
        }
        text[strcspn(text, "\n")] = '\0';
        supply->values.push_back({&attribute, text});
    }
    return complete;
}

void WriteDocument(const Supplies &supplies) {
    JsonWriter json(stdout);
    json.BeginObject();
    json.Key("power_supplies");
    WriteSupplies(&json, supplies);
    json.EndObject();
    json.Finish();
}

constexpr char kBatteryUsage[] =
    BMSCTL_USAGE("battery [--json]")
    "\n"
    "Report each power supply the kernel has: battery, chargers.\n"
    "\n"
    "Calls:\n"
    "  BmsFileReadStr of each attribute of each supply under /sys/class/power_supply\n"
    "  (listed with opendir; attributes that do not exist are skipped quietly)\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"power_supplies\":[{\"name\":N,\"type\":T,...},...]}\n"
    "\n"
    "  Attributes, where present, in the kernel's units:\n"
    "  type, status, health  text\n"
    "  present, online       0 or 1\n"
    "  capacity              %\n"
    "  voltage_now           µV\n"
    "  current_now           µA (the sign is the driver's: most report discharge as negative)\n"
    "  temp                  tenths of a °C\n"
    "  charge_counter        µAh\n"
    "  charge_full           µAh\n"
    "  charge_full_design    µAh\n"
    "  cycle_count           a count\n"
    "Exit status:\n"
    "  0 when a supply exists and every attribute present was read; 1 when there is none,\n"
    "  the directory cannot be listed, or an attribute could not be read; 2 on bad usage\n";

Outcome Battery(const Call &call) {
    const Supplies supplies = ReadSupplies(call.debug, call.command);
    if (call.Has(kJson)) {
        WriteDocument(supplies);
    } else {
        PrintSupplies(supplies);
    }
    if (supplies.list.empty() && supplies.complete) {
        Note(call.command, "no power supply under %s", kPowerSupplies);
        return Outcome::kFailed;
    }
    return FromResult(supplies.complete);
}

}  // namespace

const char kPowerSupplies[] = "/sys/class/power_supply";

bool ListSupplies(const char *command, std::vector<std::string> *names) {
    names->clear();
    DIR *dir = opendir(kPowerSupplies);
    if (dir == nullptr) {
        // A machine without the class has no supplies; anything else is a failure to say.
        if (errno == ENOENT) {
            return true;
        }
        Note(command, "cannot list %s: %s", kPowerSupplies, strerror(errno));
        return false;
    }
    // bmsctl lists on one thread.
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(dir)) {
        const std::string path = std::string(kPowerSupplies) + "/" + entry->d_name;
        struct stat status;
        // The class holds a link per supply to its device's directory.
        if (entry->d_name[0] == '.' || stat(path.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
            continue;
        }
        names->push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

Supplies ReadSupplies(bool debug, const char *command) {
    Supplies supplies;
    std::vector<std::string> names;
    supplies.complete = ListSupplies(command, &names);
    for (const std::string &name : names) {
        supplies.list.push_back({name, {}});
        supplies.complete &= ReadSupply(debug, &supplies.list.back());
    }
    return supplies;
}

void PrintSupplies(const Supplies &supplies) {
    for (const Supply &supply : supplies.list) {
        printf("%s\n", supply.name.c_str());
        for (const SupplyValue &value : supply.values) {
            long long number = 0;
            const bool with_unit = value.attribute->number && *value.attribute->unit != '\0' &&
                                   AsNumber(value.text, &number);
            printf("  %s: %s%s%s\n", value.attribute->name, value.text.c_str(),
                   with_unit ? " " : "", with_unit ? value.attribute->unit : "");
        }
    }
}

void WriteSupplies(JsonWriter *json, const Supplies &supplies) {
    json->BeginArray();
    for (const Supply &supply : supplies.list) {
        json->BeginObject();
        json->Key("name").String(supply.name);
        for (const SupplyValue &value : supply.values) {
            json->Key(value.attribute->name);
            long long number = 0;
            // A number the driver did not give as one stays its text.
            if (value.attribute->number && AsNumber(value.text, &number)) {
                json->Number(number);
            } else {
                json->String(value.text);
            }
        }
        json->EndObject();
    }
    json->EndArray();
}

const Command kBattery = {"battery", kBatteryUsage, {}, 0, kJson, Battery};

}  // namespace bmsctl

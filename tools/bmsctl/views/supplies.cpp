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
#include <iterator>
#include <string>

#include "bed/rules.h"
#include "command.h"
#include "views/attribute.h"
#include "views/system_battery.h"

namespace bmsctl {
namespace {

// The kernel's place in the ABI's table, or one past it for another attribute.
size_t Rank(const std::string &name) {
    // The entry found lies inside kSupplyAttributes, so subtracting the array's start gives its
    // index: 0 for type, 3 for status. Names outside the table all share one rank, larger than any
    // index, and the sort in ListSupplyAttributes then separates them by name.
    const SupplyAttribute *attribute = FindSupplyAttribute(name);
    return attribute == nullptr ? std::size(kSupplyAttributes)
                                : static_cast<size_t>(attribute - kSupplyAttributes);
}

// Every attribute file of the supply, each read through the library. False when the supply
// could not be listed or one of its attributes not read whole: it is shown as such, and named
// on standard error, by the library's line or by bmsctl's.
bool ReadSupply(bool debug, const char *command, Supply *supply) {
    const std::string directory = std::string(kPowerSupplies) + "/" + supply->name;
    std::vector<std::string> names;
    if (!ListSupplyAttributes(directory, &names)) {
        // errno still belongs to the failed opendir here, because ListSupplyAttributes returns
        // straight after it. A call added in between could change the reason that is printed.
        Note(command, "cannot list %s: %s", directory.c_str(), strerror(errno));
        return false;
    }
    bool complete = true;
    for (const std::string &name : names) {
        const std::string path = Join(directory, name);
        const AttributeRead read = ReadAttribute(debug, path);
        // The value starts out as unread with the reason filled in, and the branch for text below
        // turns it into a read one. cut and size keep their defaults of false and 0 unless that
        // branch sets them.
        SupplyValue value = {name, FindSupplyAttribute(name), false, "", read.why};
        if (read.result == AttributeRead::Result::kText) {
            value.read = true;
            // Trimming is what lets numbers be recognised later: AsNumber refuses any character
            // but a leading sign and digits, so "87" with the kernel's newline still on it would
            // count as text.
            value.text = bms::bed::Trimmed(read.text);
            value.cut = read.cut;
            value.size = read.size;
            if (read.cut) {
                Note(command, "%s is longer than %d bytes: shown cut", path.c_str(),
                     kAttributeBytes);
            }
        } else if (!read.logged) {
            // A FIFO, say, or a file listed a moment ago that went away in between.
            Note(command, "cannot read %s: %s", path.c_str(), read.why.c_str());
        }
        // A value that failed or was cut lowers the result but is still stored below, so the
        // report shows the attribute along with its trouble instead of dropping it.
        complete &= value.read && !value.cut;
        supply->values.push_back(value);
    }
    return complete;
}

// WriteSupplyReport writes members without an enclosing object, since status puts them beside its
// own. As a document of its own, battery has to open and close that object here.
void WriteDocument(JsonWriter *json, const Supplies &supplies) {
    json->BeginObject();
    WriteSupplyReport(json, supplies);
    json->EndObject();
}

// clang-format off
constexpr Usage kBatteryUsage = {
    "battery [--json]",
    "report the system battery and each power supply the kernel has, whole",
    "Calls:\n"
    "  BmsFileReadStr of each attribute file of each supply under /sys/class/power_supply\n"
    "  (listed with opendir; links, subdirectories and uevent are left out, and a FIFO,\n"
    "  socket or device node is never opened)\n"
    "Arguments:\n"
    "  --json  one JSON document: {\"system_battery\":{...} or null,\"chargers_online\":[...],\n"
    "          \"peripherals\":[...],\"power_supplies\":[{\"name\":N,\"type\":T,...},...]}\n"
    "\n"
    "  == system battery: the first supply of type Battery whose scope is not Device, as\n"
    "  Android's battery service reads it: state of charge (from capacity, energy_now and\n"
    "  energy_full, or charge_now and charge_full), status, health, present, technology,\n"
    "  voltage, current, temperature, charge counter, cycle count, full capacity against\n"
    "  design, time to full; the chargers online and the peripherals (scope Device).\n"
    "  == power supplies: every attribute, trimmed of white space; those of the kernel's ABI\n"
    "  first with its unit (µV, µA, µAh, µWh, µW, µΩ, %, tenths of a °C, s), then the rest\n"
    "  by name; one that cannot be read is shown as unreadable, with the reason.\n"
    "Exit status:\n"
    "  0 when a supply exists and every attribute present was read whole; 1 when there is\n"
    "  none, the directory cannot be listed, or an attribute could not be read (or is\n"
    "  longer than 65536 bytes, and shown cut); 2 on bad usage\n"};
// clang-format on

Outcome Battery(const Call &call) {
    const Supplies supplies = ReadSupplies(call.debug, call.command);
    Report(
        call.Has(kJson), [&supplies] { PrintSupplyReport(supplies); },
        [&supplies](JsonWriter *json) { WriteDocument(json, supplies); });
    // An empty list with complete still true means the class is absent or holds no supply, which
    // would otherwise pass as success. When the listing itself failed, complete is false,
    // ListSupplies has already noted why, and the return below reports the failure.
    if (supplies.list.empty() && supplies.complete) {
        Note(call.command, "no power supply under %s", kPowerSupplies);
        return Outcome::kFailed;
    }
    return FromResult(supplies.complete);
}

}  // namespace

// There is no slash at the end; the code that builds paths from it adds one.
const char kPowerSupplies[] = "/sys/class/power_supply";

// The whole name must match, so temp does not find temp_min. The pointer returned goes into the
// static table: it stays valid for the life of the program, and Rank depends on it being an
// element of that array.
const SupplyAttribute *FindSupplyAttribute(std::string_view name) {
    const SupplyAttribute *end = std::end(kSupplyAttributes);
    const SupplyAttribute *found =
        std::find_if(std::begin(kSupplyAttributes), end,
                     [name](const SupplyAttribute &attribute) { return name == attribute.name; });
    return found != end ? found : nullptr;
}

// A cut value counts as absent here, so a summary is not built on the first part of a longer text.
// The pointer returned belongs to this supply's values and stops being valid when that vector is
// changed or destroyed.
const std::string *Supply::Text(std::string_view attribute) const {
    const auto found =
        std::find_if(values.begin(), values.end(), [attribute](const SupplyValue &value) {
            return value.read && !value.cut && value.name == attribute;
        });
    return found != values.end() ? &found->text : nullptr;
}

// When the attribute is absent, unread or cut, *number is left as it was, so a caller must go by
// the result and not by the number.
bool Supply::Number(std::string_view attribute, long long *number) const {
    const std::string *text = Text(attribute);
    return text != nullptr && AsNumber(*text, number);
}

// digits is the index where the digits must begin: 1 after a sign, otherwise 0. For "-12" it is 1
// and the rest is all digits, giving -12. An empty text and a lone "+" both have a size equal to
// digits and are refused, as is "3.7" because of its point. Spaces are refused too, although
// strtoll would skip leading ones.
bool AsNumber(const std::string &text, long long *number) {
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == digits ||
        text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would make a good number fail. 9223372036854775808, one more than the largest value, sets
    // ERANGE and returns false, but *number has been overwritten by then.
    errno = 0;
    *number = strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

// The list is emptied first, so names left over from an earlier call do not mix with the new ones.
// True with an empty list is a valid answer, and ReadSupplies passes the result on as the starting
// value of complete.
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
        // stat follows the link, so the test for a directory sees the device's directory; lstat
        // would see a link and drop the supply. An entry whose target has gone fails stat and is
        // skipped without a note.
        struct stat status;
        // The class holds a link per supply to its device's directory.
        if (entry->d_name[0] == '.' || stat(path.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
            continue;
        }
        // The name is copied into a string here, which matters because a later readdir may reuse
        // the entry's memory.
        names->push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order. Sorting keeps the reports steady from run to run, and it decides
    // which battery FindSystemBattery meets first when several qualify.
    std::sort(names->begin(), names->end());
    return true;
}

// A FIFO or a socket is not filtered out: it stays in the list so that ReadSupply can show it as
// unreadable with a reason. On failure nothing runs after opendir, which keeps errno intact for
// the caller.
bool ListSupplyAttributes(const std::string &directory, std::vector<std::string> *names) {
    names->clear();
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return false;
    }
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // lstat is needed here, unlike in ListSupplies: it describes the link itself, so device
        // and subsystem can be recognised as links and left out. An entry that disappears before
        // this check is left out as well.
        struct stat status;
        // The device's links (device, subsystem) and groups (power, hwmon) are no attributes,
        // nor is the uevent a supply sends.
        if (name == "." || name == ".." || name == "uevent" ||
            lstat(Join(directory, name).c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
            S_ISDIR(status.st_mode)) {
            continue;
        }
        names->push_back(name);
    }
    closedir(dir);
    // Rank decides first and the name breaks ties. The names bar, capacity, foo and status come
    // out as status (3), capacity (12), bar, foo, the last two sharing the rank past the table.
    std::sort(names->begin(), names->end(), [](const std::string &a, const std::string &b) {
        const size_t rank_a = Rank(a);
        const size_t rank_b = Rank(b);
        return rank_a != rank_b ? rank_a < rank_b : a < b;
    });
    return true;
}

// A supply whose type is missing, unread or cut is passed over, while one without a usable scope
// is still put to the rule. The result points into supplies.list, so the caller must keep that
// object alive and unchanged while using it.
const Supply *FindSystemBattery(const Supplies &supplies) {
    for (const Supply &supply : supplies.list) {
        const std::string *type = supply.Text("type");
        const std::string *scope = supply.Text("scope");
        if (type != nullptr && bms::bed::IsSystemBattery(*type, scope != nullptr ? *scope : "")) {
            return &supply;
        }
    }
    return nullptr;
}

// The supply is added to the list first and then filled in place through back(). &= does not
// short-circuit, so ReadSupply still runs for the remaining supplies after one has failed, and a
// single bad attribute does not hide the others.
Supplies ReadSupplies(bool debug, const char *command) {
    Supplies supplies;
    std::vector<std::string> names;
    supplies.complete = ListSupplies(command, &names);
    for (const std::string &name : names) {
        supplies.list.push_back({name, {}});
        supplies.complete &= ReadSupply(debug, command, &supplies.list.back());
    }
    return supplies;
}

void PrintSupplies(const Supplies &supplies) {
    for (const Supply &supply : supplies.list) {
        printf("%s\n", supply.name.c_str());
        for (const SupplyValue &value : supply.values) {
            // A line break inside a value would otherwise look like another attribute in this
            // layout of one line each.
            const std::string line = OnOneLine(value.text);
            if (!value.read) {
                // Unread values must be dealt with first, since their text is empty and would
                // print as a blank value.
                printf("  %s: (unreadable: %s)\n", value.name.c_str(), value.why.c_str());
            } else if (value.cut && value.size > 0) {
                // A size of 0 means that the file's length is not known, so the total is given
                // here only when there is one; the next branch leaves it out.
                printf("  %s: %s (cut: the first %d of %lld bytes)\n", value.name.c_str(),
                       line.c_str(), kAttributeBytes, value.size);
            } else if (value.cut) {
                printf("  %s: %s (cut: the first %d bytes)\n", value.name.c_str(), line.c_str(),
                       kAttributeBytes);
            } else {
                // number is filled only to learn whether the text is numeric; the text itself is
                // printed. A capacity of 87 becomes "87 %", cycle_count has an empty unit and gets
                // no trailing space, and a word where a number was expected is shown without a
                // unit.
                long long number = 0;
                const bool with_unit = value.attribute != nullptr && value.attribute->number &&
                                       *value.attribute->unit != '\0' &&
                                       AsNumber(value.text, &number);
                printf("  %s: %s%s%s\n", value.name.c_str(), line.c_str(), with_unit ? " " : "",
                       with_unit ? value.attribute->unit : "");
            }
        }
    }
}

void WriteSupplies(JsonWriter *json, const Supplies &supplies) {
    json->BeginArray();
    for (const Supply &supply : supplies.list) {
        json->BeginObject();
        json->Key("name").String(supply.name);
        for (const SupplyValue &value : supply.values) {
            json->Key(value.name.c_str());
            // For a value read whole, the table decides before the text does. serial_number is
            // marked as no number, so "0042" stays a string with its zeros, while the same text in
            // an attribute outside the table is written as 42. A numeric attribute that holds a
            // word falls through to a string.
            long long number = 0;
            if (!value.read) {
                // An object in place of the value lets a reader of the JSON tell a failed read
                // from an attribute whose text happens to say something similar. A cut value gets
                // its own object for the same reason.
                json->BeginObject();
                json->Key("unreadable").String(value.why);
                json->EndObject();
            } else if (value.cut) {
                json->BeginObject();
                json->Key("cut").String(value.text);
                if (value.size > 0) {
                    json->Key("size").Number(value.size);
                } else {
                    json->Key("size").Null();
                }
                json->EndObject();
            } else if ((value.attribute == nullptr || value.attribute->number) &&
                       AsNumber(value.text, &number)) {
                // The ABI's words and names stay text, whatever a driver puts in them.
                json->Number(number);
            } else {
                json->String(value.text);
            }
        }
        json->EndObject();
    }
    json->EndArray();
}

const Command kBattery = {"battery", &kBatteryUsage, {}, 0, kJson, Battery};

}  // namespace bmsctl

// The telemetry command: an event reported in one call.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <bms/bms.h>

#include <string>
#include <vector>

#include "command.h"
#include "platform.h"

namespace bmsctl {
namespace {

// One NAME=TYPE:VALUE argument, checked before anything is created.
struct Item {
    char type;
    std::string name;
    const char *text = nullptr;  // for 's'
    long number = 0;             // for 'i' and 'l'
    float real = 0;              // for 'f'
    std::vector<int> cells;      // for 'a'
};

bool ParseLong(const char *text, long *out) {
    if (*text == '\0') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    *out = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// "1,2,3"; an empty list is an array of no elements.
bool ParseCells(const char *text, std::vector<int> *cells) {
    std::string list = text;
    if (list.empty()) {
        return true;
    }
    list += ',';
    size_t start = 0;
    for (size_t comma = list.find(','); comma != std::string::npos;
         start = comma + 1, comma = list.find(',', start)) {
        int cell = 0;
        if (!ParseInt(list.substr(start, comma - start).c_str(), INT32_MIN, INT32_MAX, &cell)) {
            return false;
        }
        cells->push_back(cell);
    }
    return true;
}

// True when a digit of the number's significand, before any exponent, is not a zero.
bool NonZeroDigits(const char *text) {
    const char *digits = text + strspn(text, " \t\n\v\f\r+-");
    const bool hex = strncasecmp(digits, "0x", 2) == 0;
    for (const char *c = digits + (hex ? 2 : 0);
         *c != '\0' && strchr(hex ? "pP" : "eE", *c) == nullptr; ++c) {
        if (*c != '0' && (hex ? isxdigit(static_cast<unsigned char>(*c))
                              : isdigit(static_cast<unsigned char>(*c)))) {
            return true;
        }
    }
    return false;
}

// A float as strtof reads it, refusing what it can only approximate as an infinity or as 0.
// A written infinity or NaN passes: what the library makes of one is its own to say.
const char *ParseFloat(const char *text, float *out) {
    char *end = nullptr;
    errno = 0;
    *out = strtof(text, &end);
    if (*text == '\0' || *end != '\0') {
        return "the value is not a float";
    }
    if (isinf(*out) && errno == ERANGE) {
        return "the value overflows a float";
    }
    // Whether strtof sets ERANGE for an underflow is the C library's choice; the digits say.
    if (*out == 0 && NonZeroDigits(text)) {
        return "the value underflows a float to 0";
    }
    return nullptr;
}

// One NAME=TYPE:VALUE argument, checked before anything is created. Null when it is one;
// otherwise what is wrong with it.
const char *ParseItem(const char *arg, Item *item) {
    const char *equals = strchr(arg, '=');
    if (equals == nullptr || equals[1] == '\0' || equals[2] != ':' ||
        strchr("ilfsa", equals[1]) == nullptr) {
        return "not NAME=T:VALUE with T one of i (int), l (long), f (float), s (string), "
               "a (ints, comma-separated)";
    }
    item->name.assign(arg, static_cast<size_t>(equals - arg));
    item->type = equals[1];
    const char *value = equals + 3;
    switch (item->type) {
        case 's':
            item->text = value;
            return nullptr;
        case 'i': {
            int number = 0;
            const bool ok = ParseInt(value, INT32_MIN, INT32_MAX, &number);
            item->number = number;
            return ok ? nullptr : "the value is not a whole number from -2147483648 to 2147483647";
        }
        case 'l':
            return ParseLong(value, &item->number)
                       ? nullptr
                       : "the value is not a whole number from -9223372036854775808 to "
                         "9223372036854775807";
        case 'f':
            return ParseFloat(value, &item->real);
        default:  // 'a'
            return ParseCells(value, &item->cells)
                       ? nullptr
                       : "the value is not a list of whole numbers from -2147483648 to "
                         "2147483647";
    }
}

struct Fill {
    bool debug;
    const std::vector<Item> *items;
};

// The fill function: every item through its writer; a refused one abandons the event.
int WriteItems(void *obj, void *data, int) {
    const Fill &fill = *static_cast<const Fill *>(data);
    for (const Item &item : *fill.items) {
        const char *name = item.name.c_str();
        bool written = false;
        switch (item.type) {
            case 's':
                written = BmsBigDataWriteString(fill.debug, obj, name, item.text);
                break;
            case 'i':
                written = BmsBigDataWriteInt(fill.debug, obj, name, static_cast<int>(item.number));
                break;
            case 'l':
                written = BmsBigDataWriteLong(fill.debug, obj, name, item.number);
                break;
            case 'f':
                written = BmsBigDataWriteFloat(fill.debug, obj, name, item.real);
                break;
            case 'a': {
                // An empty vector may have no storage; the writer refuses a null array even
                // for no elements.
                const int none = 0;
                written = BmsBigDataWriteArrayInt(fill.debug, obj, name,
                                                  item.cells.empty() ? &none : item.cells.data(),
                                                  static_cast<int>(item.cells.size()));
                break;
            }
        }
        if (!written) {
            return 1;
        }
    }
    return 0;
}

// clang-format off
constexpr Usage kEventUsage = {
    "event NUMBER [NAME=T:V...]",
    "report an event in one call; T: i int, l long, f float, s string, a ints 1,2,3",
    "Calls:\n"
    "  BmsBigDataReport, whose fill function writes each parameter in order with\n"
    "  BmsBigDataWriteInt, BmsBigDataWriteLong, BmsBigDataWriteFloat, BmsBigDataWriteString\n"
    "  or BmsBigDataWriteArrayInt\n"
    "Arguments:\n"
    "  NUMBER    the event number, a whole number that fits a long\n"
    "  NAME=T:V  a parameter: its name, its type T and its value V (all after the first ':'):\n"
    "            i an int, l a long, f a float (one strtof reads without overflow or underflow\n"
    "            to 0), s a string, a ints separated by commas (cells=a:1,2,3; a: is empty)\n",
    kEventExits};
// clang-format on

Outcome Event(const Call &call) {
    long event = 0;
    if (!ParseLong(call.args[0], &event)) {
        Note(call.command, "NUMBER must be a whole number from %ld to %ld, not '%s'", LONG_MIN,
             LONG_MAX, call.args[0]);
        return Outcome::kBadUsage;
    }
    std::vector<Item> items(static_cast<size_t>(call.count - 1));
    for (int i = 1; i < call.count; ++i) {
        if (const char *wrong = ParseItem(call.args[i], &items[static_cast<size_t>(i - 1)])) {
            Note(call.command, "'%s': %s", call.args[i], wrong);
            return Outcome::kBadUsage;
        }
    }
    Fill fill = {call.debug, &items};
    if (!BmsBigDataReport(call.debug, event, WriteItems, &fill, call.count - 1)) {
        return Outcome::kFailed;
    }
    NoteIfTelemetryOff(call.command);
    return Outcome::kSucceeded;
}

}  // namespace

const Command kEvent = {"event", &kEventUsage, {"NUMBER"}, 256, 0, Event};

}  // namespace bmsctl

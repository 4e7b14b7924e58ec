// Telemetry commands: an event reported in one call, and what the host spool received.
#include <errno.h>
#include <math.h>
#include <plovex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <bms/bms.h>

#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

// One NAME=TYPE:VALUE argument, checked before anything is created.
struct Item {
    // One of i, l, f, s and a once ParseItem has succeeded; it decides which field below holds the
    // value.
    char type;
    std::string name;
    // Points into the command's argument, not to a copy, so the arguments must outlive the item.
    const char *text = nullptr;  // for 's'
    long number = 0;             // for 'i' and 'l'
    float real = 0;              // for 'f'
    std::vector<int> cells;      // for 'a'
};

// The whole text must be one decimal number that fits a long. As strtol does, it takes leading
// white space and a sign. *out may be changed even on failure.
bool ParseLong(const char *text, long *out) {
    if (*text == '\0') {
        return false;
    }
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise count against a good number.
    errno = 0;
    *out = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// "1,2,3"; an empty list is an array of no elements.
bool ParseCells(const char *text, std::vector<int> *cells) {
    // Cells read before a bad one stay in `cells`; the caller gives up the whole item then.
    std::string list = text;
    if (list.empty()) {
        return true;
    }
    // The added comma lets the loop treat the last element like the others: "1,2" becomes "1,2,"
    // and gives "1" and "2".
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

// Splits at the first '=', so a string value may hold others. In "volts=i:12" the name is "volts",
// the type is the character after '=', and the value starts three past it, at "12".
bool ParseItem(const char *arg, Item *item) {
    const char *equals = strchr(arg, '=');
    // The order matters: equals[2] may be read only once equals[1] is known not to be the end of
    // the text.
    if (equals == nullptr || equals[1] == '\0' || equals[2] != ':') {
        return false;
    }
    item->name.assign(arg, static_cast<size_t>(equals - arg));
    item->type = equals[1];
    const char *value = equals + 3;
    char *end = nullptr;
    switch (item->type) {
        // Any text will do, an empty one included.
        case 's':
            item->text = value;
            return true;
        case 'i': {
            int number = 0;
            const bool ok = ParseInt(value, INT32_MIN, INT32_MAX, &number);
            item->number = number;
            return ok;
        }
        case 'l':
            return ParseLong(value, &item->number);
        case 'f':
            // What the library makes of an infinity or NaN is its own to say.
            item->real = strtof(value, &end);
            // Refuses an empty value and trailing characters. errno is not consulted, so a number
            // too large for a float goes on as an infinity.
            return *value != '\0' && *end == '\0';
        case 'a':
            return ParseCells(value, &item->cells);
        default:
            return false;
    }
}

// What Event hands to WriteItems through the library's untyped pointer. The items are pointed to,
// not copied, so they must last as long as the report.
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
                // Loses nothing: ParseItem accepted only values within the range of an int for
                // this type.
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
        // Stops at the first refusal, so the items after it are not offered to the library.
        if (!written) {
            return 1;
        }
    }
    return 0;
}

// Needs at least one argument, since args[0] is read and count - 1 taken as a size without a test.
Outcome Event(bool debug, char **args, int count) {
    long event = 0;
    if (!ParseLong(args[0], &event)) {
        fprintf(stderr, "bmsctl: event: NUMBER must be a decimal long\n");
        return Outcome::kBadUsage;
    }
    // One slot for each argument after NUMBER: args[i] is parsed into items[i - 1]. All are parsed
    // before the library is called, so a bad last item means that nothing is reported.
    std::vector<Item> items(static_cast<size_t>(count - 1));
    for (int i = 1; i < count; ++i) {
        if (!ParseItem(args[i], &items[static_cast<size_t>(i - 1)])) {
            fprintf(stderr,
                    "bmsctl: event: '%s' is not NAME=T:VALUE with T one of i (int), l (long), "
                    "f (float), s (string), a (ints, comma-separated)\n",
                    args[i]);
            return Outcome::kBadUsage;
        }
    }
    Fill fill = {debug, &items};
    return FromResult(BmsBigDataReport(debug, event, WriteItems, &fill, count - 1));
}

// One send's packets as they come, joined in index order once all are there.
struct Received {
    std::string send;
    size_t count = 0;
    // Keyed by the packet's index, from 1. The map's order puts packets that came out of order
    // back in sequence.
    std::map<size_t, std::string> payloads;
    // Set by a repeated index or by a packet whose count differs from the first one's, and never
    // cleared.
    bool broken = false;
};

// "plovex1 <send> <index>/<count> <payload>"
bool ParsePacket(const std::string &line, std::string *send, size_t *index, size_t *count,
                 std::string *payload) {
    static const char kMagic[] = "plovex1 ";
    // Less the terminating NUL, so 8. In "plovex1 ab 2/3 {}" the send starts at 8, the numbers at
    // 11, and the space before the payload is at 14.
    const size_t send_at = sizeof(kMagic) - 1;
    // When no space is found, npos + 1 wraps round to 0, which is why 0 stands for "missing"
    // below.
    const size_t numbers_at = line.find(' ', send_at) + 1;
    const size_t payload_at = numbers_at == 0 ? std::string::npos : line.find(' ', numbers_at);
    if (line.compare(0, send_at, kMagic) != 0 || numbers_at == 0 ||
        payload_at == std::string::npos) {
        return false;
    }
    char *end = nullptr;
    const char *numbers = line.c_str() + numbers_at;
    *index = strtoul(numbers, &end, 10);
    if (*end != '/') {
        return false;
    }
    *count = strtoul(end + 1, &end, 10);
    // The count must end exactly at the space, so "2/3x" is refused. An index from 1 to the count
    // also rules out a count of 0.
    if (end != line.c_str() + payload_at || *index < 1 || *index > *count) {
        return false;
    }
    *send = line.substr(send_at, numbers_at - 1 - send_at);
    *payload = line.substr(payload_at + 1);
    return true;
}

Outcome Spool(bool, char **args, int count) {
    const char *path = count > 0 ? args[0] : getenv(PLOVEX_SPOOL_ENV);
    if (path == nullptr || *path == '\0') {
        fprintf(stderr, "bmsctl: spool: no FILE given and %s is not set\n", PLOVEX_SPOOL_ENV);
        return Outcome::kBadUsage;
    }
    FILE *spool = fopen(path, "re");
    if (spool == nullptr) {
        fprintf(stderr, "bmsctl: spool: cannot read %s: %s\n", path, strerror(errno));
        return Outcome::kFailed;
    }
    // Sends in the order they first appear, which is the order of printing. by_send holds
    // positions rather than pointers because the vector moves its elements as it grows.
    std::vector<Received> sends;
    std::map<std::string, size_t> by_send;
    Outcome outcome = Outcome::kSucceeded;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    // getline reuses and enlarges one buffer over all the lines, so it is freed once, after the
    // loop.
    while ((length = getline(&line, &capacity, spool)) > 0) {
        std::string text(line, static_cast<size_t>(length));
        if (text.back() == '\n') {
            text.pop_back();
        }
        std::string send, payload;
        size_t index = 0, total = 0;
        // A bad line fails the command but does not stop it: the sends that are complete are still
        // printed.
        if (!ParsePacket(text, &send, &index, &total, &payload)) {
            fprintf(stderr, "bmsctl: spool: not a packet: %.60s\n", text.c_str());
            outcome = Outcome::kFailed;
            continue;
        }
        // The position is the one a new send is about to take. For a known send emplace changes
        // nothing and yields the position stored before.
        const auto found = by_send.emplace(send, sends.size());
        if (found.second) {
            sends.push_back(Received{send, total, {}, false});
        }
        Received &received = sends[found.first->second];
        // A packet with another count is not stored at all, because || stops first. For a repeated
        // index, emplace keeps the earlier payload and reports the clash.
        received.broken |=
            total != received.count || !received.payloads.emplace(index, payload).second;
    }
    free(line);
    fclose(spool);
    for (const Received &received : sends) {
        // Stored indexes are distinct and lie between 1 and the count, so having as many as the
        // count means that none is missing. Packets 1 and 3 of 3 make two, and the send is
        // incomplete.
        if (received.broken || received.payloads.size() != received.count) {
            fprintf(stderr, "bmsctl: spool: send %s is incomplete\n", received.send.c_str());
            outcome = Outcome::kFailed;
            continue;
        }
        for (const auto &packet : received.payloads) {
            fwrite(packet.second.data(), 1, packet.second.size(), stdout);
        }
        fputc('\n', stdout);
    }
    return outcome;
}

constexpr Command kCommands[] = {
    {"event", "NUMBER [NAME=T:V...]",
     "report an event in one call; T: i int, l long, f float, s string, a ints 1,2,3", 1, 256,
     Event},
    {"spool", "[FILE]", "print, as JSON, each event FILE (default $" PLOVEX_SPOOL_ENV ") received",
     0, 1, Spool},
};

}  // namespace

const CommandGroup kBigDataCommands = MakeGroup("telemetry", kCommands);

}  // namespace bmsctl

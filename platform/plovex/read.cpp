// The spool read back: its lines taken apart as the writer makes packets, and the packets of
// each send joined.
#include <errno.h>
#include <fcntl.h>
#include <plovex_host.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

namespace plovex {
namespace {

// One line of the spool as a packet: "<magic><id> <index>/<count> <payload>".
struct Packet {
    const char *id;
    size_t id_length;
    size_t index;
    size_t count;
    const char *payload;
    size_t payload_length;
    bool torn;  // the spool's last line, which lacks its newline
    bool lead;  // the first packet of its send
};

// The packets of a spool, on the heap for the scope.
struct Packets {
    Packet *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    Packets() = default;
    Packets(const Packets &) = delete;
    Packets &operator=(const Packets &) = delete;
    ~Packets() { free(items); }
};

bool Push(Packets *packets, const Packet &packet) {
    if (packets->count == packets->capacity) {
        const size_t grown = packets->capacity == 0 ? 64 : packets->capacity * 2;
        void *more = grown > SIZE_MAX / sizeof(Packet)
                         ? nullptr
                         : realloc(packets->items, grown * sizeof(Packet));
        if (more == nullptr) {
            return false;
        }
        packets->items = static_cast<Packet *>(more);
        packets->capacity = grown;
    }
    packets->items[packets->count++] = packet;
    return true;
}

int ReadAll(const char *path, Text *out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -errno;
    }
    int result = 0;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            result = got < 0 ? -errno : 0;
            break;
        }
        out->Append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // An empty spool still gets its terminating NUL.
    out->Append("", 0);
    return result == 0 && !out->ok() ? -ENOMEM : result;
}

// Digits only, as the writer writes them; false on anything else or an overflow.
bool ReadNumber(const char **at, const char *end, size_t *number) {
    const char *start = *at;
    *number = 0;
    for (; *at < end && **at >= '0' && **at <= '9'; ++*at) {
        const size_t digit = static_cast<size_t>(**at - '0');
        if (*number > (SIZE_MAX - digit) / 10) {
            return false;
        }
        *number = *number * 10 + digit;
    }
    return *at > start;
}

// The writer's ids: kSendIdLength lower-case hex digits, then the space.
bool ReadId(const char **at, const char *end) {
    if (static_cast<size_t>(end - *at) <= kSendIdLength || (*at)[kSendIdLength] != ' ') {
        return false;
    }
    for (size_t i = 0; i < kSendIdLength; ++i) {
        const char c = (*at)[i];
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) {
            return false;
        }
    }
    *at += kSendIdLength + 1;
    return true;
}

bool ParsePacket(const char *line, size_t length, Packet *packet) {
    const size_t magic = sizeof(kPacketMagic) - 1;
    const char *end = line + length;
    if (length < magic || memcmp(line, kPacketMagic, magic) != 0) {
        return false;
    }
    packet->id = line + magic;
    packet->id_length = kSendIdLength;
    const char *at = packet->id;
    if (!ReadId(&at, end)) {
        return false;
    }
    if (!ReadNumber(&at, end, &packet->index) || at == end || *at++ != '/' ||
        !ReadNumber(&at, end, &packet->count) || at == end || *at++ != ' ') {
        return false;
    }
    packet->payload = at;
    packet->payload_length = static_cast<size_t>(end - at);
    return packet->index >= 1 && packet->index <= packet->count;
}

bool SameSend(const Packet &a, const Packet &b) {
    return a.id_length == b.id_length && memcmp(a.id, b.id, a.id_length) == 0;
}

// The lines of `spool`, cut in place: each packet kept, each other line reported.
bool SplitLines(char *spool, size_t size, const plovex_host_spool_reader &reader,
                Packets *packets) {
    for (size_t at = 0; at < size;) {
        char *line = spool + at;
        char *newline = static_cast<char *>(memchr(line, '\n', size - at));
        const size_t length = newline != nullptr ? static_cast<size_t>(newline - line) : size - at;
        at += length + 1;
        line[length] = '\0';
        Packet packet = {};
        if (!ParsePacket(line, length, &packet)) {
            if (reader.not_a_packet != nullptr) {
                reader.not_a_packet(reader.cookie, line, length);
            }
            continue;
        }
        packet.torn = newline == nullptr;
        packet.lead = true;
        for (size_t i = 0; i < packets->count && packet.lead; ++i) {
            packet.lead = !packets->items[i].lead || !SameSend(packets->items[i], packet);
        }
        if (!Push(packets, packet)) {
            return false;
        }
    }
    return true;
}

// True when `json` is one object that ends at its last byte. A packet cut mid-payload and then
// ended by the next send's newline reads as a whole line: only the text it cuts short shows it.
// Brackets are counted outside strings; the writer's text has no other way to hide one.
bool IsWholeObject(const char *json, size_t length) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && (depth == 0 || --depth == 0)) {
            // Where the outermost bracket closes, the object must end.
            return c == '}' && json[0] == '{' && i + 1 == length;
        }
    }
    return false;
}

// The send whose first packet is `lead`: its payloads joined into `json`, or false when one is
// missing, doubled, torn or counted otherwise, or when what they join is not a whole object.
bool JoinSend(const Packets &packets, size_t lead, Text *json) {
    const Packet &first = packets.items[lead];
    // More packets than the spool holds cannot all be there.
    if (first.count > packets.count - lead) {
        return false;
    }
    for (size_t index = 1; index <= first.count; ++index) {
        const Packet *found = nullptr;
        for (size_t i = lead; i < packets.count; ++i) {
            const Packet &packet = packets.items[i];
            if (!SameSend(packet, first)) {
                continue;
            }
            if (packet.torn || packet.count != first.count) {
                return false;
            }
            if (packet.index == index) {
                if (found != nullptr) {
                    return false;
                }
                found = &packet;
            }
        }
        if (found == nullptr) {
            return false;
        }
        json->Append(found->payload, found->payload_length);
    }
    json->Append("", 0);
    return json->ok() && IsWholeObject(json->data(), json->size());
}

}  // namespace
}  // namespace plovex

using plovex::Packet;

PLOVEX_EXPORT int plovex_host_read_spool(const char *path, const plovex_host_spool_reader *reader) {
    if (path == nullptr || reader == nullptr) {
        return -EINVAL;
    }
    plovex::Text spool;
    if (const int result = plovex::ReadAll(path, &spool)) {
        return result;
    }
    plovex::Packets packets;
    if (!plovex::SplitLines(const_cast<char *>(spool.data()), spool.size(), *reader, &packets)) {
        return -ENOMEM;
    }
    for (size_t i = 0; i < packets.count && reader->send != nullptr; ++i) {
        const Packet &lead = packets.items[i];
        if (!lead.lead) {
            continue;
        }
        plovex::Text json;
        const bool whole = plovex::JoinSend(packets, i, &json);
        // The id ends at a space, where the line was not cut: a copy names it.
        plovex::Text id;
        id.Append(lead.id, lead.id_length);
        if (!id.ok() || !json.ok()) {
            return -ENOMEM;
        }
        reader->send(reader->cookie, id.data(), whole ? json.data() : nullptr,
                     whole ? json.size() : 0);
    }
    return 0;
}

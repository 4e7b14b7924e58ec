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
};

// Holds a heap array for the scope.
template <typename T>
struct HeapArray {
    T *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    HeapArray() = default;
    HeapArray(const HeapArray &) = delete;
    HeapArray &operator=(const HeapArray &) = delete;
    ~HeapArray() { free(items); }

    bool Push(const T &item) {
        if (count == capacity) {
            const size_t grown = capacity == 0 ? 64 : capacity * 2;
            void *more = grown > SIZE_MAX / sizeof(T) ? nullptr : realloc(items, grown * sizeof(T));
            if (more == nullptr) {
                return false;
            }
            items = static_cast<T *>(more);
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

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

bool ParsePacket(const char *line, size_t length, Packet *packet) {
    const size_t magic = sizeof(kPacketMagic) - 1;
    const char *end = line + length;
    if (length < magic || memcmp(line, kPacketMagic, magic) != 0) {
        return false;
    }
    packet->id = line + magic;
    const char *space = static_cast<const char *>(memchr(packet->id, ' ', end - packet->id));
    if (space == nullptr || space == packet->id) {
        return false;
    }
    packet->id_length = static_cast<size_t>(space - packet->id);
    const char *at = space + 1;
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
                HeapArray<Packet> *packets) {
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
        if (!packets->Push(packet)) {
            return false;
        }
    }
    return true;
}

// The send whose first packet is `first`: its payloads joined into `json`, or false when one is
// missing, doubled, torn or counted otherwise.
bool JoinSend(const HeapArray<Packet> &packets, size_t first, Text *json) {
    const Packet &lead = packets.items[first];
    // More packets than the spool holds cannot all be there.
    if (lead.count > packets.count - first) {
        return false;
    }
    HeapArray<const Packet *> slots;
    for (size_t i = 0; i < lead.count; ++i) {
        if (!slots.Push(nullptr)) {
            return false;
        }
    }
    for (size_t i = first; i < packets.count; ++i) {
        const Packet &packet = packets.items[i];
        if (!SameSend(packet, lead)) {
            continue;
        }
        if (packet.torn || packet.count != lead.count || slots.items[packet.index - 1] != nullptr) {
            return false;
        }
        slots.items[packet.index - 1] = &packet;
    }
    for (size_t i = 0; i < lead.count; ++i) {
        if (slots.items[i] == nullptr) {
            return false;
        }
        json->Append(slots.items[i]->payload, slots.items[i]->payload_length);
    }
    json->Append("", 0);
    return json->ok();
}

}  // namespace
}  // namespace plovex

using plovex::HeapArray;
using plovex::Packet;

PLOVEX_EXPORT int plovex_host_read_spool(const char *path, const plovex_host_spool_reader *reader) {
    if (path == nullptr || reader == nullptr) {
        return -EINVAL;
    }
    plovex::Text spool;
    if (const int result = plovex::ReadAll(path, &spool)) {
        return result;
    }
    HeapArray<Packet> packets;
    if (!plovex::SplitLines(const_cast<char *>(spool.data()), spool.size(), *reader, &packets)) {
        return -ENOMEM;
    }
    // The first packet of each send, in the spool's order.
    HeapArray<size_t> firsts;
    for (size_t i = 0; i < packets.count; ++i) {
        bool seen = false;
        for (size_t f = 0; f < firsts.count && !seen; ++f) {
            seen = plovex::SameSend(packets.items[firsts.items[f]], packets.items[i]);
        }
        if (!seen && !firsts.Push(i)) {
            return -ENOMEM;
        }
    }
    for (size_t f = 0; f < firsts.count && reader->send != nullptr; ++f) {
        const Packet &lead = packets.items[firsts.items[f]];
        plovex::Text json;
        const bool whole = plovex::JoinSend(packets, firsts.items[f], &json);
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

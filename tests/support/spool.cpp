/*
 * Reads a spool file whole, splits it into lines, groups the packets by send, joins each send's
 * payloads and decodes the JSON they make into an event. ReadSpool drives this, with ParsePacket
 * for a line and DecodeEvent for the joined text. A problem is added to the spool's errors and
 * reading goes on with the next line or send, so one bad packet does not hide the others. The
 * SpoolParam factories build values that operator== can compare with decoded ones.
 */
#include "support/spool.h"

#include <errno.h>
#include <plovex.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "support/json.h"

namespace bms::test {

// The factories fill the struct by position, so they depend on the order of its members. Members
// left out keep their defaults, as they do in a decoded parameter, and equality relies on that.
SpoolParam SpoolParam::String(std::string name, std::string value) {
    return {std::move(name), "string", std::move(value)};
}

SpoolParam SpoolParam::Integer(std::string name, int64_t value) {
    return {std::move(name), "integer", "", value};
}

SpoolParam SpoolParam::Float(std::string name, float value) {
    return {std::move(name), "float", "", 0, value};
}

SpoolParam SpoolParam::Array(std::string name, std::vector<int64_t> items) {
    return {std::move(name), "array", "", 0, 0, std::move(items)};
}

// Every member counts, also those the type does not use. Floats are compared exactly, so the
// decimal text in the spool must have digits enough to give the same float back.
bool SpoolParam::operator==(const SpoolParam &other) const {
    return name == other.name && type == other.type && text == other.text &&
           integer == other.integer && real == other.real && items == other.items;
}

void PrintTo(const SpoolParam &param, std::ostream *os) {
    *os << param.name << "=" << param.type << ":";
    if (param.type == "string") {
        *os << "\"" << param.text << "\"";
    } else if (param.type == "integer") {
        *os << param.integer;
    } else if (param.type == "float") {
        *os << param.real;
    } else {
        for (size_t i = 0; i < param.items.size(); ++i) {
            *os << (i == 0 ? "" : ",") << param.items[i];
        }
    }
}

namespace {

// Takes plain decimal digits with no leading zero, so the smallest count is 1: "12" passes, while
// "0", "012" and "+1" do not.
bool ParseCount(const std::string &text, size_t *out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text[0] == '0') {
        return false;
    }
    *out = strtoull(text.c_str(), nullptr, 10);
    return true;
}

// "plovex1 <send> <index>/<count> <payload>", the newline already taken off.
bool ParsePacket(const std::string &line, SpoolPacket *packet, std::string *payload) {
    const std::string magic = "plovex1 ";
    if (line.compare(0, magic.size(), magic) != 0) {
        return false;
    }
    // Each search starts where the last one ended, and a search from npos gives npos, so one check
    // after all three is enough. A slash found only in the payload is caught later, when the text
    // before it fails as a count.
    const size_t send_end = line.find(' ', magic.size());
    const size_t slash = line.find('/', send_end);
    const size_t numbers_end = line.find(' ', slash);
    if (send_end == std::string::npos || slash == std::string::npos ||
        numbers_end == std::string::npos) {
        return false;
    }
    // The send's id: 32 lower-case hex digits.
    packet->send = line.substr(magic.size(), send_end - magic.size());
    if (packet->send.size() != 32 ||
        packet->send.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    *payload = line.substr(numbers_end + 1);
    // "2/3" passes and "4/3" does not. With ParseCount refusing 0, an accepted index lies between
    // 1 and the count, which ReadSpool needs to tell whether a send is complete.
    return ParseCount(line.substr(send_end + 1, slash - send_end - 1), &packet->index) &&
           ParseCount(line.substr(slash + 1, numbers_end - slash - 1), &packet->count) &&
           packet->index <= packet->count;
}

// A number written with a fraction or an exponent is refused even when its value is whole, such as
// 1.0.
bool ParseInteger(const Json &json, int64_t *out) {
    if (json.kind != Json::Kind::kNumber || json.number.find_first_of(".eE") != std::string::npos) {
        return false;
    }
    // strtoll clamps a number out of range and tells so only through errno, which it does not
    // clear on success; a value left from before would look like an overflow.
    errno = 0;
    *out = strtoll(json.number.c_str(), nullptr, 10);
    return errno == 0;
}

bool DecodeParam(const Json &json, SpoolParam *param, std::string *error) {
    const Json *name = json.Find("name");
    const Json *type = json.Find("type");
    const Json *value = json.Find("value");
    // Three members, with all three names found, leave no room for an unknown one. The null checks
    // come before the pointers are used.
    if (json.kind != Json::Kind::kObject || json.members.size() != 3 || name == nullptr ||
        type == nullptr || value == nullptr || name->kind != Json::Kind::kString ||
        type->kind != Json::Kind::kString) {
        *error = "a parameter is not {name, type, value}";
        return false;
    }
    param->name = name->text;
    param->type = type->text;
    // Stays false for a type that none of the branches knows, so such a parameter is refused too.
    bool ok = false;
    if (param->type == "string") {
        ok = value->kind == Json::Kind::kString;
        param->text = value->text;
    } else if (param->type == "integer") {
        ok = ParseInteger(*value, &param->integer);
    } else if (param->type == "float") {
        ok = value->kind == Json::Kind::kNumber;
        param->real = strtof(value->number.c_str(), nullptr);
    } else if (param->type == "array") {
        ok = value->kind == Json::Kind::kArray;
        for (const Json &item : value->items) {
            int64_t element = 0;
            // After the first bad item `ok` stays false and the rest are not parsed.
            ok = ok && ParseInteger(item, &element);
            param->items.push_back(element);
        }
    }
    if (!ok) {
        *error = "parameter " + param->name + " has a bad value for type " + param->type;
    }
    return ok;
}

// Works on an event whose `json` is already filled in, and adds the number and the parameters to
// it. On failure the event may be half filled, and ReadSpool drops it.
bool DecodeEvent(SpoolEvent *event, std::string *error) {
    Json json;
    if (!ParseJson(event->json, &json, error)) {
        return false;
    }
    const Json *number = json.Find("event");
    const Json *params = json.Find("params");
    int64_t value = -1;
    // The number is parsed as 64 bits so that the range can be checked before the cast: 4294967295
    // is accepted, 4294967296 is not.
    if (json.kind != Json::Kind::kObject || json.members.size() != 2 || number == nullptr ||
        !ParseInteger(*number, &value) || value < 0 || value > UINT32_MAX || params == nullptr ||
        params->kind != Json::Kind::kArray) {
        *error = "not {event, params}";
        return false;
    }
    event->number = static_cast<uint32_t>(value);
    for (const Json &item : params->items) {
        SpoolParam param;
        if (!DecodeParam(item, &param, error)) {
            return false;
        }
        event->params.push_back(std::move(param));
    }
    return true;
}

}  // namespace

Spool ReadSpool(const std::string &path) {
    Spool spool;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return spool;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string content = whole.str();
    // Noted once here; the loop below still takes the unfinished last line as a packet.
    if (!content.empty() && content.back() != '\n') {
        spool.errors.push_back("the spool does not end with a newline");
    }

    struct Send {
        std::map<size_t, std::string> payloads;
        size_t count = 0;
        // The map is sorted by id, so the place of a send's first packet in the file has to be
        // kept apart.
        size_t order = 0;
    };
    std::map<std::string, Send> sends;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        SpoolPacket packet;
        std::string payload;
        // A line of 99 characters has size 100. The newline is counted even for a last line that
        // lacks it.
        packet.size = end - start + 1;
        start = end + 1;
        if (!ParsePacket(line, &packet, &payload)) {
            spool.errors.push_back("not a packet: " + line.substr(0, 80));
            continue;
        }
        // A packet that is too long is an error but is still used, so its event can be decoded.
        if (packet.size > PLOVEX_PACKET_MAX) {
            spool.errors.push_back("packet of " + std::to_string(packet.size) + " bytes");
        }
        spool.packets.push_back(packet);
        auto found = sends.find(packet.send);
        if (found == sends.end()) {
            found = sends.emplace(packet.send, Send{}).first;
            // The first packet of a send sets the count that the later ones must repeat. `order`
            // is the size of the map after the insertion, so the first send gets 1.
            found->second.count = packet.count;
            found->second.order = sends.size();
        }
        Send &send = found->second;
        // A packet with another count is not stored, and for a repeated index the first payload
        // stays.
        if (packet.count != send.count || !send.payloads.emplace(packet.index, payload).second) {
            spool.errors.push_back("send " + packet.send + ": packet " +
                                   std::to_string(packet.index) + " does not fit");
        }
    }

    std::vector<std::pair<size_t, std::string>> order;
    for (const auto &[id, send] : sends) {
        order.emplace_back(send.order, id);
    }
    std::sort(order.begin(), order.end());
    for (const auto &[unused, id] : order) {
        const Send &send = sends[id];
        // The stored indexes are distinct and none is above the count, so equal sizes mean that
        // none is missing. Packets 1 and 3 of 3 give size 2 and the error.
        if (send.payloads.size() != send.count) {
            spool.errors.push_back("send " + id + " lacks packets");
            continue;
        }
        SpoolEvent event;
        event.send = id;
        event.packets = send.count;
        // The map yields the payloads by index, so packets may stand in the file in another order.
        for (const auto &[index, payload] : send.payloads) {
            event.json += payload;
        }
        std::string error;
        if (!DecodeEvent(&event, &error)) {
            spool.errors.push_back("send " + id + ": " + error);
            continue;
        }
        spool.events.push_back(std::move(event));
    }
    return spool;
}

}  // namespace bms::test

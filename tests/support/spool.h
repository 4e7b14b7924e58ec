// Reads back a telemetry spool: its packet lines, and the events they carry, decoded and
// checked against the documented form without the telemetry library's help.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace bms::test {

// One parameter as the spool carries it. `type` is "string", "integer", "float" or "array";
// only the member of that type is set.
struct SpoolParam {
    std::string name;
    std::string type;
    std::string text;
    int64_t integer = 0;
    float real = 0;
    std::vector<int64_t> items{};

    static SpoolParam String(std::string name, std::string value);
    static SpoolParam Integer(std::string name, int64_t value);
    static SpoolParam Float(std::string name, float value);
    static SpoolParam Array(std::string name, std::vector<int64_t> items);

    bool operator==(const SpoolParam &other) const;
};

void PrintTo(const SpoolParam &param, std::ostream *os);

using SpoolParams = std::vector<SpoolParam>;

struct SpoolEvent {
    std::string send;  // the 32 hex digits that name the send
    uint32_t number = 0;
    SpoolParams params;
    size_t packets = 0;
    std::string json;
};

struct SpoolPacket {
    std::string send;
    size_t index = 0;
    size_t count = 0;
    size_t size = 0;  // bytes of the whole line, its newline included
};

struct Spool {
    std::vector<SpoolPacket> packets;  // in file order
    std::vector<SpoolEvent> events;    // in the order of each send's first packet
    std::vector<std::string> errors;   // every way the file breaks the documented form
};

// Reads the spool at `path`. A missing file is an empty spool.
Spool ReadSpool(const std::string &path);

}  // namespace bms::test

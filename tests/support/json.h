// A strict JSON reader, enough to check what the telemetry library writes without trusting it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bms::test {

struct Json {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

    Kind kind = Kind::kNull;
    bool boolean = false;
    std::string number;  // as written, so that 64-bit integers and float digits survive
    std::string text;    // a string's value, escapes resolved, UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in the order written

    // The member called `key`, or null.
    const Json *Find(const std::string &key) const;
};

// Parses `text`, which must hold exactly one JSON value (whitespace around it allowed). On
// failure returns false and says where and why in `error`.
bool ParseJson(const std::string &text, Json *out, std::string *error);

}  // namespace bms::test

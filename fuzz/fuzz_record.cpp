// The record-file lookup on arbitrary content and an arbitrary name, through a real file, against
// an oracle of its own that says what the content must give: the value of the first record of
// that name, a malformed line before it, or no match with the last number scanned.
//
// Input: one byte of flags (bit 0: debug), the name up to the first NUL, then the file's content.
#include <limits.h>

#include <bms/file.h>

#include <string>

#include "fuzz_support.h"

namespace {

using bms::fuzz::Error;
using bms::fuzz::Expect;
using bms::fuzz::Info;
using bms::fuzz::LogLines;

// White space as the record format means it: the C locale's.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Expected {
    enum class Outcome { kFound, kNoMatch, kMalformed } outcome;
    int value;  // the record's number when found, else the last number scanned
};

// The lookup as the format describes it, written without the scanner: what the first 256 bytes
// of `content`, up to a NUL, say about `type`.
Expected Lookup(const std::string &content, const std::string &type) {
    std::string text = content.substr(0, 256);
    text = text.substr(0, text.find('\0'));
    int last = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        const size_t name_start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        const std::string name = line.substr(name_start, i - name_start);
        if (name.empty() || name.size() > 31) {
            return {Expected::Outcome::kMalformed, 0};
        }
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        bool negative = false;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
            negative = line[i] == '-';
            ++i;
        }
        if (i >= line.size() || !IsDigit(line[i])) {
            return {Expected::Outcome::kMalformed, 0};
        }
        long long magnitude = 0;
        for (; i < line.size() && IsDigit(line[i]); ++i) {
            magnitude = magnitude * 10 + (line[i] - '0');
            if (magnitude > static_cast<long long>(INT_MAX) + 1) {
                return {Expected::Outcome::kMalformed, 0};
            }
        }
        if (!negative && magnitude > INT_MAX) {
            return {Expected::Outcome::kMalformed, 0};
        }
        last = static_cast<int>(negative ? -magnitude : magnitude);
        if (name == type) {
            return {Expected::Outcome::kFound, last};
        }
    }
    return {Expected::Outcome::kNoMatch, last};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bms::fuzz::ScratchFile file("records");
    bms::fuzz::Input input(data, size);
    const bool debug = (input.Byte() & 1) != 0;
    const std::string type = input.Until('\0').substr(0, 64);
    const std::string content = input.Rest();
    file.Write(content);

    const Expected expected = Lookup(content, type);
    constexpr int kUntouched = 0x5a5a5a5a;
    int value = kUntouched;
    bms::fuzz::Log().Take();
    const bool found = BmsFileReadTypeInt(debug, file.path().c_str(), type.c_str(), &value);
    const LogLines lines = bms::fuzz::Log().Take();

    const auto summary = [&](int number, int ret) {
        return Info("bms_file", "read value " + std::to_string(number) + " of type " + type +
                                    " from file " + file.path() + ", ret=" + std::to_string(ret) +
                                    "\n");
    };
    LogLines want;
    switch (expected.outcome) {
        case Expected::Outcome::kFound:
            Expect(found, "a record of the name was not found");
            Expect(value == expected.value, "the value is not the first record's");
            if (debug) {
                want.push_back(summary(expected.value, 1));
            }
            break;
        case Expected::Outcome::kNoMatch:
            Expect(!found, "a name without a record was found");
            Expect(value == kUntouched, "the value was written without a match");
            if (debug) {
                want.push_back(summary(expected.value, 0));
            }
            break;
        case Expected::Outcome::kMalformed:
            Expect(!found, "a lookup past a malformed line succeeded");
            Expect(value == kUntouched, "the value was written after a malformed line");
            want.push_back(Error("bms_file", "parse failed\n"));
            break;
    }
    Expect(lines == want, "the lines differ; got:\n" + bms::fuzz::Describe(lines) + "expected:\n" +
                              bms::fuzz::Describe(want));
    return 0;
}

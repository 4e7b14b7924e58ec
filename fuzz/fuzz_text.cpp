// Reading text values on arbitrary content, through a real file: BmsFileReadStr places exactly
// the file's first len bytes and reads nothing past the buffer (an allocation of exactly len
// bytes, which AddressSanitizer guards); BmsFileReadInt gives what atoi gives for a number in
// the int range and saturates beyond it.
//
// Input: one byte of flags (bit 0: debug), two bytes choosing len (below 0xff00: 0 to 399;
// above: a negative len), then the file's content.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <bms/file.h>

#include <memory>
#include <string>

#include "fuzz_support.h"

namespace {

using bms::fuzz::Error;
using bms::fuzz::Expect;
using bms::fuzz::Info;
using bms::fuzz::LogLines;

constexpr char kSentinel = '\xa5';

int LenFrom(uint64_t raw) {
    if (raw == 0xffff) {
        return INT_MIN;
    }
    return raw < 0xff00 ? static_cast<int>(raw % 400) : -static_cast<int>(raw & 0xff) - 1;
}

void ExpectLines(const LogLines &got, const LogLines &want) {
    Expect(got == want, "the lines differ; got:\n" + bms::fuzz::Describe(got) + "expected:\n" +
                            bms::fuzz::Describe(want));
}

void CheckReadStr(bool debug, const std::string &path, const std::string &content, int len) {
    const size_t size = len > 0 ? static_cast<size_t>(len) : 0;
    std::unique_ptr<char[]> buf(new char[size]);
    memset(buf.get(), kSentinel, size);
    bms::fuzz::Log().Take();
    const bool ok = BmsFileReadStr(debug, path.c_str(), buf.get(), len);
    const LogLines lines = bms::fuzz::Log().Take();

    LogLines want;
    if (len < 0) {
        Expect(!ok, "a negative len was read");
        want.push_back(Error("bms_file", "len " + std::to_string(len) + " is invalid\n"));
    } else {
        Expect(ok, "a readable file was not read");
    }
    const size_t placed = len < 0 ? 0 : std::min(size, content.size());
    Expect(memcmp(buf.get(), content.data(), placed) == 0, "the bytes read are not the file's");
    for (size_t i = placed; i < size; ++i) {
        Expect(buf[i] == kSentinel, "bytes beyond the file's were written");
    }
    if (debug) {
        const std::string shown(buf.get(), strnlen(buf.get(), size));
        want.push_back(Info("bms_file", "read str " + shown + " from file " + path +
                                            ", ret=" + (ok ? "1" : "0") + "\n"));
    }
    ExpectLines(lines, want);
}

void CheckReadInt(bool debug, const std::string &path, const std::string &content) {
    // What the function sees: the first 32 bytes, as text.
    const std::string text = content.substr(0, 32).c_str();
    errno = 0;
    const long long wide = strtoll(text.c_str(), nullptr, 10);
    const bool in_range = errno == 0 && wide >= INT_MIN && wide <= INT_MAX;
    const int expected = in_range ? atoi(text.c_str()) : wide < 0 ? INT_MIN : INT_MAX;

    int value = 0x5a5a5a5a;
    bms::fuzz::Log().Take();
    const bool ok = BmsFileReadInt(debug, path.c_str(), &value);
    const LogLines lines = bms::fuzz::Log().Take();
    Expect(ok, "a readable file was not read");
    Expect(value == expected, "the number is not atoi's (or the saturated one): got " +
                                  std::to_string(value) + ", expected " + std::to_string(expected));
    LogLines want;
    if (debug) {
        want.push_back(Info("bms_file", "read int " + std::to_string(expected) + " from file " +
                                            path + ", ret=1\n"));
    }
    ExpectLines(lines, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bms::fuzz::ScratchFile file("value");
    bms::fuzz::Input input(data, size);
    const bool debug = (input.Byte() & 1) != 0;
    const int len = LenFrom(input.Number(2));
    const std::string content = input.Rest();
    file.Write(content);
    CheckReadStr(debug, file.path(), content, len);
    CheckReadInt(debug, file.path(), content);
    return 0;
}

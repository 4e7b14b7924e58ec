// Small text values in attribute files: a string, a decimal int, or a short composed text.
// Files are reached only through the raw read and write, so their checks and lines apply.
#include <limits.h>
#include <string.h>

#include <bms/file.h>

#include <array>

#include "common/export.h"
#include "common/format.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kFile;

// One short number or word: at most BMS_FILE_INT_BYTES read or BMS_FILE_TEXT_CHARS composed,
// always ending in a NUL. The bounded formatter keeps two bytes of its buffer back.
using TextBuffer = std::array<char, BMS_FILE_INT_BYTES + 1>;
static_assert(BMS_FILE_TEXT_CHARS == BMS_FILE_INT_BYTES + 1 - 2, "the composed limit");
constexpr int kReadChars = BMS_FILE_INT_BYTES;
// The line of a composed text that does not fit.
constexpr char kComposeFailure[] = "buf copy failed\n";

// atoi's rules (leading white space, an optional sign, digits up to the first other character,
// 0 without digits), but a number beyond the int range saturates instead of being undefined.
int ToInt(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool WriteText(const char *file, const char *text) {
    const size_t length = strlen(text);
    return BmsFileWriteBuffer(file, text, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Printable;
using bms::Priority;

BMS_EXPORT bool BmsFileReadStr(bool debug, const char *file, char *buf, int len) {
    const bool ok = BmsFileReadBuffer(file, buf, len);
    if (debug) {
        // Bounded by len: a caller's buffer of exactly len bytes has no NUL to stop at.
        BMS_LOG(Priority::kInfo, kFamily, "read str %.*s from file %s, ret=%d\n",
                buf != nullptr && len > 0 ? len : 0, buf != nullptr ? buf : "", Printable(file),
                ok ? 1 : 0);
    }
    return ok;
}

BMS_EXPORT bool BmsFileReadInt(bool debug, const char *file, int *value) {
    if (value == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "value is null\n");
        return false;
    }
    bms::TextBuffer text{};
    const bool ok = BmsFileReadBuffer(file, text.data(), bms::kReadChars);
    // Stored whatever the read gave, so a failed read leaves 0.
    *value = bms::ToInt(text.data());
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "read int %d from file %s, ret=%d\n", *value,
                Printable(file), ok ? 1 : 0);
    }
    return ok;
}

BMS_EXPORT bool BmsFileWriteStr(bool debug, const char *file, const char *str) {
    // A null str is refused by the raw write with its own line.
    const bool ok = str != nullptr ? bms::WriteText(file, str) : BmsFileWriteBuffer(file, str, 0);
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "write str %s to file %s, ret=%d\n", Printable(str),
                Printable(file), ok ? 1 : 0);
    }
    return ok;
}

// The composed writers: a text that did not fit is refused with its ERROR line and no summary;
// otherwise it is written and, with debug, summarised on either outcome.
BMS_EXPORT bool BmsFileWriteInt(bool debug, const char *file, int value) {
    bms::TextBuffer text{};
    if (!BMS_FORMAT_INTO(text, kFamily, bms::kComposeFailure, "%d", value)) {
        return false;
    }
    const bool ok = bms::WriteText(file, text.data());
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "write int %d to file %s, ret=%d\n", value,
                Printable(file), ok ? 1 : 0);
    }
    return ok;
}

BMS_EXPORT bool BmsFileWriteStrInt(bool debug, const char *file, const char *str, int value) {
    if (str == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "str is null\n");
        return false;
    }
    bms::TextBuffer text{};
    if (!BMS_FORMAT_INTO(text, kFamily, bms::kComposeFailure, "%s %d", str, value)) {
        return false;
    }
    const bool ok = bms::WriteText(file, text.data());
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "write strint %s %d to file %s, ret=%d\n", str, value,
                Printable(file), ok ? 1 : 0);
    }
    return ok;
}

BMS_EXPORT bool BmsFileWriteStrStr(bool debug, const char *file, const char *str1,
                                   const char *str2) {
    if (str1 == nullptr || str2 == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "str is null\n");
        return false;
    }
    bms::TextBuffer text{};
    if (!BMS_FORMAT_INTO(text, kFamily, bms::kComposeFailure, "%s %s", str1, str2)) {
        return false;
    }
    const bool ok = bms::WriteText(file, text.data());
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "write strstr %s %s to file %s, ret=%d\n", str1, str2,
                Printable(file), ok ? 1 : 0);
    }
    return ok;
}

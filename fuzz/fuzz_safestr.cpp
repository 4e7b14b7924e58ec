// The bounded string functions against their contracts: the scan never writes past a size it is
// given (every target is an allocation of exactly that size, which AddressSanitizer guards) and
// counts only the fields it assigned; a non-negative format result means the whole text is in
// the buffer, and a failure leaves it empty; a fill writes exactly its count or nothing.
//
// Input: one byte choosing the function, then that function's arguments (see each below).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <safestr.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using bms::fuzz::Expect;
using bms::fuzz::Input;

// --- sscanf_s --------------------------------------------------------------------------------

// What a conversion's argument is.
enum class Arg { kNone, kText, kInt, kUnsigned, kSChar, kShort, kLongLong, kLong };

struct Piece {
    const char *format;
    Arg arg;
    bool assigns;  // counts in the result (%n and suppressed ones do not)
    bool sized;    // takes a width digit from the input
};

constexpr Piece kPieces[] = {
    {"%s", Arg::kText, true, false},     {"%s", Arg::kText, true, true},
    {"%c", Arg::kText, true, false},     {"%c", Arg::kText, true, true},
    {"%d", Arg::kInt, true, false},      {"%i", Arg::kInt, true, false},
    {"%d", Arg::kInt, true, true},       {"%n", Arg::kInt, false, false},
    {"%u", Arg::kUnsigned, true, false}, {"%x", Arg::kUnsigned, true, false},
    {"%o", Arg::kUnsigned, true, false}, {"%hhd", Arg::kSChar, true, false},
    {"%hd", Arg::kShort, true, false},   {"%lld", Arg::kLongLong, true, false},
    {"%ld", Arg::kLong, true, false},    {"%*d", Arg::kNone, false, false},
    {"%*s", Arg::kNone, false, false},   {"%%", Arg::kNone, false, false},
    {" ", Arg::kNone, false, false},     {",", Arg::kNone, false, false},
    {"=", Arg::kNone, false, false},
};
constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);

// At most this many conversions take arguments, and this many pieces make a format.
constexpr size_t kArgSlots = 3;
constexpr size_t kMaxPieces = 8;

constexpr unsigned char kSentinel = 0xa5;

// One conversion's target: an allocation of exactly the size the scanner is told of.
struct Target {
    Arg arg = Arg::kNone;
    const Piece *piece = nullptr;
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;

    template <typename T>
    T *As() {
        return reinterpret_cast<T *>(bytes.get());
    }
};

// Calls sscanf_s with each slot's argument in its own type, so the variadic call is exact.
template <size_t Depth, typename... Args>
int ScanWith(const char *text, const char *format, Target *targets, Args... args) {
    if constexpr (Depth == kArgSlots) {
        return sscanf_s(text, format, args...);
    } else {
        Target &t = targets[Depth];
        switch (t.arg) {
            case Arg::kNone:
                return ScanWith<Depth + 1>(text, format, targets, args...);
            case Arg::kText:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<char>(),
                                           static_cast<unsigned int>(t.size));
            case Arg::kInt:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<int>());
            case Arg::kUnsigned:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<unsigned int>());
            case Arg::kSChar:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<signed char>());
            case Arg::kShort:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<short>());
            case Arg::kLongLong:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<long long>());
            case Arg::kLong:
                return ScanWith<Depth + 1>(text, format, targets, args..., t.As<long>());
        }
        return 0;
    }
}

size_t SizeOf(Arg arg) {
    switch (arg) {
        case Arg::kInt:
            return sizeof(int);
        case Arg::kUnsigned:
            return sizeof(unsigned int);
        case Arg::kSChar:
            return sizeof(signed char);
        case Arg::kShort:
            return sizeof(short);
        case Arg::kLongLong:
            return sizeof(long long);
        case Arg::kLong:
            return sizeof(long);
        case Arg::kNone:
        case Arg::kText:
            break;
    }
    return 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Input: the number of pieces, then per piece a byte choosing it (and a width digit, and for a
// text target its size, 0 to 40), then the text to scan.
void FuzzScan(Input *input) {
    std::string format;
    Target targets[kArgSlots];
    size_t slots = 0;
    size_t assigning = 0;
    const size_t pieces = input->Byte() % (kMaxPieces + 1);
    for (size_t i = 0; i < pieces; ++i) {
        const Piece &piece = kPieces[input->Byte() % kPieceCount];
        if (piece.arg != Arg::kNone && slots == kArgSlots) {
            continue;
        }
        std::string text = piece.format;
        if (piece.sized) {
            text.insert(1, std::to_string(1 + input->Byte() % 9));
        }
        format += text;
        if (piece.arg == Arg::kNone) {
            continue;
        }
        Target &t = targets[slots++];
        t.arg = piece.arg;
        t.piece = &piece;
        t.size = piece.arg == Arg::kText ? input->Byte() % 41 : SizeOf(piece.arg);
        t.bytes.reset(new unsigned char[t.size]);
        memset(t.bytes.get(), kSentinel, t.size);
        assigning += piece.assigns ? 1 : 0;
    }
    const std::string text = input->Rest();
    const int result = ScanWith<0>(text.c_str(), format.c_str(), targets);

    const std::string where = " (format \"" + format + "\")";
    Expect(result >= -1 && result <= static_cast<int>(assigning),
           "the result counts fields that were not there" + where);
    // The first `result` assigning conversions are the ones that succeeded.
    int succeeded = 0;
    for (size_t i = 0; i < slots; ++i) {
        Target &t = targets[i];
        if (strcmp(t.piece->format, "%n") == 0) {
            int count;
            memcpy(&count, t.bytes.get(), sizeof(count));
            int untouched;
            memset(&untouched, kSentinel, sizeof(untouched));
            Expect(count == untouched || (count >= 0 && static_cast<size_t>(count) <= text.size()),
                   "%n stored a count beyond the text" + where);
            continue;
        }
        if (!t.piece->assigns || succeeded++ >= result) {
            continue;
        }
        if (t.arg == Arg::kText && t.piece->format[1] == 's') {
            const char *word = t.As<char>();
            const size_t length = strnlen(word, t.size);
            Expect(length < t.size, "an assigned word is not terminated in its buffer" + where);
            Expect(length > 0, "an assigned word is empty" + where);
            for (size_t c = 0; c < length; ++c) {
                Expect(!IsSpace(word[c]), "an assigned word holds white space" + where);
            }
        }
    }
}

// --- snprintf_s ------------------------------------------------------------------------------

// Checks one format call: `reference(dest, size)` is the C library's snprintf of the same
// format and arguments, `bounded(dest, destMax, count)` the call under test.
template <typename Reference, typename Bounded>
void CheckFormat(size_t dest_max, size_t count, bool null_dest, Reference reference,
                 Bounded bounded) {
    const int length = reference(nullptr, 0);
    Expect(length >= 0, "the reference format failed");
    std::vector<char> whole(static_cast<size_t>(length) + 1);
    reference(whole.data(), whole.size());

    if (null_dest) {
        Expect(bounded(nullptr, dest_max, count) < 0, "a null destination was formatted into");
        return;
    }
    std::unique_ptr<char[]> dest(new char[dest_max]);
    memset(dest.get(), kSentinel, dest_max);
    const int result = bounded(dest.get(), dest_max, count);
    const size_t needed = static_cast<size_t>(length);
    const bool fits = dest_max > 0 && needed <= count && needed < dest_max;
    if (fits) {
        Expect(result == length, "a text that fits did not give its length");
        Expect(memcmp(dest.get(), whole.data(), needed + 1) == 0,
               "the formatted text is not the whole text");
    } else {
        Expect(result < 0, "a text that does not fit gave a non-negative result");
        Expect(dest_max == 0 || dest[0] == '\0', "a failed format left text in the buffer");
    }
}

#define BMS_CHECK_FORMAT(FORMAT, ...)                                           \
    CheckFormat(                                                                \
        dest_max, count, null_dest,                                             \
        [&](char *d, size_t n) { return snprintf(d, n, FORMAT, __VA_ARGS__); }, \
        [&](char *d, size_t m, size_t c) { return snprintf_s(d, m, c, FORMAT, __VA_ARGS__); })

// Input: a byte choosing the format, the buffer size (two bytes, up to 600), the count (a byte
// choosing the size less one, a number of its own, or no limit), a flag byte for a null buffer,
// two numbers, then two strings separated by a NUL.
void FuzzFormat(Input *input) {
    const unsigned choice = input->Byte() % 7;
    const size_t dest_max = input->Number(2) % 601;
    const uint8_t count_choice = input->Byte();
    const uint64_t count_number = input->Number(2) % 700;
    const size_t count = count_choice % 3 == 0   ? dest_max - 1  // the library's own use
                         : count_choice % 3 == 1 ? count_number
                                                 : static_cast<size_t>(-1);
    const bool null_dest = input->Byte() == 0xff;
    const int number = static_cast<int>(input->Number(4));
    const unsigned int other = static_cast<unsigned int>(input->Number(4));
    const std::string first = input->Until('\0');
    const std::string second = input->Rest();
    const char *s1 = first.c_str();
    const char *s2 = second.c_str();
    switch (choice) {
        case 0:
            BMS_CHECK_FORMAT("%s", s1);
            break;
        case 1:
            BMS_CHECK_FORMAT("%d", number);
            break;
        case 2:
            BMS_CHECK_FORMAT("%s %d", s1, number);
            break;
        case 3:
            BMS_CHECK_FORMAT("%s %s", s1, s2);
            break;
        case 4:
            BMS_CHECK_FORMAT("%s,%d,%s", s1, number, s2);
            break;
        case 5:
            BMS_CHECK_FORMAT("%.5s|%-6d|%x", s1, number, other);
            break;
        default:
            BMS_CHECK_FORMAT("%c%u%%", static_cast<char>(other), other);
            break;
    }
}

// --- memset_s --------------------------------------------------------------------------------

// Input: the size (two bytes, up to 300), the count (a byte choosing the size itself or a
// number of two bytes up to 400), the value (four bytes), a flag byte for a null buffer.
void FuzzFill(Input *input) {
    const size_t dest_max = input->Number(2) % 301;
    const size_t count = input->Byte() % 2 == 0 ? dest_max : input->Number(2) % 401;
    const int value = static_cast<int>(input->Number(4));
    if (input->Byte() == 0xff) {
        Expect(memset_s(nullptr, dest_max, value, count) == EINVAL,
               "a null destination did not give EINVAL");
        return;
    }
    const unsigned char fill = static_cast<unsigned char>(value);
    const unsigned char before = static_cast<unsigned char>(~fill);
    std::unique_ptr<unsigned char[]> dest(new unsigned char[dest_max]);
    memset(dest.get(), before, dest_max);
    const int result = memset_s(dest.get(), dest_max, value, count);
    const bool fits = count <= dest_max;
    Expect(result == (fits ? 0 : ERANGE), "the fill's result does not say whether it fitted");
    for (size_t i = 0; i < dest_max; ++i) {
        Expect(dest[i] == (fits && i < count ? fill : before),
               fits ? "the fill wrote other than its count" : "a refused fill wrote");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    switch (input.Byte() % 3) {
        case 0:
            FuzzScan(&input);
            break;
        case 1:
            FuzzFormat(&input);
            break;
        default:
            FuzzFill(&input);
            break;
    }
    return 0;
}

// Bounded scanning: a small scanf whose %s and %c targets carry their sizes, so a word that does
// not fit fails instead of overrunning or being silently cut.
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <safestr.h>

#include "export.h"

namespace {

// Parses a string against a scanf-like format and stores the results through the caller's variadic
// pointers. Scan walks the format and the input side by side and hands integer conversions to
// ConvertInteger, which gets the digits from ReadMagnitude, checks them against the target type's
// limits and passes the value to the store functions. These take their target from the same
// va_list that Scan reads for text, so arguments must be consumed strictly in format order. A
// failed conversion ends the scan, and fields stored before it stay stored and counted.
enum class Length { kChar, kShort, kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff };

// The terminating NUL is not in this set, which is what stops SkipSpace at the end of a string.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *SkipSpace(const char *s) {
    while (IsSpace(*s)) {
        ++s;
    }
    return s;
}

// Letters map to 10 to 35 whatever the base, so the caller must compare the result with its own
// base: 'g' gives 16, which ends a hex number. 99 is above every base used here, so other
// characters, the NUL included, end a number too.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// The range of the target type of an integer conversion.
struct Range {
    long long min;
    unsigned long long max;
};

Range SignedRange(Length length) {
    switch (length) {
        case Length::kChar:
            return {SCHAR_MIN, SCHAR_MAX};
        case Length::kShort:
            return {SHRT_MIN, SHRT_MAX};
        case Length::kInt:
            return {INT_MIN, INT_MAX};
        case Length::kLong:
            return {LONG_MIN, LONG_MAX};
        case Length::kLongLong:
            return {LLONG_MIN, LLONG_MAX};
        case Length::kIntMax:  // NOLINT(bugprone-branch-clone): equal to others on LP64 only
            return {INTMAX_MIN, INTMAX_MAX};
        // A signed size shares the limits of ptrdiff_t, matching the type StoreSigned writes for
        // %zd.
        case Length::kSize:
            return {PTRDIFF_MIN, PTRDIFF_MAX};
        case Length::kPtrDiff:
            return {PTRDIFF_MIN, PTRDIFF_MAX};
    }
    return {INT_MIN, INT_MAX};
}

unsigned long long UnsignedMax(Length length) {
    switch (length) {
        case Length::kChar:
            return UCHAR_MAX;
        case Length::kShort:
            return USHRT_MAX;
        case Length::kInt:
            return UINT_MAX;
        case Length::kLong:
            return ULONG_MAX;
        case Length::kLongLong:
            return ULLONG_MAX;
        case Length::kIntMax:  // NOLINT(bugprone-branch-clone): equal to others on LP64 only
            return UINTMAX_MAX;
        case Length::kSize:
            return SIZE_MAX;
        case Length::kPtrDiff:
            // Derives the maximum of the unsigned counterpart of ptrdiff_t: with 64 bits, (2^63 -
            // 1) * 2 + 1 = 2^64 - 1.
            return static_cast<unsigned long long>(PTRDIFF_MAX) * 2 + 1;
    }
    return UINT_MAX;
}

// Reads an integer of at most `width` characters (0: no limit) in `base` (0: from its prefix).
// Returns false when no digit is found or the magnitude overflows.
bool ReadMagnitude(const char **s, size_t width, int base, bool *negative,
                   unsigned long long *magnitude) {
    // Works on a copy of the position: the caller's pointer moves only on success.
    const char *p = *s;
    size_t left = width != 0 ? width : SIZE_MAX;
    *negative = false;
    // The sign uses up width: with a width of 1, "-5" has no room left for a digit and fails.
    if (left > 0 && (*p == '+' || *p == '-')) {
        *negative = *p == '-';
        ++p;
        --left;
    }
    // 0x is a prefix only when a hex digit follows within the width. Otherwise just the 0 is read:
    // "0xg" gives 0 and leaves "xg" in the input.
    const bool hex_prefix =
        left >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
    if ((base == 16 || base == 0) && hex_prefix) {
        p += 2;
        left -= 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 stays in the input as a digit, so a lone "0" is still a number. Under %i
        // "010" gives 8, while "08" gives 0 and stops before the 8.
        base = (left > 0 && *p == '0') ? 8 : 10;
    }
    unsigned long long value = 0;
    bool any = false;
    while (left > 0 && DigitValue(*p) < base) {
        const unsigned long long digit = static_cast<unsigned long long>(DigitValue(*p));
        // Tested before multiplying, because unsigned overflow would wrap unnoticed. In base 10
        // with a 64-bit maximum, 1844674407370955161 can still take the digit 5 but not 6, where
        // the quotient comes out one lower.
        if (value > (ULLONG_MAX - digit) / static_cast<unsigned long long>(base)) {
            return false;
        }
        value = value * static_cast<unsigned long long>(base) + digit;
        any = true;
        ++p;
        --left;
    }
    if (!any) {
        return false;
    }
    *s = p;
    *magnitude = value;
    return true;
}

// `args` is always started by sscanf_s, the one caller of the scan.
template <typename T>
void Store(va_list *args, T value) {
    *va_arg(*args, T *) = value;  // NOLINT(clang-analyzer-valist.Uninitialized)
}

// The cast picks T in Store, and with it the pointer type va_arg reads, so each case must match
// what the length modifier promises. A wrong one would write the wrong number of bytes.
void StoreSigned(va_list *args, Length length, long long value) {
    switch (length) {
        case Length::kChar:
            return Store(args, static_cast<signed char>(value));
        case Length::kShort:
            return Store(args, static_cast<short>(value));
        case Length::kInt:
            return Store(args, static_cast<int>(value));
        case Length::kLong:
            return Store(args, static_cast<long>(value));
        case Length::kLongLong:
            return Store(args, value);
        case Length::kIntMax:
            return Store(args, static_cast<intmax_t>(value));
        case Length::kSize:  // a signed size, as %zd stores it
        case Length::kPtrDiff:
            return Store(args, static_cast<ptrdiff_t>(value));
    }
}

// A negative input arrives already wrapped, and the cast keeps its low bits: "-1" under %hhu
// arrives as ULLONG_MAX and is stored as 255.
void StoreUnsigned(va_list *args, Length length, unsigned long long value) {
    switch (length) {
        case Length::kChar:
            return Store(args, static_cast<unsigned char>(value));
        case Length::kShort:
            return Store(args, static_cast<unsigned short>(value));
        case Length::kInt:
            return Store(args, static_cast<unsigned int>(value));
        case Length::kLong:
            return Store(args, static_cast<unsigned long>(value));
        case Length::kLongLong:
            return Store(args, value);
        case Length::kIntMax:
            return Store(args, static_cast<uintmax_t>(value));
        case Length::kSize:
        case Length::kPtrDiff:  // an unsigned pointer difference, as %tu stores it
            return Store(args, static_cast<size_t>(value));
    }
}

// One integer conversion. Signed conversions need the value in range; unsigned ones accept a
// minus sign and wrap, as strtoul does, but the magnitude must fit.
bool ConvertInteger(const char **s, size_t width, char conversion, Length length, bool assign,
                    va_list *args) {
    const bool is_signed = conversion == 'd' || conversion == 'i';
    const int base = conversion == 'x' || conversion == 'X' ? 16
                     : conversion == 'o'                    ? 8
                     : conversion == 'i'                    ? 0
                                                            : 10;
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!ReadMagnitude(s, width, base, &negative, &magnitude)) {
        return false;
    }
    if (is_signed) {
        const Range range = SignedRange(length);
        // The negative side reaches one further than the positive. Adding 1 before negating keeps
        // LLONG_MIN from overflowing: for a signed char, -(-128 + 1) + 1 = 128, so "-128" passes
        // while "128" fails against 127.
        const unsigned long long limit =
            negative ? static_cast<unsigned long long>(-(range.min + 1)) + 1 : range.max;
        if (magnitude > limit) {
            return false;
        }
        if (assign) {
            // Subtracting 1 first keeps the cast in range for a magnitude of 2^63, which gives
            // LLONG_MIN. "-0" works too: 0 - 1 wraps, casts to -1, and -(-1) - 1 is 0.
            const long long value = negative ? -static_cast<long long>(magnitude - 1) - 1
                                             : static_cast<long long>(magnitude);
            StoreSigned(args, length, value);
        }
        return true;
    }
    // The limit applies before the sign: under %hhu "-255" is stored as 1, while "-256" fails.
    if (magnitude > UnsignedMax(length)) {
        return false;
    }
    if (assign) {
        StoreUnsigned(args, length, negative ? 0 - magnitude : magnitude);
    }
    return true;
}

// Takes the va_list by pointer so that arguments consumed in the store functions stay consumed
// here.
int Scan(const char *input, const char *format, va_list *args) {
    const char *s = input;
    const char *f = format;
    int assigned = 0;
    // Kept apart from the count: "%*d %d" on "5" returns 0, not -1, because the skipped number did
    // complete.
    bool converted = false;  // some conversion completed, assigned or not
    // The input ended before a conversion could start: scanf's EOF if none had completed.
    const auto input_failure = [&] { return converted ? assigned : -1; };

    while (*f != '\0') {
        if (IsSpace(*f)) {
            f = SkipSpace(f);
            s = SkipSpace(s);
            continue;
        }
        // Literals and %% share this path; for %%, f moves to the second % and is compared like
        // any other character. Input white space is skipped first for %% only.
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                s = SkipSpace(s);
            }
            if (*s == '\0') {
                return input_failure();
            }
            if (*s != *f) {
                return assigned;
            }
            ++s;
            ++f;
            continue;
        }
        ++f;
        const bool assign = *f != '*';
        if (!assign) {
            ++f;
        }
        // 0 stands for no width given: no limit for words and numbers, one character for %c.
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + static_cast<size_t>(*f - '0');
            ++f;
        }
        Length length = Length::kInt;
        // Doubled letters must be tried first, or the second h of "hh" would be taken as an
        // unknown conversion and end the scan.
        if (f[0] == 'h' && f[1] == 'h') {
            length = Length::kChar;
            f += 2;
        } else if (f[0] == 'l' && f[1] == 'l') {
            length = Length::kLongLong;
            f += 2;
        } else if (*f == 'h' || *f == 'l' || *f == 'j' || *f == 'z' || *f == 't') {
            length = *f == 'h'   ? Length::kShort
                     : *f == 'l' ? Length::kLong
                     : *f == 'j' ? Length::kIntMax
                     : *f == 'z' ? Length::kSize
                                 : Length::kPtrDiff;
            ++f;
        }
        // If the format ends after the %, this reads its NUL and steps past it; the default case
        // returns before f is used again.
        const char conversion = *f++;
        switch (conversion) {
            // Stores the number of input characters consumed so far. It needs no input left and
            // changes neither assigned nor converted, so it works at the end of the input and is
            // not counted.
            case 'n':
                if (assign) {
                    StoreSigned(args, length, static_cast<long long>(s - input));
                }
                break;
            case 'c': {
                const size_t count = width != 0 ? width : 1;
                // %c keeps white space and takes all its characters or none. strnlen stops at the
                // NUL, so the copy cannot read past the input: "%3c" on "ab" is an input failure.
                if (strnlen(s, count) < count) {
                    return input_failure();
                }
                if (assign) {
                    char *target = va_arg(*args, char *);
                    const unsigned int size = va_arg(*args, unsigned int);
                    if (target == nullptr || size < count) {
                        return assigned;
                    }
                    memcpy(target, s, count);
                    ++assigned;
                }
                s += count;
                converted = true;
                break;
            }
            case 's': {
                s = SkipSpace(s);
                if (*s == '\0') {
                    return input_failure();
                }
                size_t word = 0;
                // A width ends the word without failing: "%2s" on "abcd" takes "ab" and leaves
                // "cd" for the next conversion.
                while (s[word] != '\0' && !IsSpace(s[word]) && (width == 0 || word < width)) {
                    ++word;
                }
                if (assign) {
                    char *target = va_arg(*args, char *);
                    const unsigned int size = va_arg(*args, unsigned int);
                    // The NUL needs a byte too, hence >=: "abc" needs a size of 4. On failure the
                    // target is emptied if it has room, so no stale text remains in it.
                    if (target == nullptr || word >= size) {
                        if (target != nullptr && size > 0) {
                            target[0] = '\0';
                        }
                        return assigned;
                    }
                    memcpy(target, s, word);
                    target[word] = '\0';
                    ++assigned;
                }
                s += word;
                converted = true;
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                s = SkipSpace(s);
                if (*s == '\0') {
                    return input_failure();
                }
                // A failed number returns before its argument is read, so its target keeps its old
                // value.
                if (!ConvertInteger(&s, width, conversion, length, assign, args)) {
                    return assigned;
                }
                assigned += assign ? 1 : 0;
                converted = true;
                break;
            default:
                // Not a conversion this scanner knows: stop rather than guess at its arguments.
                return assigned;
        }
    }
    return assigned;
}

}  // namespace

SAFESTR_EXPORT int sscanf_s(const char *buffer, const char *format, ...) {
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int result = Scan(buffer, format, &args);
    va_end(args);
    return result;
}

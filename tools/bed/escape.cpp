/*
 * Turns the escaped text and hex of bed files and timelines into bytes, and bytes back into text
 * that is printable ASCII. The two decoders go from left to right and stop at the first bad piece
 * with a reason, so their output counts only when they return true. Each encoder writes only forms
 * that its decoder accepts.
 */
#include "bed/escape.h"

#include <stdio.h>

#include <algorithm>

namespace bms::bed {
namespace {

// Gives the digit's value in either case, or -1, which callers must test before they do arithmetic
// with it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte a backslash and `c` stand for, or '\0' when `c` is not one of the simple escapes.
char SimpleEscape(char c) {
    switch (c) {
        case '\\':
        case '"':
        case '\'':
            return c;
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        default:
            return '\0';
    }
}

}  // namespace

// The output is cleared before the text is read, so the two must not be the same string. After a
// failure it holds the bytes decoded so far.
bool Unescape(const std::string &text, std::string *out, std::string *why) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            *why = "a backslash ends the value";
            return false;
        }
        const char escaped = SimpleEscape(text[i]);
        // A NUL byte can't come from SimpleEscape, whose '\0' means no match. It is written in
        // octal or hex, and \0 falls through to the octal branch.
        if (escaped != '\0') {
            out->push_back(escaped);
        } else if (text[i] >= '0' && text[i] <= '7') {
            int byte = 0;
            // At most three digits belong to the escape: \1012 is the byte 0101, 'A', and then a
            // plain 2.
            const size_t end = std::min(text.size(), i + 3);
            for (; i < end && text[i] >= '0' && text[i] <= '7'; ++i) {
                byte = byte * 8 + (text[i] - '0');
            }
            // The digit loop ends one past the last digit, and the outer loop's ++i would skip a
            // character without this step back.
            --i;
            // Three octal digits reach 0777, or 511, so \400 (256) is refused rather than cut down
            // to a byte.
            if (byte > 0xff) {
                *why = "an octal escape past \\377";
                return false;
            }
            out->push_back(static_cast<char>(byte));
        } else if (text[i] == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out->push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            *why = std::string("unknown escape '\\") + text[i] + "'";
            return false;
        }
    }
    return true;
}

std::string Escape(const std::string &bytes, bool spaces) {
    std::string out;
    for (const char c : bytes) {
        // As a plain char, a byte from 0x80 up could be negative and print as a longer octal
        // number.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                if (byte < 0x20 || byte >= 0x7f || (spaces && byte == ' ')) {
                    // A backslash, three digits and the terminating NUL. The fixed three digits
                    // also keep a digit that follows apart: byte 1 before a '2' gives \0012.
                    char octal[5];
                    snprintf(octal, sizeof(octal), "\\%03o", byte);
                    out.append(octal);
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

bool DecodeHex(const std::string &hex, std::string *out, std::string *why) {
    if (hex.size() % 2 != 0) {
        *why = "hex content of an odd length";
        return false;
    }
    // Cleared only once the length is known to be even, so an odd length leaves the output as it
    // was. Empty hex decodes to no bytes and succeeds.
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            *why = "'" + hex.substr(i, 2) + "' is not a hex byte";
            return false;
        }
        out->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

std::string EncodeHex(const std::string &bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xf]);
    }
    return hex;
}

}  // namespace bms::bed

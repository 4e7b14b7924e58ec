/*
 * Writes a JSON document straight to a stdio stream, with no tree or nesting stack behind it. One
 * flag, comma_, tells whether the next item needs a comma before it: values, keys and opening
 * brackets pass through BeforeValue, which reads and sets it, while opening brackets and keys
 * clear it again. The caller must therefore pair Begin with End and follow each Key with one
 * value, as neither is checked. Keys and strings share one escaping routine, which validates UTF-8
 * as it goes.
 */
#include "json.h"

namespace bmsctl {
namespace {

// The length of the valid UTF-8 sequence at `s` (of `left` bytes), 0 when there is none: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
size_t SequenceLength(const unsigned char *s, size_t left) {
    const unsigned char lead = s[0];
    size_t length = 0;
    // The range allowed for the second byte, narrowed for four lead bytes. After 0xe0 it starts at
    // 0xa0, so the overlong e0 80 80 fails; after 0xed it ends at 0x9f, so ed a0 80, the surrogate
    // U+D800, fails.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    // The order matters: s[1] is read only once the length is known to fit in the bytes left.
    if (length == 0 || length > left || s[1] < low || s[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xbf) {
            return 0;
        }
    }
    return length;
}

}  // namespace

void JsonWriter::BeforeValue() {
    if (comma_) {
        fputc(',', out_);
    }
    comma_ = true;
}

void JsonWriter::BeginObject() {
    BeforeValue();
    fputc('{', out_);
    comma_ = false;
}

void JsonWriter::EndObject() {
    fputc('}', out_);
    // The closed object is itself an item of whatever holds it, so a sibling after it needs a
    // comma, even when the object was empty.
    comma_ = true;
}

void JsonWriter::BeginArray() {
    BeforeValue();
    fputc('[', out_);
    comma_ = false;
}

void JsonWriter::EndArray() {
    fputc(']', out_);
    comma_ = true;
}

JsonWriter &JsonWriter::Key(const char *key) {
    BeforeValue();
    Text(key);
    fputc(':', out_);
    // The value's own BeforeValue must not put a comma after the colon; it sets the flag again for
    // the next member.
    comma_ = false;
    return *this;
}

void JsonWriter::String(const std::string &text) {
    BeforeValue();
    Text(text);
}

void JsonWriter::Number(long long value) {
    BeforeValue();
    fprintf(out_, "%lld", value);
}

void JsonWriter::NumberText(const std::string &number) {
    BeforeValue();
    fputs(number.c_str(), out_);
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    fputs(value ? "true" : "false", out_);
}

void JsonWriter::Null() {
    BeforeValue();
    fputs("null", out_);
}

void JsonWriter::Finish() {
    fputc('\n', out_);
}

void JsonWriter::Text(const std::string &text) {
    fputc('"', out_);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = bytes[at];
        if (c == '"' || c == '\\') {
            fputc('\\', out_);
            fputc(c, out_);
        } else if (c == '\n') {
            fputs("\\n", out_);
        } else if (c == '\t') {
            fputs("\\t", out_);
        } else if (c < 0x20) {
            fprintf(out_, "\\u%04x", c);
        } else if (c >= 0x80) {
            const size_t length = SequenceLength(bytes + at, text.size() - at);
            if (length == 0) {
                fputs("\\ufffd", out_);
                // Only one byte is skipped, so that a valid character right after a broken
                // sequence is kept: e2 82 41 gives two replacements and then "A".
                ++at;
            } else {
                fwrite(bytes + at, 1, length, out_);
                at += length;
            }
            continue;
        } else {
            fputc(c, out_);
        }
        ++at;
    }
    fputc('"', out_);
}

}  // namespace bmsctl

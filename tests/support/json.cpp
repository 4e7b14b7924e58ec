/*
 * Parses JSON text by recursive descent into a tree of Json values. One cursor moves forward
 * through the text: Value looks at the next character and hands over to the reader for that kind,
 * and Object and Array call Value again for what they hold. Each reader returns false on failure,
 * which its callers pass straight up, so the cursor stays near the fault and the first reason
 * recorded is the one reported.
 */
#include "support/json.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace bms::test {

// A linear search in written order, so of duplicate names the first one wins. The pointer leads
// into `members` and is good only until that vector changes or is destroyed.
const Json *Json::Find(const std::string &key) const {
    for (const auto &member : members) {
        if (member.first == key) {
            return &member.second;
        }
    }
    return nullptr;
}

namespace {

class Parser {
  public:
    explicit Parser(const std::string &text) : text_(text) {}

    bool Document(Json *out) {
        SkipSpace();
        if (!Value(out, 0)) {
            return false;
        }
        SkipSpace();
        // The cursor must have reached the end, so "1 2" fails at offset 2.
        return at_ == text_.size() || Fail("text after the value");
    }

    std::string error() const { return error_ + " at offset " + std::to_string(at_); }

  private:
    static constexpr int kMaxDepth = 64;

    // Keeps the first reason only. The innermost reader fails first and knows most: when String
    // reports "expected a string", the "expected a member name" that Object adds afterwards is
    // dropped. Returning false lets callers write `return Fail(...)`.
    bool Fail(const char *why) {
        if (error_.empty()) {
            error_ = why;
        }
        return false;
    }

    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool Take(char c) {
        // Peek gives '\0' at the end of the text as well as for a real zero byte, so the position
        // is checked too.
        if (Peek() != c || at_ >= text_.size()) {
            return false;
        }
        ++at_;
        return true;
    }

    bool Word(const char *word) {
        const size_t size = strlen(word);
        // compare clips the range at the end of the text, so a cut-off word such as "tru" is a
        // mismatch and not a read past the end.
        if (text_.compare(at_, size, word) != 0) {
            return Fail("unknown word");
        }
        at_ += size;
        return true;
    }

    void SkipSpace() {
        while (at_ < text_.size() && strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
    }

    bool Value(Json *out, int depth) {
        // Bounds the recursion, and with it the stack. The outermost value has depth 0, so a value
        // inside 64 arrays is still read and one inside 65 is refused.
        if (depth > kMaxDepth) {
            return Fail("nested too deep");
        }
        switch (Peek()) {
            case '{':
                return Object(out, depth);
            case '[':
                return Array(out, depth);
            case '"':
                out->kind = Json::Kind::kString;
                return String(&out->text);
            case 't':
                out->kind = Json::Kind::kBool;
                out->boolean = true;
                return Word("true");
            case 'f':
                out->kind = Json::Kind::kBool;
                // `boolean` is already false, because each value is parsed into a fresh Json.
                return Word("false");
            case 'n':
                out->kind = Json::Kind::kNull;
                return Word("null");
            // Anything else is tried as a number, so a stray character or the end of the text is
            // reported as "expected a value".
            default:
                out->kind = Json::Kind::kNumber;
                return Number(&out->number);
        }
    }

    bool Object(Json *out, int depth) {
        out->kind = Json::Kind::kObject;
        // Value has only peeked at the brace; step over it.
        ++at_;
        SkipSpace();
        if (Take('}')) {
            return true;
        }
        // The empty object was handled above, so a member must follow here and after each comma.
        // That is what refuses a trailing comma: in {"a":1,} String finds '}' where a quote is
        // due.
        do {
            SkipSpace();
            std::string key;
            if (!String(&key)) {
                return Fail("expected a member name");
            }
            SkipSpace();
            if (!Take(':')) {
                return Fail("expected ':'");
            }
            SkipSpace();
            Json value;
            if (!Value(&value, depth + 1)) {
                return false;
            }
            // Duplicate names are kept, each as its own member.
            out->members.emplace_back(std::move(key), std::move(value));
            SkipSpace();
        } while (Take(','));
        return Take('}') || Fail("expected ',' or '}'");
    }

    bool Array(Json *out, int depth) {
        out->kind = Json::Kind::kArray;
        ++at_;
        SkipSpace();
        if (Take(']')) {
            return true;
        }
        // As in Object, a comma must be followed by a value: in [1,] the ']' reaches Number, which
        // refuses it.
        do {
            SkipSpace();
            Json item;
            if (!Value(&item, depth + 1)) {
                return false;
            }
            out->items.push_back(std::move(item));
            SkipSpace();
        } while (Take(','));
        return Take(']') || Fail("expected ',' or ']'");
    }

    bool Digits() {
        const size_t start = at_;
        while (Peek() >= '0' && Peek() <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    // Checks the grammar and copies the characters without converting them. "-0.5e+3" goes through
    // as '-', '0', '.', "5", 'e', '+', "3" and comes out unchanged.
    bool Number(std::string *out) {
        const size_t start = at_;
        Take('-');
        // A zero must be the whole integer part: "0" and "0.5" pass, "01" does not.
        if (Take('0')) {
            if (Peek() >= '0' && Peek() <= '9') {
                return Fail("leading zero");
            }
        } else if (!Digits()) {
            return Fail("expected a value");
        }
        if (Take('.') && !Digits()) {
            return Fail("expected digits after '.'");
        }
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return Fail("expected exponent digits");
            }
        }
        *out = text_.substr(start, at_ - start);
        return true;
    }

    bool Hex4(uint32_t *out) {
        if (at_ + 4 > text_.size()) {
            return Fail("short \\u escape");
        }
        *out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            // Setting bit 0x20 turns 'A' to 'F' into lower case and leaves '0' to '9' as they are.
            const char *digit = strchr("0123456789abcdef", c | 0x20);
            if (c == '\0' || digit == nullptr || *digit == '\0') {
                return Fail("bad \\u escape");
            }
            *out = *out * 16 + static_cast<uint32_t>(digit - "0123456789abcdef");
        }
        return true;
    }

    // Uses the shortest form that holds the code, six bits in each continuation byte: 0xe9 becomes
    // 0xc3 0xa9.
    static void PutUtf8(uint32_t code, std::string *out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xc0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xe0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out += static_cast<char>(0xf0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Called with the cursor just past the backslash. If the text ends there, Peek's '\0' falls to
    // the default case and fails.
    bool Escape(std::string *out) {
        const char c = Peek();
        ++at_;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                *out += c;
                return true;
            case 'b':
                *out += '\b';
                return true;
            case 'f':
                *out += '\f';
                return true;
            case 'n':
                *out += '\n';
                return true;
            case 'r':
                *out += '\r';
                return true;
            case 't':
                *out += '\t';
                return true;
            case 'u':
                break;
            default:
                return Fail("unknown escape");
        }
        uint32_t code = 0;
        if (!Hex4(&code)) {
            return false;
        }
        if (code >= 0xd800 && code < 0xdc00) {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xdc00 || low >= 0xe000) {
                return Fail("lone surrogate");
            }
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        } else if (code >= 0xdc00 && code < 0xe000) {
            return Fail("lone surrogate");
        }
        PutUtf8(code, out);
        return true;
    }

    bool String(std::string *out) {
        if (!Take('"')) {
            return Fail("expected a string");
        }
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // The cast keeps the bytes of multi-byte UTF-8, negative where char is signed, from
            // counting as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("raw control character in a string");
            }
            ++at_;
            if (c != '\\') {
                *out += c;
            } else if (!Escape(out)) {
                return false;
            }
        }
        return Fail("unterminated string");
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string &text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

bool ParseJson(const std::string &text, Json *out, std::string *error) {
    // `*out` is cleared first, so nothing from an earlier parse mixes in. After a failure it may
    // hold the part that was read; `*error` is written only then.
    Parser parser(text);
    *out = Json{};
    if (parser.Document(out)) {
        return true;
    }
    *error = parser.error();
    return false;
}

}  // namespace bms::test

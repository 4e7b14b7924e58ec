// An event as one JSON object: {"event":N,"params":[{"name":...,"type":...,"value":...},...]}.
#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

namespace plovex {

Text::~Text() {
    free(data_);
}

// Makes room for `more` bytes plus a terminating NUL. After one failure every later call is
// refused here, so the text never goes on past a gap.
bool Text::Reserve(size_t more) {
    if (!ok_ || more > SIZE_MAX / 4) {
        ok_ = false;
        return false;
    }
    // Strictly greater, since one byte stays free for the NUL. With 256 allocated and 250 used, 5
    // more bytes fit, while 6 double the buffer to 512. An empty append to a new text also falls
    // through and allocates, which gives data() a valid empty string.
    if (capacity_ - size_ > more) {
        return true;
    }
    size_t capacity = capacity_ == 0 ? 256 : capacity_;
    while (capacity - size_ <= more) {
        capacity *= 2;
    }
    // A failed realloc leaves the old block valid, so data_ is replaced only after the null check.
    void *grown = realloc(data_, capacity);
    if (grown == nullptr) {
        ok_ = false;
        return false;
    }
    data_ = static_cast<char *>(grown);
    capacity_ = capacity;
    return true;
}

// `bytes` must not point into this text, because growing may move the buffer before the copy.
void Text::Append(const char *bytes, size_t size) {
    if (Reserve(size)) {
        memcpy(data_ + size_, bytes, size);
        size_ += size;
        data_[size_] = '\0';
    }
}

void Text::Append(const char *text) {
    Append(text, strlen(text));
}

void Text::Format(const char *format, ...) {
    // Numbers only: a short local buffer holds any of them.
    char piece[64];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(piece, sizeof(piece), format, args);
    va_end(args);
    // vsnprintf returns the length the whole output needs, so 64 or more means it was cut. The
    // piece is then dropped entirely and the text marked failed, rather than a shortened number
    // appended.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(piece)) {
        ok_ = false;
        return;
    }
    Append(piece, static_cast<size_t>(length));
}

namespace {

// A JSON string: '"', '\' and the control characters escaped, every other byte as it is, so
// the encoded event never holds a raw newline.
void AppendString(Text *out, const char *text) {
    out->Append("\"");
    // `run` marks the first byte not yet copied. Plain bytes only extend the run; an escape
    // flushes it first. For a"b the appends are a, then \", then the tail b.
    const char *run = text;
    for (const char *at = text; *at != '\0'; ++at) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped as
        // control characters; unsigned, UTF-8 text passes through.
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out->Append(run, static_cast<size_t>(at - run));
        run = at + 1;
        switch (c) {
            case '"':
                out->Append("\\\"");
                break;
            case '\\':
                out->Append("\\\\");
                break;
            case '\n':
                out->Append("\\n");
                break;
            case '\r':
                out->Append("\\r");
                break;
            case '\t':
                out->Append("\\t");
                break;
            default:
                out->Format("\\u%04x", c);
                break;
        }
    }
    out->Append(run);
    out->Append("\"");
}

const char *TypeName(Type type) {
    switch (type) {
        case Type::kString:
            return "string";
        case Type::kInteger:
            return "integer";
        case Type::kFloat:
            return "float";
        case Type::kArray:
            return "array";
    }
    return "unknown";
}

void AppendValue(Text *out, const Value &value) {
    switch (value.type) {
        case Type::kString:
            AppendString(out, value.text);
            break;
        case Type::kInteger:
            out->Format("%lld", static_cast<long long>(value.integer));
            break;
        case Type::kFloat:
            // Nine significant digits bring every float back exactly.
            out->Format("%.9g", static_cast<double>(value.real));
            break;
        case Type::kArray:
            out->Append("[");
            for (size_t i = 0; i < value.count; ++i) {
                out->Format(i == 0 ? "%lld" : ",%lld", static_cast<long long>(value.items[i]));
            }
            out->Append("]");
            break;
    }
}

// The "C" numbers for this thread while the event is encoded: a program that set a locale
// with a decimal comma must not make the floats unreadable.
class CNumbers {
  public:
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", nullptr)) {
        if (c_ != nullptr) {
            previous_ = uselocale(c_);
        }
    }
    ~CNumbers() {
        if (c_ != nullptr) {
            // The thread must leave this locale before it is freed; freeing one still in use is
            // undefined.
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;
    bool ok() const { return c_ != nullptr; }

  private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

}  // namespace

bool Encode(const Event &event, Text *out) {
    // Declared first so that it outlives every Format call below.
    const CNumbers numbers;
    if (!numbers.ok()) {
        return false;
    }
    out->Format("{\"event\":%u,\"params\":[", static_cast<unsigned int>(event.number));
    for (size_t i = 0; i < event.count; ++i) {
        const Param &param = event.params[i];
        out->Append(i == 0 ? "{\"name\":" : ",{\"name\":");
        AppendString(out, param.name);
        out->Append(",\"type\":\"");
        out->Append(TypeName(param.value.type));
        out->Append("\",\"value\":");
        AppendValue(out, param.value);
        out->Append("}");
    }
    out->Append("]}");
    // On false `out` may hold a partial object; plovex_send_event then returns before touching the
    // spool.
    return out->ok();
}

}  // namespace plovex

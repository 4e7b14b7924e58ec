// What the parts of libplovex share: the event object, the heap text the encoder fills, and
// the host controls every operation enters through.
#pragma once

#include <plovex_host.h>
#include <stddef.h>
#include <stdint.h>

#include "export.h"

namespace plovex {

// How every packet's line starts: "plovex1 <id> <index>/<count> <payload>\n".
constexpr char kPacketMagic[] = "plovex1 ";
// A send's id: lower-case hex digits of 128 random bits, fresh for every send.
constexpr size_t kSendIdLength = 32;

enum class Type { kString, kInteger, kFloat, kArray };

// One parameter's value. Only the members of its type mean anything; `text` and `items` are
// owned.
struct Value {
    Type type = Type::kInteger;
    char *text = nullptr;
    int64_t integer = 0;
    float real = 0;
    int64_t *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

struct Param {
    char *name;  // owned
    Value value;
};

struct Event {
    uint32_t number;
    Param *params;  // owned, in the order names were first set
    size_t count;
    size_t capacity;
};

// Text on the heap. An append that runs out of memory leaves the text as it was and makes
// ok() false for good, so a long run of appends needs one check at the end.
class Text {
  public:
    Text() = default;
    ~Text();
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    void Append(const char *bytes, size_t size);
    void Append(const char *text);
    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));

    bool ok() const { return ok_; }
    const char *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    bool Reserve(size_t more);

    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool ok_ = true;
};

// The event as one JSON object. False when out of memory.
bool Encode(const Event &event, Text *out);

// Cuts `json` into packets and appends them to the spool at `path`. Returns the number of
// packets, or a negative errno.
int WriteSpool(const char *path, const Text &json);

namespace host {

// Counts a call of `op`; true when the host controls make this call fail.
bool Enter(plovex_host_op op);
// Counts an event object in (+1) or out (-1).
void CountLive(long delta);

}  // namespace host
}  // namespace plovex

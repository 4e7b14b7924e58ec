// A buffer whose last byte is followed by an inaccessible page, so that a write one byte past
// its end faults in every build, with or without a sanitizer.
#pragma once

#include <stddef.h>

namespace bms::test {

class GuardedBuffer {
  public:
    // `size` bytes, filled with `fill`; size 0 gives a pointer right at the guard page.
    explicit GuardedBuffer(size_t size, char fill = '#');
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    char *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void *mapping_ = nullptr;
    size_t mapping_size_ = 0;
    char *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace bms::test

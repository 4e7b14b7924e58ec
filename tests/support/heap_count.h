// Counts the heap allocations the calling thread makes while a HeapCount lives: every malloc,
// calloc, realloc and aligned allocation, from any library (the C library's own included), and
// which of them are still not freed.
#pragma once

#include <stddef.h>

namespace bms::test {

class HeapCount {
  public:
    HeapCount();
    ~HeapCount();
    HeapCount(const HeapCount &) = delete;
    HeapCount &operator=(const HeapCount &) = delete;

    // Allocations made since construction.
    size_t allocations() const;
    // Of those, how many are not freed yet (realloc moves one; it does not add one).
    size_t live() const;
    // False when more were live at once than can be followed; live() is then not exact.
    bool followed() const;
};

// False when this build cannot count (allocations() would stay 0 whatever happens).
bool HeapCountingWorks();

}  // namespace bms::test

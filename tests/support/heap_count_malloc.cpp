// The test program's own malloc: the C library's, counted. Linked into the program itself, so
// that every library's allocations, the C library's internal ones included, come through here.
#include <errno.h>
#include <stddef.h>

#include "support/heap_count.h"
#include "support/heap_count_state.h"

extern "C" {
// The C library's own entry points under their internal names: calling plain malloc or free from
// the wrappers below would only call the wrappers again.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);

void *malloc(size_t size) {
    void *pointer = __libc_malloc(size);
    bms::test::heap::Allocated(pointer);
    return pointer;
}

void *calloc(size_t count, size_t size) {
    void *pointer = __libc_calloc(count, size);
    bms::test::heap::Allocated(pointer);
    return pointer;
}

void *realloc(void *old, size_t size) {
    void *pointer = __libc_realloc(old, size);
    // A failed realloc leaves the old block allocated, so it stays followed; a null result for
    // size 0 means the block was freed. Freed comes before Allocated, so a moved block gives up
    // its slot first and live() stays the same, while allocations() still goes up by one.
    if (pointer != nullptr || size == 0) {
        bms::test::heap::Freed(old);
    }
    bms::test::heap::Allocated(pointer);
    return pointer;
}

void free(void *pointer) {
    bms::test::heap::Freed(pointer);
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size) {
    void *pointer = __libc_memalign(alignment, size);
    bms::test::heap::Allocated(pointer);
    return pointer;
}

void *aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16 and
    // is refused. Zero fails the size test.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    // The memalign above does the counting, so counting here too would enter the block twice.
    void *pointer = memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *out = pointer;
    return 0;
}

void *valloc(size_t size) {
    void *pointer = __libc_valloc(size);
    bms::test::heap::Allocated(pointer);
    return pointer;
}

void *pvalloc(size_t size) {
    void *pointer = __libc_pvalloc(size);
    bms::test::heap::Allocated(pointer);
    return pointer;
}
}  // extern "C"

namespace bms::test {

bool HeapCountingWorks() {
    return true;
}

}  // namespace bms::test

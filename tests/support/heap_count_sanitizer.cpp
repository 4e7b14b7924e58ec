// Under AddressSanitizer the allocator is the sanitizer's, which tells its hooks of every
// allocation and free.
#include <stddef.h>

#include "support/heap_count.h"
#include "support/heap_count_state.h"

// The sanitizer runtime's interface; the compiler installs no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void *));

namespace bms::test {
namespace {

void OnMalloc(const volatile void *pointer, size_t) {
    heap::Allocated(const_cast<const void *>(pointer));
}

void OnFree(const volatile void *pointer) {
    heap::Freed(const_cast<const void *>(pointer));
}

const bool g_installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

}  // namespace

bool HeapCountingWorks() {
    return g_installed;
}

}  // namespace bms::test

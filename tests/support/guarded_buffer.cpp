/*
 * Places a buffer so that its end touches a page with no access, which makes an access just past
 * the end fault at once.
 */
#include "support/guarded_buffer.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace bms::test {

GuardedBuffer::GuardedBuffer(size_t size, char fill) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a size of 92 gives one data page and a buffer at offset 4004. A size
    // of 0 gives no data page, so data_ points at the guard itself.
    const size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    mapping_ =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        ADD_FAILURE() << "mmap failed";
        return;
    }
    char *guard = static_cast<char *>(mapping_) + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        ADD_FAILURE() << "mprotect failed";
    }
    data_ = guard - size;
    memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer() {
    if (mapping_ != nullptr) {
        munmap(mapping_, mapping_size_);
    }
}

}  // namespace bms::test

/*
 * Resets and arms the calling thread's counting state, then reads it back; since that state is one
 * per thread, a second HeapCount on the thread would restart the first one's count.
 */
#include "support/heap_count.h"

#include "support/heap_count_state.h"

namespace bms::test {

HeapCount::HeapCount() {
    heap::State &state = heap::g_state;
    state.allocations = 0;
    state.live = 0;
    state.overflowed = false;
    state.armed = true;
}

HeapCount::~HeapCount() {
    heap::g_state.armed = false;
}

size_t HeapCount::allocations() const {
    return heap::g_state.allocations;
}

size_t HeapCount::live() const {
    return heap::g_state.live;
}

bool HeapCount::followed() const {
    return !heap::g_state.overflowed;
}

}  // namespace bms::test

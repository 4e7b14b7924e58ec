// The per-thread state behind HeapCount, shared by the two ways of seeing allocations: a
// malloc of the test program's own, or the sanitizer's hooks.
#pragma once

#include <stddef.h>

namespace bms::test::heap {

// At most this many allocations of one count can be live and still be followed.
constexpr size_t kFollowed = 1024;

struct State {
    bool armed;
    bool overflowed;
    size_t allocations;
    size_t live;
    const void *pointers[kFollowed];
};

// Constant-initialized, so it can be used before main and from inside malloc: no allocation.
inline thread_local State g_state = {};

inline void Allocated(const void *pointer) {
    State &state = g_state;
    if (!state.armed || pointer == nullptr) {
        return;
    }
    ++state.allocations;
    if (state.live == kFollowed) {
        state.overflowed = true;
        return;
    }
    state.pointers[state.live++] = pointer;
}

inline void Freed(const void *pointer) {
    State &state = g_state;
    if (!state.armed || pointer == nullptr) {
        return;
    }
    for (size_t i = 0; i < state.live; ++i) {
        if (state.pointers[i] == pointer) {
            state.pointers[i] = state.pointers[--state.live];
            return;
        }
    }
}

}  // namespace bms::test::heap

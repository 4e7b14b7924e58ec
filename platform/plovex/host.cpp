// The host controls: counted calls, failures armed for the n-th call of an operation.
#include <errno.h>
#include <plovex_host.h>

#include <atomic>

#include "internal.h"

namespace plovex::host {
namespace {

std::atomic<unsigned long> g_calls[PLOVEX_HOST_OP_COUNT];
// Calls left until the armed one, which fails; 0 when nothing is armed.
std::atomic<unsigned int> g_countdown[PLOVEX_HOST_OP_COUNT];
std::atomic<long> g_live{0};

bool Known(plovex_host_op op) {
    return op >= 0 && op < PLOVEX_HOST_OP_COUNT;
}

}  // namespace

bool Enter(plovex_host_op op) {
    g_calls[op].fetch_add(1);
    unsigned int left = g_countdown[op].load();
    while (left > 0 && !g_countdown[op].compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

void CountLive(long delta) {
    g_live.fetch_add(delta);
}

}  // namespace plovex::host

using plovex::host::g_calls;
using plovex::host::g_countdown;

PLOVEX_EXPORT int plovex_host_fail_call(plovex_host_op op, unsigned int n) {
    if (!plovex::host::Known(op) || op == PLOVEX_HOST_DESTROY) {
        return -EINVAL;
    }
    g_countdown[op].store(n);
    return 0;
}

PLOVEX_EXPORT unsigned long plovex_host_calls(plovex_host_op op) {
    return plovex::host::Known(op) ? g_calls[op].load() : 0;
}

PLOVEX_EXPORT long plovex_host_live_objects(void) {
    return plovex::host::g_live.load();
}

PLOVEX_EXPORT void plovex_host_reset(void) {
    for (int op = 0; op < PLOVEX_HOST_OP_COUNT; ++op) {
        g_calls[op].store(0);
        g_countdown[op].store(0);
    }
}

// Worker threads for the caller, and the identity line of the calling thread.
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#include <type_traits>

#include <bms/thread.h>

#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kThread;

// The handle's low 32 bits, for "%x". pthread_t is an integer on the platforms this library
// serves; going through uintmax_t makes the narrowing a well-defined modular one for a signed
// handle as well.
static_assert(std::is_integral<pthread_t>::value, "the identity line needs an integer handle");

unsigned int Low32Bits(pthread_t handle) {
    return static_cast<unsigned int>(static_cast<uintmax_t>(handle) & 0xffffffffu);
}

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT void BmsThreadPrintIds(const char *s) {
    if (s == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "s is null\n");
        return;
    }
    const pid_t pid = getpid();
    // A pid is never negative, so it reads the same through "%u".
    BMS_LOG(Priority::kInfo, kFamily, "%s: pid=%u, tid=0x%x\n", s, static_cast<unsigned int>(pid),
            bms::Low32Bits(pthread_self()));
}

BMS_EXPORT int BmsThreadCreate(pthread_t *tid, void *(*fn)(void *)) {
    if (tid == nullptr || fn == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "tid or fn is null\n");
        return -1;
    }
    if (pthread_create(tid, nullptr, fn, nullptr) != 0) {
        BMS_LOG(Priority::kError, kFamily, "thread create fail\n");
        return -1;
    }
    return 0;
}

BMS_EXPORT int BmsThreadJoin(pthread_t tid) {
    return pthread_join(tid, nullptr);
}

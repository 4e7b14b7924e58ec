// Event objects: create, send and destroy.
#include <plovex.h>
#include <stdint.h>

#include <bms/bigdata.h>

#include "bigdata/steps.h"
#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

// Backs the three exported calls that create, send and destroy a telemetry object, which the
// caller carries between them as an opaque pointer. Send and destroy pass it through CheckObj
// first, so the null that a failed create returns is logged and goes no further. Error lines
// appear whatever debug says, while success lines need it.
constexpr Family kFamily = Family::kBigData;

bool CheckObj(const void *obj) {
    if (obj == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "obj is null\n");
        return false;
    }
    return true;
}

}  // namespace

void *CreateEvent(bool debug, long event) {
    // The telemetry library numbers events with 32 bits; the lines keep the caller's number.
    void *obj = plovex_create_eventobj(static_cast<uint32_t>(event));
    if (obj == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "plovex create failed, event=%ld\n", event);
        return nullptr;
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "plovex create succ, event=%ld\n", event);
    }
    return obj;
}

bool SendEvent(bool debug, void *obj) {
    const int packets = plovex_send_event(obj);
    // Zero packets would count as success; only a negative result is a failure.
    if (packets < 0) {
        BMS_LOG(Priority::kError, kFamily, "plovex send failed\n");
        return false;
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "plovex send %d packets succ\n", packets);
    }
    return true;
}

void DestroyEvent(bool debug, void *obj) {
    plovex_destroy_eventobj(obj);
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "plovex destroy succ\n");
    }
}

}  // namespace bms

BMS_EXPORT void *BmsBigDataCreate(bool debug, long event) {
    return bms::CreateEvent(debug, event);
}

BMS_EXPORT bool BmsBigDataSend(bool debug, void *obj) {
    // The order matters: SendEvent does not check for null itself.
    return bms::CheckObj(obj) && bms::SendEvent(debug, obj);
}

BMS_EXPORT void BmsBigDataDestroy(bool debug, void *obj) {
    if (bms::CheckObj(obj)) {
        bms::DestroyEvent(debug, obj);
    }
}

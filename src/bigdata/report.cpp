// The one-shot report: create, fill through the caller's function, send, destroy.
#include <bms/bigdata.h>

#include "bigdata/steps.h"
#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kBigData;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsBigDataReport(bool debug, long event, BmsBigDataCallback cb, void *data,
                                 int len) {
    if (cb == nullptr || data == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "cb or data is null\n");
        return false;
    }
    void *obj = bms::CreateEvent(debug, event);
    if (obj == nullptr) {
        return false;
    }
    // An abandoned fill is the caller's choice, not a failure: nothing is sent and no ERROR
    // line is added. Whatever happens, the object lives only for this call.
    const bool sent = cb(obj, data, len) == 0 && bms::SendEvent(debug, obj);
    bms::DestroyEvent(debug, obj);
    return sent;
}

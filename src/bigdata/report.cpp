// The one-shot report: create, fill through the caller's function, send, destroy.
#include <bms/bigdata.h>

#include "bigdata/steps.h"
#include "common/export.h"

BMS_EXPORT bool BmsBigDataReport(bool debug, long event, BmsBigDataCallback cb, void *data,
                                 int len) {
    using namespace bms::bigdata;
    if (cb == nullptr || data == nullptr) {
        bms::Log(bms::Priority::kError, kFamily, "cb or data is null\n");
        return false;
    }
    void *obj = Create(debug, event);
    if (obj == nullptr) {
        return false;
    }
    // An abandoned fill is the caller's choice, not a failure: nothing is sent and no ERROR
    // line is added. Whatever happens, the object lives only for this call.
    const bool sent = cb(obj, data, len) == 0 && Send(debug, obj);
    Destroy(debug, obj);
    return sent;
}

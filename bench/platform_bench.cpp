// The property query and the one-shot telemetry report against the platform calls they make,
// written by hand.
#include <android/log.h>
#include <cutils/properties.h>
#include <plovex.h>
#include <stdlib.h>
#include <string.h>

#include <bms/bigdata.h>
#include <bms/property.h>

#include "bench.h"

namespace bms::bench {
namespace {

constexpr long kEvent = 901001;
const int kCells[] = {4100, 4120, 4090};
constexpr int kCellCount = 3;

int Fill(void *obj, void *data, int len) {
    const int *cells = static_cast<const int *>(data);
    return BmsBigDataWriteInt(false, obj, "level", 80) &&
                   BmsBigDataWriteLong(false, obj, "charged_us", 1234567890123L) &&
                   BmsBigDataWriteFloat(false, obj, "temp", 36.5f) &&
                   BmsBigDataWriteString(false, obj, "model", "abc") &&
                   BmsBigDataWriteArrayInt(false, obj, "cells", cells, len)
               ? 0
               : 1;
}

bool FloorReport() {
    void *obj = plovex_create_eventobj(static_cast<uint32_t>(kEvent));
    if (obj == nullptr) {
        return false;
    }
    bool filled = plovex_set_param_integer_v2(obj, "level", 80) == 0 &&
                  plovex_set_param_integer_v2(obj, "charged_us", 1234567890123L) == 0 &&
                  plovex_set_param_float_v2(obj, "temp", 36.5f) == 0 &&
                  plovex_set_param_string_v2(obj, "model", "abc") == 0;
    for (int i = 0; filled && i < kCellCount; ++i) {
        filled = plovex_fill_array_param_integer_v2(obj, "cells", kCells[i]) == 0;
    }
    const bool sent = filled && plovex_send_event(obj) >= 0;
    plovex_destroy_eventobj(obj);
    return sent;
}

bool FloorIsChargerMode() {
    char value[PROPERTY_VALUE_MAX] = {};
    if (property_get("ro.bootmode", value, nullptr) < 1) {
        return false;
    }
    // The query's line is written whatever debug says.
    __android_log_print(ANDROID_LOG_INFO, "bms_property", "get property %s=%s len=%u\n",
                        "ro.bootmode", value, 64u);
    return strcmp(value, "charger") == 0;
}

}  // namespace

void RegisterPlatformRows() {
    // The process's own property store, and telemetry off: what is measured is the calls, not
    // a store file or a spool.
    unsetenv("BMS_PROPERTY_FILE");
    unsetenv("BMS_TELEMETRY_SPOOL");
    property_set("ro.bootmode", "charger");

    AddGroup("BmsPropertyIsChargerMode, ro.bootmode=charger in the process's store", 0);
    AddRow("BmsPropertyIsChargerMode", Role::kLibrary, [] { return BmsPropertyIsChargerMode(); });
    AddRow("floor: property_get, its line, strcmp", Role::kFloor, FloorIsChargerMode);

    AddGroup("BmsBigDataReport, five parameters, telemetry off", 0);
    AddRow("BmsBigDataReport, debug false", Role::kLibrary, [] {
        return BmsBigDataReport(false, kEvent, Fill, const_cast<int *>(kCells), kCellCount);
    });
    AddRow("floor: create, the seven setter calls, send, destroy", Role::kFloor, FloorReport);
}

}  // namespace bms::bench

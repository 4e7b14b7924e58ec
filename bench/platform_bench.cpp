// The property query and the one-shot telemetry report against the platform calls they make,
// written by hand; and the host property store's listing of large store files.
#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <plovex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The store files, removed when the program ends.
struct StoreFiles {
    std::vector<std::string> paths;
    ~StoreFiles() {
        for (const std::string &path : paths) {
            unlink(path.c_str());
        }
    }
};
StoreFiles g_store_files;

// A store file of `entries` distinct properties, names and values of a device's lengths, with
// a comment every hundred lines; "" when it cannot be written.
std::string MakeStoreFile(const std::string &dir, int entries) {
    std::string path = dir + "/bms-bench-store-XXXXXX";
    const int fd = mkstemp(path.data());
    FILE *file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        return "";
    }
    g_store_files.paths.push_back(path);
    bool written = true;
    for (int i = 0; i < entries && written; ++i) {
        written = (i % 100 != 0 || fprintf(file, "# block %d\n", i / 100) > 0) &&
                  fprintf(file, "persist.vendor.bench.module%d.setting=%d,enabled\n", i, i) > 0;
    }
    return fclose(file) == 0 && written ? path : "";
}

void Count(const char *, const char *, void *cookie) {
    ++*static_cast<int *>(cookie);
}

void StoreListRows(const std::string &dir) {
    AddGroup("property_list of a store file (BMS_PROPERTY_FILE)", 0);
    for (const int entries : {100000, 300000}) {
        const std::string label = std::to_string(entries / 1000) + ",000 entries";
        const std::string path = MakeStoreFile(dir, entries);
        if (path.empty()) {
            AddSkippedRow(label, Role::kReference, "the store file cannot be written in " + dir);
            continue;
        }
        // The variable is set for the call alone: the other rows use the process's own store.
        AddRow(label, Role::kReference, [path, entries] {
            setenv(PROPERTY_HOST_FILE_ENV, path.c_str(), 1);
            int listed = 0;
            const bool whole = property_list(Count, &listed) == 0 && listed == entries;
            unsetenv(PROPERTY_HOST_FILE_ENV);
            return whole;
        });
    }
}

}  // namespace

void RegisterPlatformRows(const std::string &tmpfs_dir) {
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

    StoreListRows(tmpfs_dir);
}

}  // namespace bms::bench

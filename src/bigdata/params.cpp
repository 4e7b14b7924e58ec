// Event parameters: the four scalar writers and the integer array.
#include <plovex.h>
#include <stdint.h>

#include <bms/bigdata.h>

#include <type_traits>

#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kBigData;

// A refused write has an ERROR line whatever `debug` says, a done one an INFO line with `debug`
// only; the line says "failed" or "succ".
bool Shown(bool debug, bool done) {
    return debug || !done;
}
Priority PriorityOf(bool done) {
    return done ? Priority::kInfo : Priority::kError;
}
const char *WordOf(bool done) {
    return done ? "succ" : "failed";
}

// Each kind of scalar value: its telemetry setter (0 when the object took the value), and its
// line.
int Set(void *obj, const char *para, const char *value) {
    return plovex_set_param_string_v2(obj, para, value);
}
int Set(void *obj, const char *para, int value) {
    return plovex_set_param_integer_v2(obj, para, static_cast<int64_t>(value));
}
int Set(void *obj, const char *para, long value) {
    return plovex_set_param_integer_v2(obj, para, static_cast<int64_t>(value));
}
int Set(void *obj, const char *para, float value) {
    return plovex_set_param_float_v2(obj, para, value);
}

void LogWrite(bool done, const char *para, const char *value) {
    BMS_LOG(PriorityOf(done), kFamily, "plovex write %s, string %s:%s\n", WordOf(done), para,
            value);
}
void LogWrite(bool done, const char *para, int value) {
    BMS_LOG(PriorityOf(done), kFamily, "plovex write %s, int %s:%d\n", WordOf(done), para, value);
}
void LogWrite(bool done, const char *para, long value) {
    BMS_LOG(PriorityOf(done), kFamily, "plovex write %s, long %s:%ld\n", WordOf(done), para, value);
}
void LogWrite(bool done, const char *para, float value) {
    BMS_LOG(PriorityOf(done), kFamily, "plovex write %s, float %s:%f\n", WordOf(done), para,
            static_cast<double>(value));
}

// Only a text value can be null, and only its writer says so in the null line.
template <typename Value>
bool WriteParam(bool debug, void *obj, const char *para, Value value) {
    constexpr bool kTextValue = std::is_pointer_v<Value>;
    bool null_value = false;
    if constexpr (kTextValue) {
        null_value = value == nullptr;
    }
    if (obj == nullptr || para == nullptr || null_value) {
        BMS_LOG(Priority::kError, kFamily,
                kTextValue ? "obj or para or value is null\n" : "obj or para is null\n");
        return false;
    }
    const bool done = Set(obj, para, value) == 0;
    if (Shown(debug, done)) {
        LogWrite(done, para, value);
    }
    return done;
}

bool WriteArray(bool debug, void *obj, const char *para, const int *values, int count) {
    if (obj == nullptr || para == nullptr || values == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "obj or para or value is null\n");
        return false;
    }
    // A count below 1 appends nothing and logs nothing. A refused element ends the array
    // there; the ones before it stay in the object.
    for (int i = 0; i < count; ++i) {
        const bool done =
            plovex_fill_array_param_integer_v2(obj, para, static_cast<int64_t>(values[i])) == 0;
        if (Shown(debug, done)) {
            BMS_LOG(PriorityOf(done), kFamily, "plovex write %s, array[%d] %s:%d\n", WordOf(done),
                    i, para, values[i]);
        }
        if (!done) {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace bms

BMS_EXPORT bool BmsBigDataWriteString(bool debug, void *obj, const char *para, const char *value) {
    return bms::WriteParam(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteInt(bool debug, void *obj, const char *para, int value) {
    return bms::WriteParam(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteLong(bool debug, void *obj, const char *para, long value) {
    return bms::WriteParam(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteFloat(bool debug, void *obj, const char *para, float value) {
    return bms::WriteParam(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteArrayInt(bool debug, void *obj, const char *para, const int *values,
                                        int count) {
    return bms::WriteArray(debug, obj, para, values, count);
}

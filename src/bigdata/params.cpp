// Event parameters: the four scalar writers and the integer array.
#include <plovex.h>
#include <stdint.h>

#include <bms/bigdata.h>

#include <type_traits>

#include "bigdata/steps.h"
#include "common/export.h"

namespace bms::bigdata {
namespace {

// A refused write is an ERROR line whatever `debug` says; a done one an INFO line with `debug`.
// `line` writes the one format of its parameter kind with "failed" or "succ".
template <typename Line>
bool Outcome(bool debug, bool done, Line line) {
    if (!done) {
        line(Priority::kError, "failed");
    } else if (debug) {
        line(Priority::kInfo, "succ");
    }
    return done;
}

// One kind of scalar parameter: its value type, the telemetry setter and its line.
struct StringParam {
    using Value = const char *;
    static int Set(void *obj, const char *para, Value value) {
        return plovex_set_param_string_v2(obj, para, value);
    }
    static void Line(Priority priority, const char *outcome, const char *para, Value value) {
        Log(priority, kFamily, "plovex write %s, string %s:%s\n", outcome, para, value);
    }
};

struct IntParam {
    using Value = int;
    static int Set(void *obj, const char *para, Value value) {
        return plovex_set_param_integer_v2(obj, para, static_cast<int64_t>(value));
    }
    static void Line(Priority priority, const char *outcome, const char *para, Value value) {
        Log(priority, kFamily, "plovex write %s, int %s:%d\n", outcome, para, value);
    }
};

struct LongParam {
    using Value = long;
    static int Set(void *obj, const char *para, Value value) {
        return plovex_set_param_integer_v2(obj, para, static_cast<int64_t>(value));
    }
    static void Line(Priority priority, const char *outcome, const char *para, Value value) {
        Log(priority, kFamily, "plovex write %s, long %s:%ld\n", outcome, para, value);
    }
};

struct FloatParam {
    using Value = float;
    static int Set(void *obj, const char *para, Value value) {
        return plovex_set_param_float_v2(obj, para, value);
    }
    static void Line(Priority priority, const char *outcome, const char *para, Value value) {
        Log(priority, kFamily, "plovex write %s, float %s:%f\n", outcome, para,
            static_cast<double>(value));
    }
};

// Only a text value can be null, and only its writer says so in the null line.
template <typename Kind>
bool WriteParam(bool debug, void *obj, const char *para, typename Kind::Value value) {
    constexpr bool kTextValue = std::is_pointer_v<typename Kind::Value>;
    bool null_value = false;
    if constexpr (kTextValue) {
        null_value = value == nullptr;
    }
    if (obj == nullptr || para == nullptr || null_value) {
        Log(Priority::kError, kFamily,
            kTextValue ? "obj or para or value is null\n" : "obj or para is null\n");
        return false;
    }
    return Outcome(debug, Kind::Set(obj, para, value) == 0,
                   [&](Priority priority, const char *outcome) {
                       Kind::Line(priority, outcome, para, value);
                   });
}

bool WriteArray(bool debug, void *obj, const char *para, const int *values, int count) {
    if (obj == nullptr || para == nullptr || values == nullptr) {
        Log(Priority::kError, kFamily, "obj or para or value is null\n");
        return false;
    }
    // A count below 1 appends nothing and logs nothing. A refused element ends the array
    // there; the ones before it stay in the object.
    for (int i = 0; i < count; ++i) {
        const bool done =
            plovex_fill_array_param_integer_v2(obj, para, static_cast<int64_t>(values[i])) == 0;
        const auto line = [&](Priority priority, const char *outcome) {
            Log(priority, kFamily, "plovex write %s, array[%d] %s:%d\n", outcome, i, para,
                values[i]);
        };
        if (!Outcome(debug, done, line)) {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace bms::bigdata

BMS_EXPORT bool BmsBigDataWriteString(bool debug, void *obj, const char *para, const char *value) {
    return bms::bigdata::WriteParam<bms::bigdata::StringParam>(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteInt(bool debug, void *obj, const char *para, int value) {
    return bms::bigdata::WriteParam<bms::bigdata::IntParam>(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteLong(bool debug, void *obj, const char *para, long value) {
    return bms::bigdata::WriteParam<bms::bigdata::LongParam>(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteFloat(bool debug, void *obj, const char *para, float value) {
    return bms::bigdata::WriteParam<bms::bigdata::FloatParam>(debug, obj, para, value);
}

BMS_EXPORT bool BmsBigDataWriteArrayInt(bool debug, void *obj, const char *para, const int *values,
                                        int count) {
    return bms::bigdata::WriteArray(debug, obj, para, values, count);
}

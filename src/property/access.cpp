// Reading and setting one property named by the caller.
#include <cutils/properties.h>

#include <bms/property.h>

#include "common/export.h"
#include "common/log.h"
#include "property/read.h"

using bms::Family;
using bms::Log;
using bms::Priority;

BMS_EXPORT bool BmsPropertyGetValue(const char *property, char *value, unsigned int len,
                                    const char *defaultValue) {
    if (property == nullptr || value == nullptr) {
        Log(Priority::kError, Family::kProperty, "property or value is null\n");
        return false;
    }
    return bms::ReadProperty(property, value, len, defaultValue);
}

BMS_EXPORT bool BmsPropertySetValue(const char *property, const char *value) {
    if (property == nullptr || value == nullptr) {
        Log(Priority::kError, Family::kProperty, "property or value is null\n");
        return false;
    }
    if (property_set(property, value) < 0) {
        return false;
    }
    Log(Priority::kInfo, Family::kProperty, "set property %s=%s\n", property, value);
    return true;
}

// Reading and setting one property named by the caller.
#include <cutils/properties.h>

#include <bms/property.h>

#include "common/export.h"
#include "common/log.h"
#include "property/read.h"

namespace bms {
namespace {

// Both exported calls turn away null pointers with an error line; reads then go through the shared
// ReadProperty, while writes go straight to property_set.
constexpr Family kFamily = Family::kProperty;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsPropertyGetValue(const char *property, char *value, unsigned int len,
                                    const char *defaultValue) {
    if (property == nullptr || value == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "property or value is null\n");
        return false;
    }
    // A null defaultValue passes through, and a len of 0 gives false with value untouched.
    return bms::ReadProperty(property, value, len, defaultValue);
}

BMS_EXPORT bool BmsPropertySetValue(const char *property, const char *value) {
    if (property == nullptr || value == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "property or value is null\n");
        return false;
    }
    if (property_set(property, value) < 0) {
        return false;
    }
    // Logged after the store has accepted the value, so a refused write leaves no line here.
    BMS_LOG(Priority::kInfo, kFamily, "set property %s=%s\n", property, value);
    return true;
}

// The mode and edition queries: one property compared whole with a fixed text.
#include <string.h>

#include <bms/property.h>

#include <array>
#include <initializer_list>

#include "common/export.h"
#include "property/read.h"

namespace bms {
namespace {

// What the queries read a value into. A longer value is cut to 63 characters, which no text
// below can equal.
constexpr unsigned int kValueLen = 64;

bool ValueIs(const char *key, std::initializer_list<const char *> texts) {
    std::array<char, kValueLen> value{};
    if (!ReadProperty(key, value.data(), kValueLen, nullptr)) {
        return false;
    }
    for (const char *text : texts) {
        if (strcmp(value.data(), text) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace
}  // namespace bms

BMS_EXPORT bool BmsPropertyIsNormalMode(void) {
    return bms::ValueIs("ro.runmode", {"normal"});
}

BMS_EXPORT bool BmsPropertyIsFactoryMode(void) {
    return bms::ValueIs("ro.runmode", {"factory"});
}

BMS_EXPORT bool BmsPropertyIsChargerMode(void) {
    return bms::ValueIs("ro.bootmode", {"charger"});
}

BMS_EXPORT bool BmsPropertyIsRecoveryMode(void) {
    return bms::ValueIs("ro.image", {"recoveryimage"});
}

BMS_EXPORT bool BmsPropertyIsRootMode(void) {
    return bms::ValueIs("ro.debuggable", {"1"});
}

BMS_EXPORT bool BmsPropertyIsCommercialVersion(void) {
    return bms::ValueIs("persist.sys.oxr.debug.on", {"0"});
}

// The country is read only when the vendor does not already say demo.
BMS_EXPORT bool BmsPropertyIsDemoVersion(void) {
    return bms::ValueIs("oxr.sys.vendor", {"demo"}) || bms::ValueIs("oxr.sys.country", {"demo"});
}

// Exactly these two spellings, no other mix of cases.
BMS_EXPORT bool BmsPropertyIsDeviceUnLocked(void) {
    return bms::ValueIs("ro.boot.verifiedbootstate", {"orange", "ORANGE"});
}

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
    return bms::ValueIs(BMS_PROPERTY_RUNMODE, {"normal"});
}

BMS_EXPORT bool BmsPropertyIsFactoryMode(void) {
    return bms::ValueIs(BMS_PROPERTY_RUNMODE, {"factory"});
}

BMS_EXPORT bool BmsPropertyIsChargerMode(void) {
    return bms::ValueIs(BMS_PROPERTY_BOOTMODE, {"charger"});
}

BMS_EXPORT bool BmsPropertyIsRecoveryMode(void) {
    return bms::ValueIs(BMS_PROPERTY_IMAGE, {"recoveryimage"});
}

BMS_EXPORT bool BmsPropertyIsRootMode(void) {
    return bms::ValueIs(BMS_PROPERTY_DEBUGGABLE, {"1"});
}

BMS_EXPORT bool BmsPropertyIsCommercialVersion(void) {
    return bms::ValueIs(BMS_PROPERTY_DEBUG_ON, {"0"});
}

// The country is read only when the vendor does not already say demo.
BMS_EXPORT bool BmsPropertyIsDemoVersion(void) {
    return bms::ValueIs(BMS_PROPERTY_VENDOR, {"demo"}) ||
           bms::ValueIs(BMS_PROPERTY_COUNTRY, {"demo"});
}

// Exactly these two spellings, no other mix of cases.
BMS_EXPORT bool BmsPropertyIsDeviceUnLocked(void) {
    return bms::ValueIs(BMS_PROPERTY_BOOT_STATE, {"orange", "ORANGE"});
}

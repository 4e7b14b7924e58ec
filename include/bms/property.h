/*
 * System properties: reading and setting one property, and the yes-or-no questions about how
 * the device was started and what kind of build or unit it is.
 *
 * None of these functions takes a `debug` flag: each value obtained is reported by the INFO line
 * "get property %s=%s len=%u" (a set by "set property %s=%s") under the tag "bms_property",
 * always. A property value is at most 91 characters.
 */
#ifndef BMS_PROPERTY_H
#define BMS_PROPERTY_H

#include <stdbool.h>

/* A buffer of BMS_PROPERTY_VALUE_MAX bytes holds any value: BMS_PROPERTY_VALUE_CHARS and a NUL. */
#define BMS_PROPERTY_VALUE_MAX 92
#define BMS_PROPERTY_VALUE_CHARS 91

/* The properties the mode and edition queries read. */
#define BMS_PROPERTY_RUNMODE "ro.runmode"
#define BMS_PROPERTY_BOOTMODE "ro.bootmode"
#define BMS_PROPERTY_IMAGE "ro.image"
#define BMS_PROPERTY_DEBUGGABLE "ro.debuggable"
#define BMS_PROPERTY_DEBUG_ON "persist.sys.oxr.debug.on"
#define BMS_PROPERTY_VENDOR "oxr.sys.vendor"
#define BMS_PROPERTY_COUNTRY "oxr.sys.country"
#define BMS_PROPERTY_BOOT_STATE "ro.boot.verifiedbootstate"
/* All eight, for an initializer: const char *names[] = {BMS_PROPERTY_MODE_NAMES}. */
#define BMS_PROPERTY_MODE_NAMES                                                               \
    BMS_PROPERTY_RUNMODE, BMS_PROPERTY_BOOTMODE, BMS_PROPERTY_IMAGE, BMS_PROPERTY_DEBUGGABLE, \
        BMS_PROPERTY_DEBUG_ON, BMS_PROPERTY_VENDOR, BMS_PROPERTY_COUNTRY, BMS_PROPERTY_BOOT_STATE

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads `property` into `value`, a buffer of `len` bytes; when the property is unset or empty,
 * `defaultValue` (may be null) is used instead. Never writes more than `len` bytes: a value
 * longer than `len` - 1 characters is cut, and with `len` 0 nothing is written. A buffer of 92
 * bytes holds any value. Returns true when a non-empty value (or default) was obtained; false
 * when there was none, when `len` is 0, or when `property` or `value` is null.
 */
bool BmsPropertyGetValue(const char *property, char *value, unsigned int len,
                         const char *defaultValue);

/*
 * Sets `property` to `value`. Returns true on success; false when an argument is null or the
 * platform refuses the set (a read-only property already set, a value or name it does not take).
 */
bool BmsPropertySetValue(const char *property, const char *value);

/*
 * The mode and edition queries. Each compares the whole value, case-sensitive, with its text:
 * a value that only starts with it does not match. An unset or empty property gives false.
 */

/* Returns true when "ro.runmode" is "normal"; false otherwise. */
bool BmsPropertyIsNormalMode(void);
/* Returns true when "ro.runmode" is "factory"; false otherwise. */
bool BmsPropertyIsFactoryMode(void);
/* Returns true when "ro.bootmode" is "charger"; false otherwise. */
bool BmsPropertyIsChargerMode(void);
/* Returns true when "ro.image" is "recoveryimage"; false otherwise. */
bool BmsPropertyIsRecoveryMode(void);
/* Returns true when "ro.debuggable" is "1"; false otherwise. */
bool BmsPropertyIsRootMode(void);
/* Returns true when "persist.sys.oxr.debug.on" is "0"; false otherwise. */
bool BmsPropertyIsCommercialVersion(void);
/*
 * Returns true when "oxr.sys.vendor" is "demo", or else when "oxr.sys.country" is "demo" (read
 * only when the vendor is not); false otherwise.
 */
bool BmsPropertyIsDemoVersion(void);
/* Returns true when "ro.boot.verifiedbootstate" is "orange" or "ORANGE"; false otherwise. */
bool BmsPropertyIsDeviceUnLocked(void);

#ifdef __cplusplus
}
#endif

#endif /* BMS_PROPERTY_H */

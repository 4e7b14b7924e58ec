/*
 * Host build of the system property calls of Android's libcutils.
 *
 * Declares what the battery-management platform layer uses: reading one property with a
 * default, and setting one. The store behind them is described in <cutils/properties_host.h>.
 */
#ifndef BMS_HOST_CUTILS_PROPERTIES_H
#define BMS_HOST_CUTILS_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

/* The size of a value buffer: at most PROPERTY_VALUE_MAX - 1 characters and the NUL. */
#define PROPERTY_VALUE_MAX 92

/*
 * Copies the value of `key` into `value`, which must hold PROPERTY_VALUE_MAX bytes, and
 * terminates it. When the property is unset or empty (a null key, or one the store would refuse,
 * counts as unset) and `default_value` is not null, the default is copied instead, cut to
 * PROPERTY_VALUE_MAX - 1 characters; without a default `value` is left empty. Never writes more
 * than PROPERTY_VALUE_MAX bytes. Returns the length of the text copied, 0 when there is none;
 * -1 when `value` is null (nothing is written).
 */
int property_get(const char *key, char *value, const char *default_value);

/*
 * Sets `key` to `value`. Returns 0 on success; -1 when an argument is null, the key is not a
 * valid property name, the value is longer than PROPERTY_VALUE_MAX - 1 characters or holds a
 * newline, the key starts with "ro." and is already set, or the store cannot take it.
 */
int property_set(const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_CUTILS_PROPERTIES_H */

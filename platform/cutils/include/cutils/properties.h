/*
 * Host build of the system property calls of Android's libcutils.
 *
 * Declares what the battery-management platform layer and its shell tool use: reading one
 * property with a default, setting one, and listing them all. The store behind them is
 * described in <cutils/properties_host.h>.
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

/*
 * Calls `propfn(key, value, cookie)` once for each property of the store in effect: the file
 * that BMS_PROPERTY_FILE names, or else the process's own store. Exactly the properties that
 * property_get reads are listed, with the value it reads; one set to an empty value is listed
 * too, with "". The order is not promised. `key` and `value` are valid only during the call;
 * `propfn` may read and set properties, and a set it makes may or may not be listed. Returns 0
 * when the whole store was listed (none at all for a missing store file); -1, listing nothing,
 * when `propfn` is null or the store file cannot be read.
 */
int property_list(void (*propfn)(const char *key, const char *value, void *cookie), void *cookie);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_CUTILS_PROPERTIES_H */

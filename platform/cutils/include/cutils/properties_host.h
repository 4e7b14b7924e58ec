/*
 * Host-only controls and limits of the property store behind <cutils/properties.h>.
 *
 * A device keeps its properties in a store shared by every process. On a host the store is
 * private to the process, unless the environment variable PROPERTY_HOST_FILE_ENV names a store
 * file: then every call reads that file (lines "name=value", lines starting with '#' are
 * comments, as in a build.prop) and every set replaces it atomically under a lock, so that
 * processes see each other's sets. A set holds an flock of "PATH.lock" (left in place), writes
 * the new store to "PATH.tmp" and renames that over PATH; a "PATH.tmp" left by a set that was
 * killed before its rename is removed by the next set, so beside the store there are only its
 * lock and at most that one file. The variable is read on every call.
 *
 * Names are 1 to PROPERTY_HOST_NAME_MAX characters of letters, digits and ". _ - : @". A name
 * starting with "ro." can be set once. An empty value reads as an unset one.
 */
#ifndef BMS_HOST_CUTILS_PROPERTIES_HOST_H
#define BMS_HOST_CUTILS_PROPERTIES_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The environment variable that names the shared store file. */
#define PROPERTY_HOST_FILE_ENV "BMS_PROPERTY_FILE"

/* The longest property name the store accepts, in characters. */
#define PROPERTY_HOST_NAME_MAX 255

/* How many properties the private store holds; a set of one more is refused. */
#define PROPERTY_HOST_PRIVATE_CAPACITY 512

/* Empties the private store of the process ("ro." properties included). The file is untouched. */
void property_host_reset(void);

/*
 * Why the calling thread's last property_get, property_set or property_list could not read or
 * write the store file itself: the errno of the step that failed (EISDIR for a directory,
 * EACCES, ENOENT for a set into a directory that is not there, ...). 0 when that call read the
 * store and, for a set, wrote it, also when the name was not set or the store refused the set,
 * and after a call on the private store. The calls answer as a device's do all the same: a get
 * gives the default, a set and a list -1.
 */
int property_host_store_error(void);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_CUTILS_PROPERTIES_HOST_H */

/*
 * Thermal zones: finding a zone of /sys/devices/virtual/thermal by its type and reading its
 * temperature. The files are read through the file family, whose lines appear under "bms_file";
 * this family's own lines carry "bms_tz".
 */
#ifndef BMS_TZ_H
#define BMS_TZ_H

#include <stdbool.h>

/* The zones' directory; zone N is BMS_TZ_ZONE_PATH "N" in it, with its type and temp files. */
#define BMS_TZ_ROOT "/sys/devices/virtual/thermal"
#define BMS_TZ_ZONE_PATH BMS_TZ_ROOT "/thermal_zone"
/* BmsTzGetNo searches the zones 0 to BMS_TZ_ZONE_LAST. */
#define BMS_TZ_ZONE_LAST 31
/* A zone's type is read as its first BMS_TZ_TYPE_MAX bytes and compared over as many characters. */
#define BMS_TZ_TYPE_MAX 32

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Stores the temperature of zone `tzn` in `*temp`, as its temp file holds it (millidegrees
 * Celsius), unscaled. Returns true on success; false on a null `temp` or a failed read, which
 * leaves 0 in `*temp`.
 */
bool BmsTzGetTemp(bool debug, int tzn, int *temp);

/*
 * Returns the lowest zone number from 0 to 31 whose type equals `type`, ignoring case and over
 * at most 32 characters, the type file's final newline left out. Returns -1 when none matches
 * or `type` is null.
 */
int BmsTzGetNo(bool debug, const char *type);

#ifdef __cplusplus
}
#endif

#endif /* BMS_TZ_H */

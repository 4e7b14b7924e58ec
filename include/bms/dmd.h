/*
 * Diagnostic records, written in one write to the diagnostic device /dev/vqr through the file
 * family (its lines under "bms_file"; this family's own under "bms_dmd").
 */
#ifndef BMS_DMD_H
#define BMS_DMD_H

#include <stdbool.h>

/* The diagnostic device every record is written to. */
#define BMS_DMD_DEVICE "/dev/vqr"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `str` as it stands. Returns true on success; false otherwise. */
bool BmsDmdWriteStr(bool debug, const char *str);

/*
 * Writes the record "name,code,info" (no escaping, no newline, at most 511 characters). Returns
 * true on success; false on a null `name` or `info`, a longer record (nothing written) or a
 * failed write.
 */
bool BmsDmdWriteInfo(bool debug, const char *name, int code, const char *info);

#ifdef __cplusplus
}
#endif

#endif /* BMS_DMD_H */

/*
 * File access: sysfs attributes, device nodes and regular files named by the caller.
 *
 * Every path is first made canonical with realpath: it must exist, links are followed, and a
 * path longer than 4096 characters is refused. None of these functions creates a file. Lines go
 * to the platform log under the tag "bms_file"; `debug` enables the INFO summary lines.
 */
#ifndef BMS_FILE_H
#define BMS_FILE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads at most `len` bytes from the start of `file` into `buf` with one read(2). The count read
 * is not returned and `buf` is not terminated: pass a zero-filled buffer longer than `len`.
 * Returns true on success (a short or empty read included); false on a null argument, a negative
 * `len` (nothing is read), a path that does not resolve, or a failed open or read.
 */
bool BmsFileReadBuffer(const char *file, char *buf, int len);

/*
 * Writes `len` bytes of `buf` at the start of `file` with one write(2), in place: no create,
 * truncate or append, so bytes of a longer file beyond the written ones stay. Returns true on
 * success (a short write included); false on a null argument, a negative `len` (nothing is
 * written), a path that does not resolve, or a failed open or write.
 */
bool BmsFileWriteBuffer(const char *file, const char *buf, int len);

/* Returns the size of `file` in bytes; 0 on failure, as for an empty file. */
long BmsFileGetSize(const char *file);

/* Returns true when `file` resolves and exists; false otherwise. */
bool BmsFileCheckExist(bool debug, const char *file);

/*
 * Removes the file that `file` resolves to (for a symbolic link, its target; the link stays).
 * Returns true when it was removed; false otherwise.
 */
bool BmsFileDelete(bool debug, const char *file);

#ifdef __cplusplus
}
#endif

#endif /* BMS_FILE_H */

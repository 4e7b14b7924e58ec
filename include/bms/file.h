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
#include <stdio.h>

/* BmsFileReadInt reads the first BMS_FILE_INT_BYTES bytes of its file. */
#define BMS_FILE_INT_BYTES 32
/* The longest text BmsFileWriteInt, BmsFileWriteStrInt and BmsFileWriteStrStr compose. */
#define BMS_FILE_TEXT_CHARS 31
/* BmsFileReadTypeInt looks at the first BMS_FILE_RECORD_BYTES bytes of a record file only. */
#define BMS_FILE_RECORD_BYTES 256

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

/* --- Text values: one small value as text, through the raw read and write above --- */

/*
 * Reads at most `len` bytes of `file` into `buf` (not cleared or terminated: pass a zero-filled
 * buffer longer than `len`). Returns true on success; false as BmsFileReadBuffer.
 */
bool BmsFileReadStr(bool debug, const char *file, char *buf, int len);

/*
 * Reads the first 32 bytes of `file` as a decimal number with atoi's rules (a number beyond the
 * int range saturates to INT_MIN or INT_MAX) and stores it in `*value`, also when the read
 * fails, which leaves 0. Returns true when the read succeeded; false on a null `value` (nothing
 * stored) or a failed read.
 */
bool BmsFileReadInt(bool debug, const char *file, int *value);

/* Writes exactly the characters of `str`, no newline. Returns true on success; false otherwise. */
bool BmsFileWriteStr(bool debug, const char *file, const char *str);

/* Writes `value` in decimal. Returns true on success; false otherwise. */
bool BmsFileWriteInt(bool debug, const char *file, int value);

/*
 * Writes "str value" (one space). Returns true on success; false on a null `str`, a text of
 * more than 31 characters (nothing written), or a failed write.
 */
bool BmsFileWriteStrInt(bool debug, const char *file, const char *str, int value);

/*
 * Writes "str1 str2" (one space). Returns true on success; false on a null word, a text of more
 * than 31 characters (nothing written), or a failed write.
 */
bool BmsFileWriteStrStr(bool debug, const char *file, const char *str1, const char *str2);

/* --- Record files --- */

/*
 * Looks up `type` in the first 256 bytes of a record file of "name value" lines (name of at
 * most 31 characters, a decimal int, empty lines skipped) and stores the value of the first
 * line whose name equals `type` exactly. Returns true when found; false on a null argument, a
 * failed read, a malformed line before the match, or no match (`*value` untouched).
 */
bool BmsFileReadTypeInt(bool debug, const char *file, const char *type, int *value);

/* --- Read-only streams --- */

/* Opens the resolved `file` for reading with stdio. Returns the stream; null on failure. */
FILE *BmsFileOpenRoStream(bool debug, const char *file);

/*
 * Reads one line of at most `len` - 1 characters into `buf` (its newline kept, always
 * terminated). Returns `buf`; null at end of file, on a read error, on a null argument or a
 * `len` below 1 (then `buf` is not touched).
 */
char *BmsFileReadStream(bool debug, FILE *stream, char *buf, int len);

/* Closes `stream`; a null stream is ignored. */
void BmsFileCloseStream(bool debug, FILE *stream);

#ifdef __cplusplus
}
#endif

#endif /* BMS_FILE_H */

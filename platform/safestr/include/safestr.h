/*
 * Host build of the platform's bounded string library: formatting, scanning and filling that
 * never write past the size they are given.
 */
#ifndef BMS_HOST_SAFESTR_H
#define BMS_HOST_SAFESTR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Formats into `dest` (of `destMax` bytes) at most `count` characters and a NUL; `count` of
 * destMax - 1 uses the whole buffer. Returns the number of characters written, or -1 when `dest`
 * or `format` is null, `destMax` is 0, or the whole text does not fit (more than `count`
 * characters, or more than destMax - 1): then `dest` holds the empty string. A non-negative
 * result means `dest` holds the whole text.
 */
int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
    __attribute__((__format__(printf, 4, 5)));

/*
 * scanf-style conversion of `buffer`. Each %s and %c target is followed by its size in bytes, an
 * unsigned int (an int literal will do). Conversions: d i u x X o (with hh h l ll j z t), s, c,
 * n, %%, and `*` to scan without assigning; white space in the format skips any white space;
 * other characters must match. A word that does not fit its buffer with its NUL (for %c, the
 * characters without one), or a number that does not fit its type, fails that conversion and
 * ends the scan. Returns the number of fields assigned, or -1 when the input ends (or `buffer`
 * or `format` is null) before the first conversion.
 */
int sscanf_s(const char *buffer, const char *format, ...);

/*
 * Fills `count` bytes of `dest` (of `destMax` bytes) with `c`. Returns 0 on success; EINVAL when
 * `dest` is null and ERANGE when `count` exceeds `destMax`, and then nothing is written.
 */
int memset_s(void *dest, size_t destMax, int c, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_SAFESTR_H */

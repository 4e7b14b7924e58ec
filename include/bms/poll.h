/*
 * Attribute files opened for poll(2): wait on the descriptor (sysfs attributes wake it with
 * POLLPRI | POLLERR when they change), then re-read the content from its first byte.
 *
 * The path is made canonical with realpath first, as for the file functions: it must exist and
 * be at most 4096 characters long. The descriptor belongs to the caller until BmsPollClose.
 * Lines go to the platform log under the tag "bms_poll"; `debug` enables the INFO lines.
 */
#ifndef BMS_POLL_H
#define BMS_POLL_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the file `file` resolves to with O_RDONLY and no other flag, and stores the result of
 * the open in `*fd`, negative when it failed. Returns true when the descriptor is valid; false
 * on a null argument or a path that does not resolve (both leave `*fd` untouched) or a failed
 * open.
 */
bool BmsPollOpen(bool debug, const char *file, int *fd);

/*
 * Rewinds `fd` to offset 0 and reads at most `len` bytes into `buf` with one read(2). The count
 * read is not returned and `buf` is not terminated: pass a zero-filled buffer longer than `len`.
 * Returns true on success (a short or empty read included); false on a negative `fd`, a null
 * `buf`, a negative `len` (nothing is read) or a failed read.
 */
bool BmsPollRead(bool debug, int fd, char *buf, int len);

/* Closes `fd`; a negative `fd` is refused with an error line and nothing is closed. */
void BmsPollClose(bool debug, int fd);

#ifdef __cplusplus
}
#endif

#endif /* BMS_POLL_H */

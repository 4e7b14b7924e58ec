/*
 * Device nodes opened read-write for the caller's own control requests (ioctl(2)).
 *
 * The path is made canonical with realpath first, as for the file functions: it must exist and
 * be at most 4096 characters long. The descriptor belongs to the caller until BmsIoctlClose.
 * Lines go to the platform log under the tag "bms_ioctl"; `debug` enables the INFO lines.
 */
#ifndef BMS_IOCTL_H
#define BMS_IOCTL_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the node `file` resolves to with O_RDWR and no other flag, and stores the result of the
 * open in `*fd`, negative when it failed. Returns true when the descriptor is valid; false on a
 * null argument or a path that does not resolve (both leave `*fd` untouched) or a failed open.
 */
bool BmsIoctlOpen(bool debug, const char *file, int *fd);

/* Closes `fd` when it is 0 or more; a negative `fd` is left alone without an error line. */
void BmsIoctlClose(bool debug, int fd);

#ifdef __cplusplus
}
#endif

#endif /* BMS_IOCTL_H */

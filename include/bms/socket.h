/*
 * The kernel's device-event (uevent) netlink socket, for the caller's own event loop: open it,
 * make it close-on-exec and non-blocking, wait on it and read the events, close it.
 *
 * Lines go to the platform log under the tag "bms_socket"; `debug` enables the INFO lines.
 */
#ifndef BMS_SOCKET_H
#define BMS_SOCKET_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the uevent socket with a 64 KiB receive buffer and the sender's credentials attached to
 * every message, and stores the platform's result in `*fd`, negative when it failed. Returns
 * true when the descriptor is valid; false on a null `fd` (left untouched) or a failed open.
 */
bool BmsSocketOpen(bool debug, int *fd);

/*
 * Closes `fd` unless it is -1, the one value that stands for no socket: any other value,
 * negative ones included, is handed to close(2) and its failure ignored.
 */
void BmsSocketClose(bool debug, int fd);

/* Sets FD_CLOEXEC on `fd`. Returns true on success; false when fcntl(2) fails. */
bool BmsSocketSetCloseOnExec(bool debug, int fd);

/*
 * Sets the file status flags of `fd` to O_NONBLOCK, replacing the flags as a whole (they are not
 * read and combined first). Returns true on success; false when fcntl(2) fails.
 */
bool BmsSocketSetNonblock(bool debug, int fd);

#ifdef __cplusplus
}
#endif

#endif /* BMS_SOCKET_H */

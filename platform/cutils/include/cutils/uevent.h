/*
 * Host build of the platform's kernel device-event (uevent) socket.
 *
 * Declares the part of libcutils that the battery-management platform layer uses to listen to
 * the kernel's device events.
 */
#ifndef BMS_HOST_CUTILS_UEVENT_H
#define BMS_HOST_CUTILS_UEVENT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens a NETLINK_KOBJECT_UEVENT datagram socket, close-on-exec, bound to the kernel's device
 * event group, so that every uevent the kernel broadcasts is queued on it. The receive buffer is
 * set to `buf_sz` bytes: forced past the system limit where the process may (CAP_NET_ADMIN),
 * otherwise asked for and capped by the kernel. With `passcred`, each message carries the
 * sender's credentials (SO_PASSCRED) for the reader to check that the kernel sent it.
 * Returns the descriptor (0 or more), owned by the caller; -1 on failure, with errno set by the
 * call that failed and no descriptor left open. A negative `buf_sz` fails with EINVAL.
 */
int uevent_open_socket(int buf_sz, bool passcred);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_CUTILS_UEVENT_H */

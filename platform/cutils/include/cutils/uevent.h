/*
 * Host build of the platform's kernel device-event (uevent) socket.
 *
 * Declares the part of libcutils that the battery-management platform layer and its tools use
 * to listen to the kernel's device events: the socket, and the receive that keeps only what
 * the kernel sent.
 */
#ifndef BMS_HOST_CUTILS_UEVENT_H
#define BMS_HOST_CUTILS_UEVENT_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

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

/*
 * Receives one message from the uevent socket `socket` into `buffer` (`length` bytes; a longer
 * message is cut to fit) and keeps it only when the kernel sent it: the message must carry the
 * sender's credentials (a socket opened with `passcred`), with uid 0, and come from port 0, the
 * kernel's; with `require_group`, it must also have come to a multicast group, not to this
 * socket alone. The credentials' pid is not checked: the kernel's events injected into a
 * network namespace carry the injector's pid. `*uid` (when `uid` is not null) is set to the
 * sender's uid, or (uid_t)-1 when the message carried none.
 * Returns the number of bytes received (0 for an empty message); -1 with errno EIO for a
 * message that is dropped, `length` bytes of `buffer` then zeroed; -1 with the errno of
 * recvmsg when nothing was received (EAGAIN on a non-blocking socket with nothing queued,
 * ENOBUFS after the socket's buffer overran). Waits when the socket blocks.
 */
ssize_t uevent_kernel_recv(int socket, void *buffer, size_t length, bool require_group, uid_t *uid);

/* uevent_kernel_recv with `require_group`: only the kernel's broadcasts are kept. */
ssize_t uevent_kernel_multicast_recv(int socket, void *buffer, size_t length);

/* uevent_kernel_multicast_recv, giving the sender's uid as uevent_kernel_recv does. */
ssize_t uevent_kernel_multicast_uid_recv(int socket, void *buffer, size_t length, uid_t *uid);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_CUTILS_UEVENT_H */

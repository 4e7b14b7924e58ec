// The kernel's device-event socket on a Linux host: a netlink socket of the kobject-uevent
// family, subscribed to the group the kernel broadcasts on, and the receive that keeps only
// what the kernel sent.
#include <cutils/uevent.h>

#include <errno.h>
#include <linux/netlink.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "export.h"

namespace {

// The kernel sends device events to multicast group 1 only; other groups of this family carry
// messages from user space (udev's rebroadcasts), which are not the kernel's events.
constexpr unsigned int kKernelEventGroup = 1;

// Closes `fd` after a failed step, keeping that step's errno for the caller.
int FailAndClose(int fd) {
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return -1;
}

// The uid of the message's SCM_CREDENTIALS, or (uid_t)-1 when it carries none.
uid_t SenderUid(msghdr *message) {
    for (cmsghdr *c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials = {};
            memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
            return credentials.uid;
        }
    }
    return static_cast<uid_t>(-1);
}

// Port 0 is the kernel's: no user-space socket can bind it. A process with CAP_NET_ADMIN may
// send to a uevent socket from its own port, so the port and root's uid are what tell the
// kernel's events from forged ones. The pid is left alone: an event injected into a network
// namespace is broadcast by the kernel with the injector's pid.
bool SentByKernel(const msghdr &message, const sockaddr_nl &sender, uid_t uid, bool require_group) {
    return uid == 0 && message.msg_namelen >= sizeof(sender) && sender.nl_pid == 0 &&
           (!require_group || sender.nl_groups != 0);
}

}  // namespace

CUTILS_EXPORT int uevent_open_socket(int buf_sz, bool passcred) {
    if (buf_sz < 0) {
        errno = EINVAL;
        return -1;
    }
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    // Bursts of events (a hot-plugged hub, a resume) overflow the default buffer, so a listener
    // asks for more; only a privileged one may go beyond the system's limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf_sz, sizeof(buf_sz)) != 0 &&
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf_sz, sizeof(buf_sz)) != 0) {
        return FailAndClose(fd);
    }
    const int on = 1;
    if (passcred && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
        return FailAndClose(fd);
    }
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;  // the kernel picks a free port
    address.nl_groups = kKernelEventGroup;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        return FailAndClose(fd);
    }
    return fd;
}

CUTILS_EXPORT ssize_t uevent_kernel_recv(int socket, void *buffer, size_t length,
                                         bool require_group, uid_t *uid) {
    sockaddr_nl sender = {};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    iovec data = {buffer, length};
    msghdr message = {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof(sender);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received = -1;
    do {
        received = recvmsg(socket, &message, 0);
    } while (received < 0 && errno == EINTR);
    const uid_t sender_uid = received >= 0 ? SenderUid(&message) : static_cast<uid_t>(-1);
    if (uid != nullptr) {
        *uid = sender_uid;
    }
    if (received < 0 || SentByKernel(message, sender, sender_uid, require_group)) {
        return received;
    }
    if (buffer != nullptr) {
        memset(buffer, 0, length);
    }
    errno = EIO;
    return -1;
}

CUTILS_EXPORT ssize_t uevent_kernel_multicast_uid_recv(int socket, void *buffer, size_t length,
                                                       uid_t *uid) {
    return uevent_kernel_recv(socket, buffer, length, true, uid);
}

CUTILS_EXPORT ssize_t uevent_kernel_multicast_recv(int socket, void *buffer, size_t length) {
    uid_t uid = static_cast<uid_t>(-1);
    return uevent_kernel_recv(socket, buffer, length, true, &uid);
}

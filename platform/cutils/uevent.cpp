// The kernel's device-event socket on a Linux host: a netlink socket of the kobject-uevent
// family, subscribed to the group the kernel broadcasts on.
#include <cutils/uevent.h>

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

// The library is built with hidden visibility; only its declared interface is exported.
extern "C" __attribute__((visibility("default"))) int uevent_open_socket(int buf_sz,
                                                                         bool passcred) {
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

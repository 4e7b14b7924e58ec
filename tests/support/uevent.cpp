#include "support/uevent.h"

#include <cutils/uevent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "bed/host/uevent.h"
#include "support/private_mounts.h"

namespace bms::test {
namespace {

long long NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One message, or nullopt when none was kept. Called when poll says one is queued, so a
// blocking socket does not wait.
std::optional<Uevent> ReceiveOne(int fd, UeventReader reader) {
    char text[bed::kUeventReceiveBytes] = {};
    Uevent event;
    const ssize_t length =
        reader == UeventReader::kKernelOnly
            ? uevent_kernel_multicast_uid_recv(fd, text, sizeof(text), &event.uid)
            : recv(fd, text, sizeof(text), MSG_DONTWAIT);
    if (length <= 0) {
        return std::nullopt;
    }
    const size_t end = std::min(static_cast<size_t>(length), sizeof(text));
    for (size_t at = 0; at < end;) {
        const std::string part(text + at, strnlen(text + at, end - at));
        at += part.size() + 1;
        if (event.header.empty()) {
            event.header = part;
        } else if (!part.empty()) {
            event.fields.push_back(part);
        }
    }
    return event;
}

}  // namespace

int TriggerNullDeviceChange() {
    const int fd = open(kNullDeviceUevent, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = write(fd, "change", 6) == 6 ? 0 : errno;
    close(fd);
    return error;
}

std::optional<Uevent> AwaitUevent(int fd, const std::string &header, int timeout_ms,
                                  UeventReader reader) {
    const long long end = NowMs() + timeout_ms;
    for (long long left = timeout_ms; left > 0; left = end - NowMs()) {
        pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::optional<Uevent> event = ReceiveOne(fd, reader);
        if (event && event->header == header) {
            return event;
        }
    }
    return std::nullopt;
}

int OpenReferenceUeventSocket() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool EnterPrivateNetwork(std::string *why) {
    std::string refused;
    if (EnterUserNamespace(CLONE_NEWNET, 0, &refused) || unshare(CLONE_NEWNET) == 0) {
        return true;
    }
    *why = "no network namespace of its own: " + refused +
           "; and unshare(CLONE_NEWNET): " + strerror(errno);
    return false;
}

int InjectUevent(const std::string &payload) {
    const int fd = bed::OpenUeventInjector();
    if (fd < 0) {
        return errno;
    }
    const int error = bed::InjectUevent(fd, payload);
    close(fd);
    return error;
}

int ExpectedReceiveBuffer(int requested, bool forced) {
    const int limit = ReceiveBufferLimit();
    const int asked = forced || limit < 0 ? requested : std::min(requested, limit);
    return 2 * asked;
}

bool MayForceReceiveBuffer() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int size = 4096;
    const bool forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0;
    close(fd);
    return forced;
}

int ReceiveBufferLimit() {
    std::ifstream in("/proc/sys/net/core/rmem_max");
    int limit = -1;
    return in >> limit ? limit : -1;
}

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof(value);
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

}  // namespace bms::test

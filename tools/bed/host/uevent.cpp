#include "bed/host/uevent.h"

#include <errno.h>
#include <linux/netlink.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace bms::bed {

int OpenUeventInjector() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    // The kernel answers at once, within the send; the bound is for a kernel that never does.
    const timeval wait = {5, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

static_assert(NLMSG_HDRLEN == kUeventHeaderBytes, "the kernel counts the request's header");

int InjectUevent(int injector, const std::string &payload) {
    // A request of a type past the reserved ones, answered with an acknowledgement that carries
    // the kernel's verdict. The message is not padded: the kernel broadcasts every byte after
    // the header.
    std::string message(NLMSG_HDRLEN, '\0');
    nlmsghdr header = {};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + payload.size());
    header.nlmsg_type = NLMSG_MIN_TYPE;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    memcpy(message.data(), &header, sizeof(header));
    message += payload;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(injector, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&kernel),
               sizeof(kernel)) != static_cast<ssize_t>(message.size())) {
        return errno;
    }
    alignas(nlmsghdr) char answer[NLMSG_SPACE(sizeof(nlmsgerr))] = {};
    const ssize_t got = recv(injector, answer, sizeof(answer), 0);
    nlmsghdr reply = {};
    nlmsgerr verdict = {};
    memcpy(&reply, answer, sizeof(reply));
    memcpy(&verdict, answer + NLMSG_HDRLEN, sizeof(verdict));
    if (got == static_cast<ssize_t>(sizeof(answer)) && reply.nlmsg_type == NLMSG_ERROR) {
        return -verdict.error;
    }
    return got < 0 ? errno : EPROTO;
}

}  // namespace bms::bed

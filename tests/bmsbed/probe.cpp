// What a test runs as bmsbed's command, inside the bed, to say what a service there sees:
//   probe watch PATH COUNT TIMEOUT_MS
//     reads PATH with BmsFileReadStr and BmsFileReadInt until COUNT values were seen (a value:
//     one line, on which both reads agree), and prints a line "STR|INT|NS" as each is first seen:
//     the string (its newline as \n), the number, and CLOCK_MONOTONIC's time in nanoseconds.
//   probe uevents COUNT TIMEOUT_MS
//     opens a uevent socket through libcutils, sends "change@/probe/user-space" to the events'
//     group from a socket of its own, and receives COUNT events through libcutils' receive,
//     printing "HEADER uid=UID" for each; then "any: HEADER" for every message a plain socket
//     bound to the group got, which keeps anything sent to it.
//   probe values PATH MARKER TIMEOUT_MS
//     reads PATH with BmsFileReadStr as fast as it can until MARKER reads 1, and prints each value
//     that differs from the one read before it, one a line, its newlines as \n.
//   probe poll PATH COUNT TIMEOUT_MS
//     opens PATH with BmsPollOpen, reads it, and COUNT times waits in poll(POLLPRI | POLLERR)
//     and reads it with BmsPollRead, printing "STR|INT|NS" for the first read and each after a
//     wake, as watch does.
// Exit status: 0 when it saw COUNT, 1 when the time ran out first, 2 on bad usage or a failure.
#include <cutils/uevent.h>
#include <linux/netlink.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <bms/file.h>
#include <bms/poll.h>

#include <string>

namespace {

long long NowNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Show(const std::string &value, int number) {
    std::string shown;
    for (const char c : value) {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    printf("%s|%d|%lld\n", shown.c_str(), number, NowNs());
    fflush(stdout);
}

int Values(const char *path, const char *marker, long long deadline) {
    std::string last;
    for (;;) {
        if (NowNs() > deadline) {
            return 1;
        }
        char text[64] = {};
        if (BmsFileReadStr(false, path, text, sizeof(text)) && last != text) {
            last = text;
            std::string shown;
            for (const char c : last) {
                shown += c == '\n' ? std::string("\\n") : std::string(1, c);
            }
            printf("%s\n", shown.c_str());
        }
        int done = 0;
        if (BmsFileReadInt(false, marker, &done) && done == 1) {
            return 0;
        }
    }
}

int Poll(const char *path, int count, long long deadline) {
    int fd = -1;
    char text[64] = {};
    // Zero-filled, and one longer than a read, which does not terminate it.
    if (!BmsPollOpen(false, path, &fd) || !BmsPollRead(false, fd, text, sizeof(text) - 1)) {
        fprintf(stderr, "probe: cannot poll %s\n", path);
        return 2;
    }
    Show(text, atoi(text));
    int status = 0;
    for (int seen = 0; seen < count && status == 0;) {
        const long long left = (deadline - NowNs()) / 1000000;
        pollfd watched = {fd, POLLPRI | POLLERR, 0};
        if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) == 0) {
            status = 1;
        } else if ((watched.revents & (POLLPRI | POLLERR)) != 0) {
            memset(text, 0, sizeof(text));
            if (!BmsPollRead(false, fd, text, sizeof(text) - 1)) {
                status = 2;
                break;
            }
            Show(text, atoi(text));
            ++seen;
        }
    }
    BmsPollClose(false, fd);
    return status;
}

int Watch(const char *path, int count, long long deadline) {
    std::string last;
    bool first = true;
    for (int seen = 0; seen < count;) {
        if (NowNs() > deadline) {
            return 1;
        }
        char text[64] = {};
        int number = 0;
        const bool read_str = BmsFileReadStr(false, path, text, sizeof(text));
        const bool read_int = BmsFileReadInt(false, path, &number);
        std::string value = read_str ? text : "(none)";
        if (!read_int) {
            number = -1;
        }
        // A set step writes the new value over the old and then cuts the file to its length, and
        // the two reads are two opens: a value is taken once it is one line that both reads
        // agree on, so neither the moment between the write and the cut nor a step between the
        // reads counts as a value.
        const size_t newline = value.find('\n');
        const bool settled =
            read_str && read_int && newline + 1 == value.size() && atoi(value.c_str()) == number;
        const std::string key = value + "|" + std::to_string(number);
        if (settled && (first || key != last)) {
            Show(value, number);
            last = key;
            first = false;
            ++seen;
        }
        usleep(1000);
    }
    return 0;
}

int OpenGroupSocket() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        perror("probe: the plain socket");
        return -1;
    }
    return fd;
}

std::string Header(const char *message, ssize_t length) {
    return std::string(message, strnlen(message, static_cast<size_t>(length)));
}

int Uevents(int count, long long deadline) {
    const int plain = OpenGroupSocket();
    const int fd = uevent_open_socket(256 * 1024, true);
    const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (plain < 0 || fd < 0 || sender < 0) {
        perror("probe: sockets");
        return 2;
    }
    static const char kUserSpace[] =
        "change@/probe/user-space\0ACTION=change\0DEVPATH=/probe/user-space";
    sockaddr_nl group = {};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 1;
    if (sendto(sender, kUserSpace, sizeof(kUserSpace), 0, reinterpret_cast<sockaddr *>(&group),
               sizeof(group)) != static_cast<ssize_t>(sizeof(kUserSpace))) {
        perror("probe: the user-space send");
        return 2;
    }
    int status = 0;
    for (int seen = 0; seen < count;) {
        const long long left = (deadline - NowNs()) / 1000000;
        pollfd watched = {fd, POLLIN, 0};
        if (left <= 0) {
            status = 1;
            break;
        }
        if (poll(&watched, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char message[4096] = {};
        uid_t uid = static_cast<uid_t>(-1);
        const ssize_t length = uevent_kernel_multicast_uid_recv(fd, message, sizeof(message), &uid);
        if (length > 0) {
            printf("%s uid=%d\n", Header(message, length).c_str(), static_cast<int>(uid));
            ++seen;
        }
    }
    for (;;) {
        char message[4096] = {};
        const ssize_t length = recv(plain, message, sizeof(message), MSG_DONTWAIT);
        if (length <= 0) {
            break;
        }
        printf("any: %s\n", Header(message, length).c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "watch" && argc == 5) {
        return Watch(argv[2], atoi(argv[3]), NowNs() + atoll(argv[4]) * 1000000LL);
    }
    if (command == "values" && argc == 5) {
        return Values(argv[2], argv[3], NowNs() + atoll(argv[4]) * 1000000LL);
    }
    if (command == "poll" && argc == 5) {
        return Poll(argv[2], atoi(argv[3]), NowNs() + atoll(argv[4]) * 1000000LL);
    }
    if (command == "uevents" && argc == 4) {
        return Uevents(atoi(argv[2]), NowNs() + atoll(argv[3]) * 1000000LL);
    }
    fprintf(stderr,
            "usage: probe watch|poll PATH COUNT TIMEOUT_MS | probe values PATH MARKER TIMEOUT_MS | "
            "probe uevents COUNT TIMEOUT_MS\n");
    return 2;
}

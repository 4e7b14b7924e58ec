// Kernel handle commands: a device node's open/close pair, a pollable attribute watched for
// changes, and the kernel's device events, each loop ended by a count or a timeout.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include "command.h"
#include "uevent_receive.h"

namespace bmsctl {
namespace {

constexpr int kDefaultCount = 1;
constexpr int kMaxCount = 1000000;
constexpr int kDefaultTimeoutMs = 10000;
constexpr int kMaxTimeoutMs = 24 * 60 * 60 * 1000;

// The words of watch and uevent that end their loops.
#define LIMITS_ARGS                                                                        \
    "  COUNT       1 to 1000000 (default 1)\n"                                             \
    "  TIMEOUT_MS  0 to 86400000 (default 10000), on the monotonic clock, for the whole\n" \
    "              command\n"

// How much of an attribute each reading shows.
constexpr int kReadingLen = 4096;

struct Limits {
    int count = kDefaultCount;
    int timeout_ms = kDefaultTimeoutMs;
};

// [COUNT] [TIMEOUT_MS] from the argument `first` on.
bool ParseLimits(const Call &call, int first, Limits *limits) {
    return (call.count <= first ||
            IntArg(call, "COUNT", call.args[first], 1, kMaxCount, &limits->count)) &&
           (call.count <= first + 1 || IntArg(call, "TIMEOUT_MS", call.args[first + 1], 0,
                                              kMaxTimeoutMs, &limits->timeout_ms));
}

// The end of a wait for the whole command, on the monotonic clock.
class Deadline {
  public:
    explicit Deadline(int timeout_ms) : end_ms_(NowMs() + timeout_ms) {}

    // What is left for poll(2), 0 once the deadline has passed.
    int RemainingMs() const {
        const long long left = end_ms_ - NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }

  private:
    long long end_ms_;
};

// Waits up to the deadline for `events` on `fd`: the events seen, 0 on timeout, -1 on failure.
int WaitFor(int fd, short events, const Deadline &deadline, const char *command) {
    for (;;) {
        const int remaining = deadline.RemainingMs();
        if (remaining == 0) {
            return 0;
        }
        pollfd watched = {fd, events, 0};
        const int ready = poll(&watched, 1, remaining);
        if (ready > 0) {
            return watched.revents;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            Note(command, "poll failed: %s", strerror(errno));
            return -1;
        }
    }
}

// What woke a wait of watch or uevent, as its loop counts it.
enum class Woken { kCounted, kNotCounted, kFailed };

// The loop of watch and uevent: waits for `events` on `fd` until `take`, given what woke each
// wait, has counted COUNT of them, or until TIMEOUT_MS has passed, which is noted with the count
// of `what`.
template <typename Take>
Outcome CountWakeUps(const char *command, int fd, short events, const Limits &limits,
                     const char *what, Take take) {
    const Deadline deadline(limits.timeout_ms);
    for (int count = 0; count < limits.count;) {
        const int revents = WaitFor(fd, events, deadline, command);
        if (revents < 0) {
            return Outcome::kFailed;
        }
        if (revents == 0) {
            Note(command, "timed out after %d of %d %s", count, limits.count, what);
            return Outcome::kTimedOut;
        }
        switch (take(revents)) {
            case Woken::kCounted:
                ++count;
                break;
            case Woken::kNotCounted:
                break;
            case Woken::kFailed:
                return Outcome::kFailed;
        }
    }
    return Outcome::kSucceeded;
}

// The prologue of watch and uevent: [COUNT] [TIMEOUT_MS] from argument `first` on, then the
// handle that `open` gives, which `listen` gets with the limits and `close` closes after it.
template <typename Open>
Outcome ListenOn(const Call &call, int first, Open open,
                 Outcome (*listen)(const Call &call, int fd, const Limits &limits),
                 void (*close)(bool debug, int fd)) {
    Limits limits;
    if (!ParseLimits(call, first, &limits)) {
        return Outcome::kBadUsage;
    }
    int fd = -1;
    if (!open(&fd)) {
        return Outcome::kFailed;
    }
    const Outcome outcome = listen(call, fd, limits);
    close(call.debug, fd);
    return outcome;
}

// clang-format off
constexpr Usage kIoctlUsage = {
    "ioctl FILE",
    "open FILE read-write as a device node and close it",
    "Calls:\n"
    "  BmsIoctlOpen, then BmsIoctlClose when it opened\n"
    "Arguments:\n"
    "  FILE  the device node; its path is made canonical first, so it must exist\n"
    "Exit status:\n"
    "  0 when FILE opened read-write; 1 when it did not; 2 on bad usage\n"};
// clang-format on

Outcome Ioctl(const Call &call) {
    int fd = -1;
    if (!BmsIoctlOpen(call.debug, call.args[0], &fd)) {
        return Outcome::kFailed;
    }
    BmsIoctlClose(call.debug, fd);
    return Outcome::kSucceeded;
}

// --- watch ------------------------------------------------------------------------------------

// Prints the attribute's content from its first byte, on a line of its own.
bool PrintReading(bool debug, int fd) {
    char text[kReadingLen + 1] = {};
    if (!BmsPollRead(debug, fd, text, kReadingLen)) {
        return false;
    }
    const size_t length = strlen(text);
    fputs(text, stdout);
    if (length > 0 && text[length - 1] != '\n') {
        fputc('\n', stdout);
    }
    // Each reading is seen when it happens, also when standard output is a file.
    fflush(stdout);
    return true;
}

Outcome WatchChanges(const Call &call, int fd, const Limits &limits) {
    if (!PrintReading(call.debug, fd)) {
        return Outcome::kFailed;
    }
    // sysfs wakes a waiter with POLLPRI | POLLERR when an attribute changes; POLLIN is always set
    // for a readable file and says nothing.
    return CountWakeUps(call.command, fd, POLLPRI | POLLERR, limits, "changes", [&](int revents) {
        if ((revents & (POLLPRI | POLLERR)) == 0) {
            Note(call.command, "the file can no longer be watched");
            return Woken::kFailed;
        }
        // Reading the attribute again is also what re-arms the notification.
        return PrintReading(call.debug, fd) ? Woken::kCounted : Woken::kFailed;
    });
}

// clang-format off
constexpr Usage kWatchUsage = {
    "watch FILE [COUNT] [TIMEOUT_MS]",
    "print FILE now and after each of COUNT changes (default 1, 10000 ms)",
    "Calls:\n"
    "  BmsPollOpen, BmsPollRead of 4096 bytes now and after each wake-up for\n"
    "  POLLPRI | POLLERR, BmsPollClose\n"
    "Arguments:\n"
    "  FILE        a pollable attribute (sysfs notifies a change with POLLPRI | POLLERR)\n"
    LIMITS_ARGS
    "Exit status:\n"
    "  0 after COUNT changes; 124 when TIMEOUT_MS passed first (the readings so far are\n"
    "  printed); 1 when FILE cannot be opened, read or watched; 2 on bad usage\n"};
// clang-format on

Outcome Watch(const Call &call) {
    return ListenOn(
        call, 1, [&](int *fd) { return BmsPollOpen(call.debug, call.args[0], fd); }, WatchChanges,
        BmsPollClose);
}

// --- uevent -----------------------------------------------------------------------------------

// An event is NUL-separated text: "action@devpath", then KEY=value fields. Printed a line each,
// an empty line after the event.
void PrintEvent(const char *text, size_t length) {
    for (size_t at = 0; at < length;) {
        const size_t field = strnlen(text + at, length - at);
        if (field > 0) {
            fwrite(text + at, 1, field, stdout);
            fputc('\n', stdout);
        }
        at += field + 1;
    }
    fputc('\n', stdout);
    fflush(stdout);
}

Outcome ListenForEvents(const Call &call, int fd, const Limits &limits) {
    if (!BmsSocketSetCloseOnExec(call.debug, fd) || !BmsSocketSetNonblock(call.debug, fd)) {
        return Outcome::kFailed;
    }
    return CountWakeUps(call.command, fd, POLLIN, limits, "events", [&](int) {
        KernelEvent event;
        switch (ReceiveUevent(call.command, fd, &event)) {
            case Received::kAnEvent:
                PrintEvent(event.text, event.length);
                return Woken::kCounted;
            case Received::kDropped:
            case Received::kEmpty:
                return Woken::kNotCounted;
            case Received::kOverrun:
                // The kernel dropped events while the buffer was full; the ones after are
                // intact, so listening goes on.
                Note(call.command, "receive buffer overrun, events were lost");
                return Woken::kNotCounted;
            case Received::kFailed:
                break;
        }
        return Woken::kFailed;
    });
}

// clang-format off
constexpr Usage kUeventUsage = {
    "uevent [COUNT] [TIMEOUT_MS]",
    "print COUNT kernel device events (default 1, 10000 ms)",
    "Calls:\n"
    "  BmsSocketOpen, BmsSocketSetCloseOnExec, BmsSocketSetNonblock, then libcutils'\n"
    "  uevent_kernel_multicast_recv until COUNT events or the timeout, BmsSocketClose\n"
    "Arguments:\n"
    LIMITS_ARGS
    "Exit status:\n"
    "  0 after COUNT events; 124 when TIMEOUT_MS passed first (the events so far are\n"
    "  printed); 1 when the socket cannot be opened, set up or read; 2 on bad usage\n"};
// clang-format on

Outcome Uevent(const Call &call) {
    return ListenOn(
        call, 0, [&](int *fd) { return BmsSocketOpen(call.debug, fd); }, ListenForEvents,
        BmsSocketClose);
}

#undef LIMITS_ARGS

}  // namespace

const Command kIoctl = {"ioctl", &kIoctlUsage, {"FILE"}, 1, 0, Ioctl};
const Command kWatch = {"watch", &kWatchUsage, {"FILE"}, 3, 0, Watch};
const Command kUevent = {"uevent", &kUeventUsage, {}, 2, 0, Uevent};

}  // namespace bmsctl

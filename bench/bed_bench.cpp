// bmsbed_bench: how soon a bed shows its timeline's steps, and how many uevents a reader in the
// bed gets without loss (scripts/bench.sh runs it after bms_bench).
//   bmsbed_bench [--steps N]
// Each figure comes from a timeline played by the build's bmsbed, this program running inside
// the bed as its command and reading as a service would:
// - a set step's delay: N values set 20 ms apart from 2 s on, each read back by BmsFileReadInt
//   in a busy loop; a uevent step's delay: N events 20 ms apart, each received through
//   libcutils' receive. A step's delay is when it was first seen less its offset, past the
//   quickest step's, as the command cannot see when bmsbed's clock started; the first step's
//   time from bmsbed's start, its start-up included, is printed beside.
// - the rate: 20 N events at one offset, received as fast as they come, with the socket's
//   receive buffer as libcutils sets it; then the same burst left unread until it is over, to
//   show how many events the buffer holds.
// - a set step's delay until it wakes a poll(POLLPRI | POLLERR) on the attribute (BmsPollOpen),
//   as the set step's above.
// - a read of an attribute: open, read and close, in the bed, next to the same of this machine's
//   own sysfs attribute (/sys/devices/system/cpu/online) in the same run, with the ratio (at
//   most 2 is the budget).
// - the start: bmsbed running `true` on a bed, next to umockdev-run on the same description.
#include <cutils/uevent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <bms/file.h>
#include <bms/poll.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bed/uevent.h"

namespace {

constexpr char kBed[] =
    "P: /devices/platform/bench/power_supply/battery\n"
    "E: SUBSYSTEM=power_supply\n"
    "E: POWER_SUPPLY_NAME=battery\n"
    "A: capacity=0\\n\n";
constexpr char kCapacity[] = "/sys/class/power_supply/battery/capacity";
constexpr char kDevpath[] = "/devices/platform/bench/power_supply/battery";
constexpr long long kGapNs = 20 * 1000 * 1000;
// When the first step comes: the command has its socket open well before.
constexpr long long kStartNs = 2000000000LL;
constexpr int kBufferBytes = 2 * 1024 * 1024;

long long NowNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string Offset(long long ns) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%09lld", ns / 1000000000LL, ns % 1000000000LL);
    return text;
}

// Inside the bed: the time each of `count` values 1..count is first read.
int WatchValues(int count) {
    std::vector<long long> seen(static_cast<size_t>(count) + 1, 0);
    const long long deadline = NowNs() + 120LL * 1000000000LL;
    for (int found = 0; found < count && NowNs() < deadline;) {
        int value = 0;
        if (BmsFileReadInt(false, kCapacity, &value) && value >= 1 && value <= count &&
            seen[static_cast<size_t>(value)] == 0) {
            seen[static_cast<size_t>(value)] = NowNs();
            ++found;
        }
    }
    for (int i = 1; i <= count; ++i) {
        printf("%d %lld\n", i, seen[static_cast<size_t>(i)]);
    }
    return 0;
}

// Inside the bed: the time each of `count` values 1..count first wakes a poll on kCapacity.
int WatchPolls(int count) {
    int fd = -1;
    char text[32] = {};
    if (!BmsPollOpen(false, kCapacity, &fd) || !BmsPollRead(false, fd, text, sizeof(text) - 1)) {
        return 1;
    }
    std::vector<long long> seen(static_cast<size_t>(count) + 1, 0);
    for (int found = 0; found < count;) {
        pollfd watched = {fd, POLLPRI | POLLERR, 0};
        if (poll(&watched, 1, 120000) <= 0) {
            break;
        }
        const long long at = NowNs();
        memset(text, 0, sizeof(text));
        const int value = BmsPollRead(false, fd, text, sizeof(text) - 1) ? atoi(text) : 0;
        if (value >= 1 && value <= count && seen[static_cast<size_t>(value)] == 0) {
            seen[static_cast<size_t>(value)] = at;
            ++found;
        }
    }
    BmsPollClose(false, fd);
    for (int i = 1; i <= count; ++i) {
        printf("%d %lld\n", i, seen[static_cast<size_t>(i)]);
    }
    return 0;
}

// The median of `rounds` rounds of `reads` opens, reads and closes of `path`, in ns a read.
long long ReadCost(const char *path, int reads, int rounds) {
    std::vector<long long> each;
    for (int round = 0; round < rounds; ++round) {
        const long long start = NowNs();
        for (int i = 0; i < reads; ++i) {
            char text[64];
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0 || read(fd, text, sizeof(text)) < 0) {
                return -1;
            }
            close(fd);
        }
        each.push_back((NowNs() - start) / reads);
    }
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

constexpr int kReads = 2000;
constexpr int kRounds = 9;

// Inside the bed: what a read of kCapacity costs, as "read NS".
int MeasureReads() {
    printf("read %lld\n", ReadCost(kCapacity, kReads, kRounds));
    return 0;
}

// Inside the bed: the index each event carries and when it came, for `count` events; with
// `wait_ms`, the socket is left unread that long first. Last line: "lost N" (overruns).
int WatchEvents(int count, int wait_ms) {
    const int fd = uevent_open_socket(kBufferBytes, true);
    if (fd < 0) {
        perror("bmsbed_bench: uevent socket");
        return 1;
    }
    int size = 0;
    socklen_t length = sizeof(size);
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    printf("buffer %d\n", size);
    fflush(stdout);
    usleep(static_cast<useconds_t>(wait_ms) * 1000);
    int lost = 0;
    for (int got = 0; got < count;) {
        pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, 3000) <= 0) {
            break;  // the rest were lost
        }
        // What the bed sends is injected, so never longer than the kernel takes.
        char message[bms::bed::kUeventBytes] = {};
        uid_t uid = 0;
        const ssize_t n = uevent_kernel_multicast_uid_recv(fd, message, sizeof(message), &uid);
        if (n < 0 && errno == ENOBUFS) {
            ++lost;
            continue;
        }
        const long long at = NowNs();
        for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(strlen(message + i)) + 1) {
            if (strncmp(message + i, "INDEX=", 6) == 0) {
                printf("%d %lld\n", atoi(message + i + 6), at);
                ++got;
            }
        }
    }
    printf("lost %d\n", lost);
    return 0;
}

struct Played {
    std::vector<std::pair<int, long long>> seen;  // (index, when)
    int buffer = 0;
    bool ok = false;
    long long started = 0;  // just before bmsbed was started
    long long read_ns = 0;
    bool tmpfs = false;  // bmsbed said its bed is of tmpfs files (no /dev/fuse here)
};

// Plays `timeline` in a bed of kBed, with this program as the command given `args`.
Played Play(const std::string &dir, const std::string &timeline,
            const std::vector<std::string> &args) {
    Played played;
    const std::string bed = dir + "/bed.umockdev";
    const std::string steps = dir + "/steps";
    const std::string out = dir + "/out";
    const std::string err = dir + "/err";
    std::ofstream(bed) << kBed;
    std::ofstream(steps) << timeline;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        return played;
    }
    std::vector<std::string> argv = {BMSBED_PATH, "--bed", bed, "--timeline", steps, "--", self};
    argv.insert(argv.end(), args.begin(), args.end());
    fflush(stdout);
    played.started = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> pointers;
        for (std::string &arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        if (freopen(out.c_str(), "w", stdout) == nullptr ||
            freopen(err.c_str(), "w", stderr) == nullptr) {
            _exit(125);
        }
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    played.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream said(err);
    for (std::string line; std::getline(said, line);) {
        played.tmpfs |= line.find("the bed is of tmpfs files") != std::string::npos;
        fprintf(stderr, "%s\n", line.c_str());
    }
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        long long second = 0;
        words >> first >> second;
        if (first == "read") {
            played.read_ns = second;
        } else if (first == "buffer") {
            played.buffer = static_cast<int>(second);
        } else if (first == "lost") {
            played.seen.emplace_back(-1, second);
        } else {
            played.seen.emplace_back(std::stoi(first), second);
        }
    }
    return played;
}

// Median and worst of each step's delay past its offset, measured from the quickest step's:
// the command cannot see when bmsbed's clock started. The first step's delay from bmsbed's own
// start, its start-up included, bounds what that leaves out.
void PrintDelays(const char *what, const Played &played, int count) {
    std::vector<long long> late;
    int first = 0;  // the first step seen, and when
    long long first_at = 0;
    for (const auto &[index, at] : played.seen) {
        if (index >= 1 && at > 0) {
            late.push_back(at - (index - 1) * kGapNs);
            if (first == 0 || index < first) {
                first = index;
                first_at = at;
            }
        }
    }
    if (late.empty() || !played.ok) {
        printf("%-44s not measured (bmsbed could not play it)\n", what);
        return;
    }
    std::sort(late.begin(), late.end());
    const auto us = [&late](size_t i) { return static_cast<double>(late[i] - late[0]) / 1000.0; };
    const double first_ms =
        static_cast<double>(first_at - played.started - kStartNs - (first - 1) * kGapNs) / 1e6;
    printf(
        "%-44s median %7.1f us, worst %8.1f us past the quickest; %zu of %d steps seen; step "
        "%d %.1f ms past its offset from bmsbed's start\n",
        what, us(late.size() / 2), us(late.size() - 1), late.size(), count, first, first_ms);
}

void PrintRate(const char *what, const Played &played, int count) {
    long long first = 0;
    long long last = 0;
    int got = 0;
    long long lost = 0;
    for (const auto &[index, at] : played.seen) {
        if (index < 0) {
            lost = at;
            continue;
        }
        first = first == 0 ? at : std::min(first, at);
        last = std::max(last, at);
        ++got;
    }
    if (!played.ok || got == 0) {
        printf("%-44s not measured (bmsbed could not play it)\n", what);
        return;
    }
    const double seconds = static_cast<double>(last - first) / 1e9;
    printf("%-44s %d of %d received (%lld overruns), %.0f events/s, buffer %d bytes\n", what, got,
           count, lost, seconds > 0 ? got / seconds : 0.0, played.buffer);
}

// How long `argv` takes to run to its end, the median of `rounds`; -1 when it fails.
long long RunTime(const std::vector<std::string> &argv, int rounds) {
    std::vector<long long> each;
    for (int round = 0; round < rounds; ++round) {
        const long long start = NowNs();
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::string> words = argv;
            std::vector<char *> pointers;
            for (std::string &word : words) {
                pointers.push_back(word.data());
            }
            pointers.push_back(nullptr);
            if (freopen("/dev/null", "w", stderr) == nullptr) {
                _exit(125);
            }
            execvp(pointers[0], pointers.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return -1;
        }
        each.push_back(NowNs() - start);
    }
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

void PrintReads(const Played &played) {
    const long long sysfs = ReadCost("/sys/devices/system/cpu/online", kReads, kRounds);
    if (!played.ok || played.read_ns <= 0 || sysfs <= 0) {
        printf("%-44s not measured (bmsbed could not play it)\n", "a read of an attribute");
        return;
    }
    printf("%-44s %.1f us in the bed, %.1f us of this machine's sysfs: %.2fx (budget 2x)\n",
           "a read of an attribute (open, read, close)", static_cast<double>(played.read_ns) / 1e3,
           static_cast<double>(sysfs) / 1e3,
           static_cast<double>(played.read_ns) / static_cast<double>(sysfs));
}

void PrintStarts(const std::string &dir, int rounds) {
    const std::string bed = dir + "/bed.umockdev";
    std::ofstream(bed) << kBed;
    const long long bmsbed = RunTime({BMSBED_PATH, "--bed", bed, "--", "true"}, rounds);
    const long long umockdev = RunTime({"umockdev-run", "-d", bed, "--", "true"}, rounds);
    if (bmsbed < 0) {
        printf("%-44s not measured (bmsbed could not play it)\n", "the start, to `true`'s end");
        return;
    }
    printf("%-44s bmsbed %.1f ms", "the start, to `true`'s end", static_cast<double>(bmsbed) / 1e6);
    if (umockdev < 0) {
        printf(", umockdev-run not measured (not installed, or it failed)\n");
    } else {
        printf(", umockdev-run %.1f ms: %.2fx\n", static_cast<double>(umockdev) / 1e6,
               static_cast<double>(bmsbed) / static_cast<double>(umockdev));
    }
}

int Measure(int steps) {
    char dir_template[] = "/tmp/bmsbed-bench-XXXXXX";
    const char *dir = mkdtemp(dir_template);
    if (dir == nullptr) {
        perror("bmsbed_bench: mkdtemp");
        return 1;
    }
    std::string sets;
    std::string events;
    for (int i = 1; i <= steps; ++i) {
        const std::string offset = Offset(kStartNs + (i - 1) * kGapNs);
        sets += offset + " set " + kCapacity + " " + std::to_string(i) + "\\n\n";
        events += offset + " uevent change " + kDevpath + " INDEX=" + std::to_string(i) + "\n";
    }
    std::string burst;
    const int burst_count = 20 * steps;
    for (int i = 1; i <= burst_count; ++i) {
        burst += Offset(kStartNs) + " uevent change " + std::string(kDevpath) +
                 " SUBSYSTEM=power_supply INDEX=" + std::to_string(i) + "\n";
    }
    printf("bmsbed: %d steps 20 ms apart, one offset for %d events\n", steps, burst_count);
    PrintDelays("set step, until BmsFileReadInt reads it",
                Play(dir, sets, {"--watch-values", std::to_string(steps)}), steps);
    PrintDelays("uevent step, until libcutils' receive has it",
                Play(dir, events, {"--watch-events", std::to_string(steps), "0"}), steps);
    PrintRate("a burst read as it comes",
              Play(dir, burst, {"--watch-events", std::to_string(burst_count), "0"}), burst_count);
    PrintRate("a burst left unread until it is over",
              Play(dir, burst, {"--watch-events", std::to_string(burst_count), "3000"}),
              burst_count);
    const Played polls = Play(dir, sets, {"--watch-polls", std::to_string(steps)});
    if (polls.tmpfs) {
        // Its sets wake no poll(): there is no delay to give.
        printf("%-44s none: bmsbed's bed is of tmpfs files here\n",
               "set step, until it wakes a poll()");
    } else {
        PrintDelays("set step, until it wakes a poll()", polls, steps);
    }
    PrintReads(Play(dir, "", {"--measure-reads"}));
    PrintStarts(dir, std::min(steps, 21));
    for (const char *name : {"bed.umockdev", "steps", "out", "err"}) {
        unlink((std::string(dir) + "/" + name).c_str());
    }
    rmdir(dir);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--watch-values" && argc == 3) {
        return WatchValues(atoi(argv[2]));
    }
    if (mode == "--watch-polls" && argc == 3) {
        return WatchPolls(atoi(argv[2]));
    }
    if (mode == "--measure-reads" && argc == 2) {
        return MeasureReads();
    }
    if (mode == "--watch-events" && argc == 4) {
        return WatchEvents(atoi(argv[2]), atoi(argv[3]));
    }
    if (mode == "--steps" && argc == 3 && atoi(argv[2]) > 0) {
        return Measure(atoi(argv[2]));
    }
    if (argc == 1) {
        return Measure(300);
    }
    fprintf(stderr, "usage: bmsbed_bench [--steps N]\n");
    return 2;
}

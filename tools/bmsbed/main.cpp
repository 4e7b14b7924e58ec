// bmsbed: runs a command on a bed, a device that lives on this machine (docs/bmsbed.md).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "bed/description.h"
#include "bed/generate.h"
#include "bed/host/bed.h"
#include "bed/host/clone.h"
#include "bed/host/mounts.h"
#include "bed/host/play.h"
#include "bed/series.h"
#include "bed/timeline.h"
#ifdef BMSBED_FUSE
#include "bed/host/served.h"
#endif

namespace bms::bed {
namespace {

constexpr char kUsage[] =
    "usage: bmsbed [--bed FILE] [--props FILE] [--timeline FILE] [--speed N] [--records FILE]\n"
    "              [--tmpfs] -- COMMAND [ARGS...]\n"
    "       bmsbed --check [--bed FILE] [--timeline FILE]\n"
    "       bmsbed --series [--bed FILE] [--timeline FILE]\n"
    "       bmsbed --generate SCENARIO [--bed FILE] [--seed N]\n"
    "Runs COMMAND on a bed: /sys and /dev as the device description FILE has them (umockdev's\n"
    "format, as bmsctl snapshot writes it), in mount, network and PID namespaces of its own,\n"
    "while the timeline plays: its values set in place, its uevents sent through the kernel's\n"
    "uevent socket, its devices removed and added, each at its offset divided by N.\n"
    "  --bed FILE       the device description (none: a bed without devices)\n"
    "  --props FILE     the property store, as BMS_PROPERTY_FILE for COMMAND\n"
    "  --timeline FILE  the steps to play (docs/bmsbed.md)\n"
    "  --speed N        play N times as fast (a positive number; default 1)\n"
    "  --records FILE   write each record written to a device node, with its offset, to FILE\n"
    "  --tmpfs          make the bed of tmpfs files, as where /dev/fuse cannot be opened\n"
    "  --check          only check the bed and the timeline, as a run does before it starts;\n"
    "                   no namespaces are made and nothing is run\n"
    "  --series         check them as --check does, then print the series a chart of the run\n"
    "                   draws, as a table (docs/bmsbed.md)\n"
    "  --generate SCENARIO  write the timeline the battery model makes of SCENARIO on the bed\n"
    "                   to standard output (docs/generate.md)\n"
    "  --seed N         the model's random stream (a whole number; default 1)\n"
    "exit status:\n"
    "  COMMAND's, or 128 + the signal that ended it; 125 when bmsbed itself fails (a bad bed\n"
    "  or timeline, no namespaces, a step that failed); 126 when COMMAND cannot be run; 127\n"
    "  when it is not found; with --check or --series, 0 when both are sound (and the table\n"
    "  was written) and 125 when not; with --generate, 0 when the timeline was written and 125\n"
    "  when not\n";

struct Options {
    std::string bed;
    std::string props;
    std::string timeline;
    std::string records;
    double speed = 1;
    bool check = false;
    bool series = false;
    bool tmpfs = false;
    std::string generate;
    uint64_t seed = 1;
    std::vector<char *> command;
};

int Refuse(const std::string &why) {
    fprintf(stderr, "bmsbed: %s\n", why.c_str());
    return kOwnFailure;
}

// 0 on success, or the status to exit with.
int ParseOptions(int argc, char **argv, Options *options) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "-h" || option == "--help") {
            fputs(kUsage, stdout);
            exit(0);
        }
        if (option == "--check" || option == "--series" || option == "--tmpfs") {
            (option == "--check"    ? options->check
             : option == "--series" ? options->series
                                    : options->tmpfs) = true;
            continue;
        }
        if (option != "--bed" && option != "--props" && option != "--timeline" &&
            option != "--speed" && option != "--records" && option != "--generate" &&
            option != "--seed") {
            fputs(kUsage, stderr);
            return Refuse("unknown option " + option);
        }
        if (++i == argc) {
            fputs(kUsage, stderr);
            return Refuse(option + " needs a value");
        }
        const std::string value = argv[i];
        if (option == "--speed") {
            char *end = nullptr;
            options->speed = strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !std::isfinite(options->speed) ||
                options->speed <= 0) {
                return Refuse("--speed takes a positive number, not '" + value + "'");
            }
        } else if (option == "--records") {
            options->records = value;
        } else if (option == "--seed") {
            char *end = nullptr;
            errno = 0;
            options->seed = strtoull(value.c_str(), &end, 10);
            if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0) {
                return Refuse("--seed takes a whole number, not '" + value + "'");
            }
        } else if (access(value.c_str(), R_OK) != 0) {
            return Refuse("cannot read " + value + ": " + strerror(errno));
        }
        if (option == "--bed") {
            options->bed = value;
        } else if (option == "--props") {
            options->props = value;
        } else if (option == "--timeline") {
            options->timeline = value;
        } else if (option == "--generate") {
            options->generate = value;
        }
    }
    if (!options->generate.empty()) {
        return i == argc ? 0 : Refuse("--generate runs no COMMAND");
    }
    if (options->check || options->series) {
        return i == argc ? 0
                         : Refuse(std::string(options->check ? "--check" : "--series") +
                                  " runs no COMMAND");
    }
    if (i == argc) {
        fputs(kUsage, stderr);
        return Refuse("no COMMAND");
    }
    options->command.assign(argv + i, argv + argc);
    options->command.push_back(nullptr);
    return 0;
}

// How the bed's network namespace came to be.
enum class Namespaces { kEntered, kRefused, kStartAgain };

// Moves this process into a new network namespace, owned by a user namespace of its own where
// its user is root: so the machine's own device events, which the kernel sends only into
// namespaces its first user namespace owns, never reach the bed. A process with threads (a
// sanitizer's, an emulator's) is refused a new user namespace: inside one that was made for it
// a plain network namespace is owned by that one and serves as well; outside any, bmsbed must
// start again in one of its own (kStartAgain). A network namespace the machine's user
// namespace owns is never taken.
Namespaces EnterNamespaces(std::string *why) {
    constexpr int kFlags = CLONE_NEWNET;
    std::string refused;
    if (EnterUserNamespace(kFlags, 0, &refused)) {
        return Namespaces::kEntered;
    }
    const bool threads = errno == EINVAL;
    if (threads && !InNestedUserNamespace()) {
        return Namespaces::kStartAgain;
    }
    if (threads && unshare(kFlags) == 0) {
        return Namespaces::kEntered;
    }
    *why = "cannot make the bed's namespaces: " + refused +
           ". Run bmsbed as root, or allow unprivileged user namespaces "
           "(sysctl user.max_user_namespaces, and kernel.unprivileged_userns_clone where the "
           "kernel has it)";
    return Namespaces::kRefused;
}

// Waits for `first`, passing SIGTERM and SIGHUP on to it; its status.
int Await(pid_t first) {
    const sigset_t set = AwaitedSignals();
    for (;;) {
        const int signal = sigwaitinfo(&set, nullptr);
        if (signal == SIGTERM || signal == SIGHUP) {
            kill(first, signal);
            continue;
        }
        int wstatus = 0;
        if (waitpid(first, &wstatus, WNOHANG) == first) {
            return ExitStatus(wstatus);
        }
    }
}

// bmsbed once more, with the same arguments, as root of a user namespace of its own made by
// clone(2), which threads do not keep it from, where it makes its namespaces again; its status.
// Under qemu-user, whose clone refuses a user namespace, it is refused with what to do.
int StartAgainInUserNamespace(char **argv) {
    CloneStart start;
    start.argv.push_back("/proc/self/exe");
    for (char **arg = argv + 1; *arg != nullptr; ++arg) {
        start.argv.push_back(*arg);
    }
    for (char **entry = environ; *entry != nullptr; ++entry) {
        start.env.push_back(*entry);
    }
    // Blocked before the clone, so that none is lost; the new bmsbed gets the caller's mask.
    const sigset_t awaited = AwaitedSignals();
    sigset_t caller;
    sigprocmask(SIG_BLOCK, &awaited, &caller);
    start.mask = &caller;
    std::string why;
    const pid_t again = StartInUserNamespace(0, 0, start, &why);
    if (again < 0) {
        return Refuse(
            "cannot make the bed's namespaces: a process with threads is given no "
            "user namespace by unshare, and " +
            why +
            ". Under qemu-user, start bmsbed inside a user namespace: unshare --user "
            "--map-root-user qemu-aarch64 ... bmsbed ...");
    }
    // The terminal's interrupts reach the new bmsbed, and through it the command, directly.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    return Await(again);
}

// Forks a child that is killed when this process ends, however it ends: 0 in the child, -1
// with errno on failure.
pid_t ForkBound() {
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(alive[1]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the signal was asked for.
        pollfd parent = {alive[0], 0, 0};
        if (poll(&parent, 1, 0) != 0) {
            _exit(kOwnFailure);
        }
        close(alive[0]);
        return 0;
    }
    // The write end stays open as long as this process lives.
    close(alive[0]);
    return pid;
}

// What a tmpfs bed lacks, after the reason it is one.
constexpr char kTmpfsBed[] =
    ": the bed is of tmpfs files: a set is written in place, so a reader may see a value half "
    "written, it wakes no poll(), an attribute's size is its value's length, a node keeps the "
    "tail of a longer record before it, and --records gets none";

// The bed's store when it is served (none: tmpfs), said on standard error when it cannot be.
// The records file is made either way.
bool ChooseStore(const Options &options, std::unique_ptr<Store> *store) {
    UniqueFd records;
    if (!options.records.empty()) {
        records.reset(
            open(options.records.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!records.ok()) {
            Refuse("cannot write " + options.records + ": " + strerror(errno));
            return false;
        }
    }
    if (options.tmpfs) {
        return true;
    }
#ifdef BMSBED_FUSE
    const int fuse = OpenFuseDevice();
    if (fuse >= 0) {
        const int kept = records.ok() ? fcntl(records.get(), F_DUPFD_CLOEXEC, 0) : -1;
        store->reset(new ServedBed(fuse, kept));
        return true;
    }
    fprintf(stderr, "bmsbed: cannot open /dev/fuse (%s)%s\n", strerror(errno), kTmpfsBed);
#else
    static_cast<void>(store);
    fprintf(stderr, "bmsbed: built without FUSE%s\n", kTmpfsBed);
#endif
    return true;
}

int Main(int argc, char **argv) {
    Options options;
    if (const int status = ParseOptions(argc, argv, &options)) {
        return status;
    }
    std::string why;
    Description description;
    if (!options.bed.empty() && !ReadDescription(options.bed, &description, &why)) {
        return Refuse(why);
    }
    if (!options.generate.empty()) {
        std::vector<Step> steps;
        if (!GenerateSteps(options.generate, description, options.seed, &steps, &why)) {
            return Refuse(why);
        }
        const std::string text = WriteGenerated(options.generate, options.seed, steps);
        if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
            return Refuse(std::string("cannot write the timeline: ") + strerror(errno));
        }
        return 0;
    }
    Timeline timeline;
    if (!options.timeline.empty() &&
        !ReadTimeline(options.timeline, description, &timeline, &why)) {
        return Refuse(why);
    }
    if (options.check) {
        return 0;
    }
    if (options.series) {
        const std::string table = SeriesTable(description, timeline);
        if (fwrite(table.data(), 1, table.size(), stdout) != table.size() || fflush(stdout) != 0) {
            return Refuse(std::string("cannot write the table: ") + strerror(errno));
        }
        return 0;
    }
    switch (EnterNamespaces(&why)) {
        case Namespaces::kEntered:
            break;
        case Namespaces::kRefused:
            return Refuse(why);
        case Namespaces::kStartAgain:
            return StartAgainInUserNamespace(argv);
    }
    // Made before the forks, and never ended in the bed, whose end ends its server.
    std::unique_ptr<Store> store;
    if (!ChooseStore(options, &store)) {
        return kOwnFailure;
    }
    Run run;
    run.store = store.get();
    run.description = &description;
    run.timeline = &timeline;
    run.speed = options.speed;
    run.props = options.props;
    run.command = options.command;

    // Blocked before the forks, so that none is lost; the bed's processes keep the mask, and
    // the command gets the caller's back. The terminal's interrupts reach the command directly.
    const sigset_t awaited = AwaitedSignals();
    sigprocmask(SIG_BLOCK, &awaited, &run.mask);
    struct sigaction interrupt = {};
    sigaction(SIGINT, nullptr, &interrupt);
    run.interrupts_ignored = interrupt.sa_handler == SIG_IGN;
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    // The mount and PID namespaces are entered by a child, whose next child is the bed's first
    // process: this process keeps the caller's, where it can still start processes and read
    // its own /proc (a sanitizer's at its exit among them) once the bed has ended.
    const pid_t parent = ForkBound();
    if (parent < 0) {
        return Refuse(std::string("cannot start the bed: ") + strerror(errno));
    }
    if (parent > 0) {
        return Await(parent);
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Refuse(std::string("cannot make the bed's mount and PID namespaces: ") + strerror(errno));
        _exit(kOwnFailure);
    }
    const pid_t first = ForkBound();
    if (first < 0) {
        Refuse(std::string("cannot start the bed: ") + strerror(errno));
        _exit(kOwnFailure);
    }
    _exit(first == 0 ? PlayBed(run) : Await(first));
}

}  // namespace
}  // namespace bms::bed

int main(int argc, char **argv) {
    return bms::bed::Main(argc, argv);
}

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
#include <string>

#include "bmsbed/description.h"
#include "bmsbed/mounts.h"
#include "bmsbed/play.h"
#include "bmsbed/timeline.h"

namespace bms::bed {
namespace {

constexpr char kUsage[] =
    "usage: bmsbed [--bed FILE] [--props FILE] [--timeline FILE] [--speed N] -- COMMAND "
    "[ARGS...]\n"
    "Runs COMMAND on a bed: /sys and /dev as the device description FILE has them (umockdev's\n"
    "format, as bmsctl snapshot writes it), in mount, network and PID namespaces of its own,\n"
    "while the timeline plays: its values set in place, its uevents sent through the kernel's\n"
    "uevent socket, its devices removed and added, each at its offset divided by N.\n"
    "  --bed FILE       the device description (none: a bed without devices)\n"
    "  --props FILE     the property store, as BMS_PROPERTY_FILE for COMMAND\n"
    "  --timeline FILE  the steps to play (docs/bmsbed.md)\n"
    "  --speed N        play N times as fast (a positive number; default 1)\n"
    "exit status:\n"
    "  COMMAND's, or 128 + the signal that ended it; 125 when bmsbed itself fails (a bad bed\n"
    "  or timeline, no namespaces, a step that failed); 126 when COMMAND cannot be run; 127\n"
    "  when it is not found\n";

struct Options {
    std::string bed;
    std::string props;
    std::string timeline;
    double speed = 1;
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
        if (option != "--bed" && option != "--props" && option != "--timeline" &&
            option != "--speed") {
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
        } else if (access(value.c_str(), R_OK) != 0) {
            return Refuse("cannot read " + value + ": " + strerror(errno));
        }
        if (option == "--bed") {
            options->bed = value;
        } else if (option == "--props") {
            options->props = value;
        } else if (option == "--timeline") {
            options->timeline = value;
        }
    }
    if (i == argc) {
        fputs(kUsage, stderr);
        return Refuse("no COMMAND");
    }
    options->command.assign(argv + i, argv + argc);
    options->command.push_back(nullptr);
    return 0;
}

// Moves this single-threaded process into new mount, network and PID namespaces, owned by a
// user namespace of its own where its user is root: so the machine's own device events, which
// the kernel sends only into namespaces its first user namespace owns, never reach the bed.
bool EnterNamespaces(std::string *why) {
    constexpr int kFlags = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID;
    std::string refused;
    if (!EnterUserNamespace(kFlags, 0, &refused)) {
        // Under qemu-user, whose threads keep a process out of any new user namespace, a user
        // namespace that was made for it serves as well.
        if (errno != EINVAL || !InNestedUserNamespace() || unshare(kFlags) != 0) {
            *why = "cannot make the bed's namespaces: " + refused +
                   ". Allow unprivileged user namespaces (sysctl user.max_user_namespaces, "
                   "kernel.unprivileged_userns_clone), or under qemu-user start bmsbed in "
                   "one: unshare --user --map-root-user qemu-aarch64 ... bmsbed ...";
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Fail(why, "cannot make the bed's mounts private");
    }
    return true;
}

// The bed's first process: gone with bmsbed, and everything in the bed with it.
[[noreturn]] void RunFirst(const Run &run, int alive) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd parent = {alive, 0, 0};
    if (poll(&parent, 1, 0) != 0) {
        _exit(kOwnFailure);
    }
    close(alive);
    _exit(PlayBed(run));
}

// Waits for the bed's first process, passing SIGTERM and SIGHUP on to it; its status.
int AwaitFirst(pid_t first) {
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
    Timeline timeline;
    if (!options.timeline.empty() &&
        !ReadTimeline(options.timeline, description, &timeline, &why)) {
        return Refuse(why);
    }
    if (!EnterNamespaces(&why)) {
        return Refuse(why);
    }
    Run run;
    run.description = &description;
    run.timeline = &timeline;
    run.speed = options.speed;
    run.props = options.props;
    run.command = options.command;

    // Blocked before the fork, so that none is lost; the first process keeps the mask, and the
    // command gets the caller's back. The terminal's interrupts reach the command directly.
    const sigset_t awaited = AwaitedSignals();
    sigprocmask(SIG_BLOCK, &awaited, &run.mask);
    struct sigaction interrupt = {};
    sigaction(SIGINT, nullptr, &interrupt);
    run.interrupts_ignored = interrupt.sa_handler == SIG_IGN;
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) {
        return Refuse(std::string("no pipe: ") + strerror(errno));
    }
    const pid_t first = fork();
    if (first < 0) {
        return Refuse(std::string("cannot start the bed: ") + strerror(errno));
    }
    if (first == 0) {
        close(alive[1]);
        RunFirst(run, alive[0]);
    }
    close(alive[0]);
    return AwaitFirst(first);
}

}  // namespace
}  // namespace bms::bed

int main(int argc, char **argv) {
    return bms::bed::Main(argc, argv);
}

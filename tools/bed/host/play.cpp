#include "bed/host/play.h"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "bed/host/bed.h"
#include "bed/host/mounts.h"
#include "bed/host/uevent.h"

namespace bms::bed {
namespace {

constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

int64_t NowNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class Player {
  public:
    explicit Player(pid_t command) : command_(command), awaited_(AwaitedSignals()) {}

    // Waits until `deadline` (CLOCK_MONOTONIC), reaping children and passing signals on. False
    // once the command has ended.
    bool WaitUntil(int64_t deadline) {
        for (;;) {
            const int64_t left = deadline - NowNs();
            if (left <= 0) {
                return true;
            }
            siginfo_t info = {};
            int signal = 0;
            if (deadline == kForever) {
                signal = sigwaitinfo(&awaited_, &info);
            } else {
                const timespec wait = {static_cast<time_t>(left / 1000000000LL),
                                       static_cast<long>(left % 1000000000LL)};
                signal = sigtimedwait(&awaited_, &info, &wait);
            }
            if (signal == SIGCHLD && Reap()) {
                return false;
            }
            if (signal == SIGTERM || signal == SIGHUP) {
                kill(command_, signal);
            }
        }
    }

    int status() const { return status_; }

  private:
    // Reaps every child that ended, the command's orphans included: this is the namespace's
    // first process. True once the command is among them.
    bool Reap() {
        int wstatus = 0;
        for (pid_t pid = 0; (pid = waitpid(-1, &wstatus, WNOHANG)) > 0;) {
            if (pid == command_) {
                status_ = ExitStatus(wstatus);
                ended_ = true;
            }
        }
        return ended_;
    }

    pid_t command_;
    sigset_t awaited_;
    int status_ = 0;
    bool ended_ = false;
};

bool Apply(Store *bed, const Step &step, int injector, std::string *why) {
    switch (step.verb) {
        case Verb::kSet:
            return bed->Set(step.path, step.value, why);
        case Verb::kRemove:
            if (!bed->RemoveDevice(*step.device, why)) {
                return false;
            }
            break;
        case Verb::kAdd:
            if (!bed->AddDevice(*step.device, why)) {
                return false;
            }
            break;
        case Verb::kUevent:
            break;
    }
    if (const int error = InjectUevent(injector, step.payload)) {
        *why = std::string("the kernel took no event: ") + strerror(error);
        return false;
    }
    return true;
}

[[noreturn]] void Exec(const Run &run) {
    sigprocmask(SIG_SETMASK, &run.mask, nullptr);
    if (!run.interrupts_ignored) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
    }
    if (!run.props.empty()) {
        setenv("BMS_PROPERTY_FILE", run.props.c_str(), 1);
    }
    execvp(run.command[0], run.command.data());
    const int error = errno;
    fprintf(stderr, "bmsbed: cannot run %s: %s\n", run.command[0], strerror(error));
    _exit(error == ENOENT ? kNotFound : kCannotRun);
}

}  // namespace

sigset_t AwaitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGCHLD, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

int ExitStatus(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

int PlayBed(const Run &run) {
    std::string why;
    // The machine's /proc would show the wrong processes; where a namespace cannot mount its
    // own, /proc/self still names each process.
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    Bed tmpfs;
    Store *bed = run.store != nullptr ? run.store : &tmpfs;
    if (!bed->Build(*run.description, run.timeline->absent, &why)) {
        fprintf(stderr, "bmsbed: cannot build the bed: %s\n", why.c_str());
        return kOwnFailure;
    }
    const int injector = OpenUeventInjector();
    if (injector < 0) {
        fprintf(stderr, "bmsbed: no uevent socket in the bed: %s\n", strerror(errno));
        return kOwnFailure;
    }
    const int64_t start = NowNs();
    const pid_t command = fork();
    if (command < 0) {
        fprintf(stderr, "bmsbed: cannot start the command: %s\n", strerror(errno));
        return kOwnFailure;
    }
    if (command == 0) {
        close(injector);
        Exec(run);
    }
    Player player(command);
    bool failed = false;
    bool running = true;
    for (const Step &step : run.timeline->steps) {
        const auto offset = static_cast<int64_t>(static_cast<double>(step.offset_ns) / run.speed);
        running = player.WaitUntil(start + offset);
        if (!running) {
            break;
        }
        if (!Apply(bed, step, injector, &why)) {
            fprintf(stderr, "bmsbed: %s:%d: %s\n", run.timeline->file.c_str(), step.line,
                    why.c_str());
            failed = true;
        }
    }
    if (running) {
        player.WaitUntil(kForever);
    }
    close(injector);
    return failed ? kOwnFailure : player.status();
}

}  // namespace bms::bed

// Built without sanitizers (CMakeLists.txt): after the clone this code runs alone in a copy of
// the caller, whose sanitizer runtime holds the state of threads the copy does not have.
#include "bed/host/clone_child.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bms::bed {
namespace {

[[noreturn]] void Exit(int status) {
    for (;;) {
        syscall(SYS_exit_group, status);
    }
}

[[noreturn]] void RunChild(const ChildPlan &plan) {
    syscall(SYS_close, plan.gate_writer);
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 ||
        syscall(SYS_getppid) != plan.parent) {
        Exit(127);
    }
    for (size_t i = 0; i < plan.fd_pairs; ++i) {
        const int from = plan.fds[2 * i];
        const int to = plan.fds[2 * i + 1];
        const long done =
            from == to ? syscall(SYS_fcntl, to, F_SETFD, 0) : syscall(SYS_dup3, from, to, 0);
        if (done < 0) {
            Exit(127);
        }
    }
    // The kernel's sigset, signals 1 to 64.
    if (plan.mask != nullptr &&
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, plan.mask, nullptr, 8) != 0) {
        Exit(127);
    }
    char byte = 0;
    long got = 0;
    while ((got = syscall(SYS_read, plan.gate, &byte, 1)) < 0 && errno == EINTR) {
    }
    // A byte says the maps could not be written; only end of file lets the program start.
    if (got != 0) {
        Exit(127);
    }
    syscall(SYS_close, plan.gate);
    syscall(SYS_execve, plan.path, plan.argv, plan.envp);
    Exit(127);
}

}  // namespace

pid_t CloneChild(int flags, const ChildPlan &plan) {
    const long pid = syscall(SYS_clone, static_cast<unsigned long>(flags) | SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        RunChild(plan);
    }
    return static_cast<pid_t>(pid);
}

}  // namespace bms::bed

// The part of StartInUserNamespace that the child runs (clone_child.cpp), built without any
// sanitizer and making raw system calls alone. Everything it uses is made before the clone.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>

namespace bms::bed {

struct ChildPlan {
    const char *path;
    char *const *argv;
    char *const *envp;
    const int *fds;  // pairs (from, to)
    size_t fd_pairs;
    const sigset_t *mask;  // or null
    int gate;              // read end of a pipe: end of file once the maps are written
    int gate_writer;       // its write end, the caller's alone
    pid_t parent;
};

// clone(2) with `flags` | SIGCHLD: the child's pid, or -1 with errno, in the caller; the child
// takes `plan`'s descriptors, waits at the gate and executes `plan.path`, or exits 127.
pid_t CloneChild(int flags, const ChildPlan &plan);

}  // namespace bms::bed

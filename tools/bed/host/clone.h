// A program started in a user namespace of its own by clone(2), which gives one to a process
// with threads (a sanitizer's, an emulator's), where unshare(2) refuses it. The child does
// nothing but wait for its maps and exec: it is a copy of a process whose sanitizer runtime is
// not its to use.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace bms::bed {

struct CloneStart {
    std::vector<std::string> argv;  // argv[0] is the path executed
    std::vector<std::string> env;   // the whole environment
    // (from, to): descriptor `from` of the caller is the child's `to`.
    std::vector<std::pair<int, int>> fds;
    // The child's signal mask, where the caller's differs from what the program must get.
    const sigset_t *mask = nullptr;
};

// Each word's pointer, then a null one, as exec takes them.
std::vector<char *> Pointers(std::vector<std::string> &words);

// Starts `start.argv` in a new user namespace, and in the new namespaces of `clone_flags`
// (CLONE_NEWNET, ...) owned by it, where the caller's user and group are `inside`; the child is
// killed when the caller ends. Its pid, or -1 with the reason in `why`.
pid_t StartInUserNamespace(int clone_flags, uid_t inside, const CloneStart &start,
                           std::string *why);

}  // namespace bms::bed

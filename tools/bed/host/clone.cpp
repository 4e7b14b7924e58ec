/*
 * Starts a program in a new user namespace and holds it at a pipe until its id maps are written.
 * The parent prepares everything the child needs, clones, and writes the maps from outside.
 * Closing the pipe then lets the child go on to exec, while a byte sent through it makes the child
 * exit.
 */
#include "bed/host/clone.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "bed/host/clone_child.h"
#include "bed/host/mounts.h"

namespace bms::bed {

std::vector<char *> Pointers(std::vector<std::string> &words) {
    std::vector<char *> pointers(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), pointers.begin(),
                   [](std::string &word) { return word.data(); });
    return pointers;
}

pid_t StartInUserNamespace(int clone_flags, uid_t inside, const CloneStart &start,
                           std::string *why) {
    if (start.argv.empty()) {
        errno = EINVAL;
        Fail(why, "nothing to start");
        return -1;
    }
    // Copies, because exec takes pointers to writable words; they must not change once Pointers
    // has run.
    std::vector<std::string> argv = start.argv;
    std::vector<std::string> env = start.env;
    const std::vector<char *> argv_pointers = Pointers(argv);
    const std::vector<char *> env_pointers = Pointers(env);
    std::vector<int> fds;
    for (const auto &pair : start.fds) {
        fds.push_back(pair.first);
        fds.push_back(pair.second);
    }
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        Fail(why, "cannot make a pipe");
        return -1;
    }
    // getpid is taken before the clone, so the child can compare it with getppid and notice a
    // parent that has already ended.
    const ChildPlan plan = {argv[0].c_str(),
                            argv_pointers.data(),
                            env_pointers.data(),
                            fds.data(),
                            start.fds.size(),
                            start.mask,
                            gate[0],
                            gate[1],
                            getpid()};
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = CloneChild(CLONE_NEWUSER | clone_flags, plan);
    close(gate[0]);
    if (pid < 0) {
        close(gate[1]);
        Fail(why, "the machine gives it no user namespace (clone)");
        return -1;
    }
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    const std::string id = std::to_string(inside) + " ";
    // The kernel takes an unprivileged gid_map only after setgroups is denied. Inside 0 and uid
    // 1000 give "0 1000 1", one id mapped.
    const bool mapped = WriteText(proc + "setgroups", "deny") &&
                        WriteText(proc + "uid_map", id + std::to_string(uid) + " 1") &&
                        WriteText(proc + "gid_map", id + std::to_string(gid) + " 1");
    if (!mapped) {
        Fail(why, "cannot map the user into its namespace");
        // Saved because the cleanup calls below may change errno, which the caller may read.
        const int error = errno;
        const char refused = 1;
        (void)!write(gate[1], &refused, 1);
        close(gate[1]);
        waitpid(pid, nullptr, 0);
        errno = error;
        return -1;
    }
    // This end of file releases the child. A failed exec shows only later, as exit status 127.
    close(gate[1]);
    return pid;
}

}  // namespace bms::bed

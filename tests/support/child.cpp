/*
 * Runs a test body in a forked child and brings its result back as an exit status or as rows of
 * text. The functions that drop rights or make system calls fail act on the calling process and
 * cannot be fully undone there, so they belong inside such a body, where the parent stays as it
 * was. RowsFromChild builds on RunInChild and passes its rows through a temporary file.
 */
#include "support/child.h"

#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace bms::test {

int RunInChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the stdio flush, so output the parent had buffered before the fork is not
        // written twice; a body that prints must flush for itself.
        _exit(body());
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A child killed by a signal fails WIFEXITED, so a crash gives -1, which no exit status (0 to
    // 255) can equal.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> RowsFromChild(const std::function<std::vector<std::string>()> &body) {
    // A file rather than a pipe: the child writes everything before the parent reads.
    FILE *out = tmpfile();
    if (out == nullptr) {
        return {"no file for the child's rows"};
    }
    const int status = RunInChild([&] {
        for (const std::string &row : body()) {
            if (fprintf(out, "%s\n", row.c_str()) < 0) {
                return 2;
            }
        }
        // The child leaves through _exit, so rows still in the stream's buffer would be lost
        // without this flush.
        return fflush(out) == 0 ? 0 : 2;
    });
    std::vector<std::string> rows;
    // Parent and child share one file offset, which the child's writes left at the end.
    rewind(out);
    // Rows of up to 4094 characters come back whole, since the newline and the NUL need room too.
    char line[4096];
    while (fgets(line, sizeof(line), out) != nullptr) {
        std::string row = line;
        if (!row.empty() && row.back() == '\n') {
            row.pop_back();
        }
        rows.push_back(row);
    }
    fclose(out);
    if (status != 0) {
        rows.push_back("the child did not end normally: status " + std::to_string(status));
    }
    return rows;
}

bool DropPrivileges() {
    // The user id goes last, because setgroups and setgid need the privilege that setuid gives
    // away.
    return geteuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

bool DropFileReadOverride() {
    // Out of the bounding set, a program started as root gets neither; the inheritable and
    // ambient sets, which could hand them back, are emptied.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 ||
            prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
            return false;
        }
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (__user_cap_data_struct &set : data) {
        set.inheritable = 0;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool FailSyscalls(std::initializer_list<long> syscalls, int error) {
#if defined(__x86_64__)
    constexpr unsigned int kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned int kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // Call numbers differ between architectures, so the filter checks the architecture first: a
    // match jumps over the next return, and any other architecture is allowed everything.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long nr : syscalls) {
        // A match falls into the return of the error, and a mismatch skips it to reach the next
        // test. Two listed calls make 4 + 2 * 2 + 1 = 9 instructions.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(nr), 0, 1));
        program.push_back(BPF_STMT(
            BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned int>(error) & 0xffff)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
    // Without privileges the kernel takes a filter only once no_new_privs is set, so that comes
    // first.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace bms::test

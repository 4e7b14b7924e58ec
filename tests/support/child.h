// Runs a check in a forked child, where the process may be crippled on purpose: system calls
// made to fail with seccomp, limits lowered with setrlimit.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace bms::test {

// Runs `body` in a child process and returns its exit status (-1 when it did not exit normally).
// `body` returns the child's exit status; a failed EXPECT inside it is reported by the child on
// standard error, so the body should return non-zero on any mismatch it sees.
int RunInChild(const std::function<int()> &body);

// In the calling (child) process, makes every listed system call fail with `error` from now on.
// Returns false when the filter cannot be installed (qemu-user, for one, refuses it).
bool FailSyscalls(std::initializer_list<long> syscalls, int error);

// Runs `body` in a child process and returns the rows it produced; a child that does not end
// normally adds a row that says so. For checks whose findings are easiest to compare whole.
std::vector<std::string> RowsFromChild(const std::function<std::vector<std::string>()> &body);

// In the calling (child) process: as root, becomes user and group 65534 with no supplementary
// groups, so that limits and permissions bind as they do for an unprivileged caller. False when
// that fails; true at once for a process that is not root.
bool DropPrivileges();

// In the calling (child) process: takes from root, for this process and what it starts, the power
// to read and search any file whatever its mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that
// a file of mode 0 cannot be opened. Root stays root: the files it made stay its own. False when
// the process may not give it up.
bool DropFileReadOverride();

// The exit status a child uses to say that the machine refuses what its check needs (a seccomp
// filter, mounts of its own), so that the test is skipped rather than failed.
constexpr int kSkippedStatus = 77;

}  // namespace bms::test

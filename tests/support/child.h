// Runs a check in a forked child, where the process may be crippled on purpose: system calls
// made to fail with seccomp, limits lowered with setrlimit.
#pragma once

#include <functional>
#include <initializer_list>

namespace bms::test {

// Runs `body` in a child process and returns its exit status (-1 when it did not exit normally).
// `body` returns the child's exit status; a failed EXPECT inside it is reported by the child on
// standard error, so the body should return non-zero on any mismatch it sees.
int RunInChild(const std::function<int()> &body);

// In the calling (child) process, makes every listed system call fail with `error` from now on.
// Returns false when the filter cannot be installed (qemu-user, for one, refuses it).
bool FailSyscalls(std::initializer_list<long> syscalls, int error);

// The exit status a child uses to say that FailSyscalls could not install its filter, so that the
// test is skipped rather than failed.
constexpr int kNoSeccompStatus = 77;

}  // namespace bms::test

// The system calls a program makes, as this build's tracer prints them: strace on the host, and
// qemu-user's own -strace in a cross build, where strace would trace the emulator instead of the
// program. The build chooses the tracer's file (syscall_trace_strace.cpp or
// syscall_trace_qemu.cpp); the two print a call in the same grammar, "name(arg, ...) = result",
// but qemu-user prints only the address of the bytes a call reads or writes.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace bms::test {

// One system call as the tracer printed it.
struct TracedCall {
    std::string name;               // "?" when the line is not a call
    std::vector<std::string> args;  // as printed, split at the commas outside strings and brackets
    std::string result;             // what follows "= "
    std::string line;               // the whole line, for a failure's message
};

struct Trace {
    ProgramRun run;
    std::vector<TracedCall> calls;  // in order
    std::string text;               // the tracer's output as it stands
};

// Runs argv[0] under the tracer, with this process's environment plus `extra_env`; the trace and
// the program's output go to files in `scratch_dir`.
Trace RunTraced(const std::vector<std::string> &argv, const std::string &scratch_dir,
                const std::vector<std::string> &extra_env = {});

// Whether `arg`, an argument that points at the bytes a call read or wrote (or at a structure it
// filled), shows bytes that match `bytes`. Where the tracer prints only the address, it must be
// an address: the bytes themselves are not seen.
bool DataMatches(const std::string &arg, const std::regex &bytes);

// Shared by both tracers: one line of a trace, the text before the call's name already taken off.
TracedCall ParseCall(const std::string &line);
// The lines of a tracer's output.
std::vector<std::string> Lines(const std::string &text);

}  // namespace bms::test

// qemu-user's own -strace, over a program built for another machine: it prints the calls the
// program makes, not the emulator's, each line led by the process id, a string argument in quotes
// as it stands, and the bytes a call reads or writes only by their address. The program runs
// through the emulator as every program the tests start (RunProgram), which takes -strace and -D
// from the environment.
#include <regex>

#include "support/files.h"
#include "support/syscall_trace.h"

namespace bms::test {

Trace RunTraced(const std::vector<std::string> &argv, const std::string &scratch_dir,
                const std::vector<std::string> &extra_env) {
    const std::string trace_file = scratch_dir + "/.trace";
    std::vector<std::string> env = {"QEMU_STRACE=1", "QEMU_LOG_FILENAME=" + trace_file};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    Trace trace;
    trace.run = RunProgram(argv, scratch_dir, env);
    trace.text = ReadFile(trace_file);
    static const std::regex kPid(R"((\d+) (.*))");
    for (const std::string &line : Lines(trace.text)) {
        std::smatch match;
        trace.calls.push_back(std::regex_match(line, match, kPid) ? ParseCall(match[2])
                                                                  : ParseCall(line));
        trace.calls.back().line = line;
    }
    return trace;
}

bool DataMatches(const std::string &arg, const std::regex &) {
    static const std::regex kAddress("0x[0-9a-f]+");
    return std::regex_match(arg, kAddress);
}

}  // namespace bms::test

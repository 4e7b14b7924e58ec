// The system calls of the calls that a service makes in its loops are exactly their required
// sequence: resolution (whatever realpath costs on this C library, measured on the same path by
// the probe itself), then open, one read or write, close; a stat; a rewind and one read. No
// fstat, no extra seek, no second read, nothing else. Traced over syscall_probe with this
// build's tracer (support/syscall_trace.h): strace on the host, qemu-user's -strace in the
// cross build.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/syscall_trace.h"

namespace bms::test {
namespace {

// One argument of a required call, a regular expression over what the tracer prints; or, for
// Data, over the bytes the argument points at (read, written or filled in by the call).
struct Arg {
    Arg(const char *text) : pattern(text) {}
    Arg(std::string text, bool bytes = false) : pattern(std::move(text)), data(bytes) {}
    std::string pattern;
    bool data = false;
};
Arg Data(std::string bytes) {
    return Arg(std::move(bytes), true);
}

// {FD}, {PATH} and {RESOLVED} stand for the descriptor, the given path and the resolved one;
// {LOG} for the case's log line and {LOGLEN} for its length.
struct Call {
    std::string name;
    std::vector<Arg> args;
    std::string result;
};
// One step of a sequence: any one of these calls.
using Step = std::vector<Call>;

struct Case {
    const char *what;
    const char *call;
    const char *file;  // "link" (to "value", which holds "42\n") or "missing"
    bool debug;
    int status;
    // What the call writes to standard error, as a regular expression.
    std::string log;
    // Every system call after resolution, in order.
    std::vector<Step> calls;
};

const Call kOpenRead = {"openat", {"AT_FDCWD", R"("{RESOLVED}")", "O_RDONLY"}, "{FD}"};
const Call kOpenWrite = {"openat", {"AT_FDCWD", R"("{RESOLVED}")", "O_WRONLY"}, "{FD}"};
const Call kRead = {"read", {"{FD}", Data("42\n"), "32"}, "3"};
const Call kWrite = {"write", {"{FD}", Data("42"), "2"}, "2"};
const Call kClose = {"close", {"{FD}"}, "0"};
const Call kRewind = {"lseek", {"{FD}", "0", "SEEK_SET"}, "0"};
// The target's own call for stat(2).
const Step kStat = {
    {"newfstatat|fstatat64", {"AT_FDCWD", R"("{RESOLVED}")", Data(R"(\{.*\})"), "0"}, "0"},
    {"statx", {"AT_FDCWD", R"("{RESOLVED}")", ".*", ".*", Data(R"(\{.*\})")}, "0"}};
// The default logger: its pid, then the line in one write.
const Call kGetpid = {"getpid", {}, R"(\d+)"};
const Call kLogWrite = {"write", {"2", Data("{LOG}"), "{LOGLEN}"}, "{LOGLEN}"};

std::string LogLine(const std::string &prefix, const std::string &text) {
    return prefix + R"(\(\s*\d+\): )" + text + "\n";
}

const std::vector<Case> kCases = {
    {"BmsFileReadInt", "readint", "link", false, 0, "", {{kOpenRead}, {kRead}, {kClose}}},
    {"BmsFileReadInt with debug",
     "readint",
     "link",
     true,
     0,
     LogLine("I/bms_file", "read int 42 from file {PATH}, ret=1"),
     {{kOpenRead}, {kRead}, {kClose}, {kGetpid}, {kLogWrite}}},
    {"BmsFileReadInt of a missing file: no open",
     "readint",
     "missing",
     false,
     1,
     LogLine("E/bms_file", "file {PATH} is invalid"),
     {{kGetpid}, {kLogWrite}}},
    {"BmsFileWriteInt", "writeint", "link", false, 0, "", {{kOpenWrite}, {kWrite}, {kClose}}},
    {"BmsFileWriteInt with debug",
     "writeint",
     "link",
     true,
     0,
     LogLine("I/bms_file", "write int 42 to file {PATH}, ret=1"),
     {{kOpenWrite}, {kWrite}, {kClose}, {kGetpid}, {kLogWrite}}},
    {"BmsFileGetSize", "getsize", "link", false, 0, "", {kStat}},
    {"BmsPollRead", "pollread", "link", false, 0, "", {{kRewind}, {kRead}}},
    {"BmsPollRead with debug",
     "pollread",
     "link",
     true,
     0,
     // The value's newline splits the line; the logger prefixes both parts, in one write.
     LogLine("I/bms_poll", "read 42") + LogLine("I/bms_poll", " from pollfd {FD}"),
     {{kRewind}, {kRead}, {kGetpid}, {kLogWrite}}},
};

std::string EscapeRegex(const std::string &text) {
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, kSpecial, R"(\$&)");
}

std::string Substitute(std::string pattern, const std::string &name, const std::string &value) {
    for (size_t at = pattern.find(name); at != std::string::npos;
         at = pattern.find(name, at + value.size())) {
        pattern.replace(at, name.size(), value);
    }
    return pattern;
}

// A traced call as text, with the addresses of buffers, which differ from one stack frame to
// the next, as "ADDR".
std::string Shown(const TracedCall &call) {
    static const std::regex kAddress("0x[0-9a-f]+");
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        text += (i == 0 ? "" : ", ") +
                (std::regex_match(call.args[i], kAddress) ? std::string("ADDR") : call.args[i]);
    }
    return text + ") = " + call.result;
}

std::string Shown(const std::vector<TracedCall> &calls) {
    std::string text;
    for (const TracedCall &call : calls) {
        text += "\n  " + call.line;
    }
    return text;
}

// The calls strictly between the marker close(-from) and the marker close(-to).
bool Window(const std::vector<TracedCall> &calls, int from, int to,
            std::vector<TracedCall> *window) {
    const auto is_marker = [](const TracedCall &call, int which) {
        return call.name == "close" &&
               call.args == std::vector<std::string>{"-" + std::to_string(which)} &&
               call.result.rfind("-1 ", 0) == 0;
    };
    for (size_t begin = 0; begin < calls.size(); ++begin) {
        if (!is_marker(calls[begin], from)) {
            continue;
        }
        for (size_t end = begin + 1; end < calls.size(); ++end) {
            if (is_marker(calls[end], to)) {
                window->assign(calls.begin() + static_cast<long>(begin) + 1,
                               calls.begin() + static_cast<long>(end));
                return true;
            }
        }
    }
    return false;
}

// Runs one case under the tracer in `dir`, which holds "value" and "link".
void Check(const Case &c, const TempDir &dir) {
    const std::string path = dir.Join(c.file);
    std::vector<std::string> argv = {PROBE_PATH, c.call, path};
    if (c.debug) {
        argv.push_back("debug");
    }
    // The leak checker of a sanitized probe cannot work under a tracer.
    const Trace trace =
        RunTraced(argv, dir.path(), {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    const ProgramRun &run = trace.run;
    ASSERT_EQ(run.status, c.status) << run.err;
    ASSERT_EQ(run.out.rfind("fd ", 0), 0u) << run.out;
    const std::string fd = std::to_string(std::stoi(run.out.substr(3)));
    const auto expand = [&](std::string pattern) {
        pattern = Substitute(pattern, "{LOGLEN}", std::to_string(run.err.size()));
        pattern = Substitute(pattern, "{LOG}", c.log);
        pattern = Substitute(pattern, "{FD}", fd);
        pattern = Substitute(pattern, "{PATH}", EscapeRegex(path));
        return Substitute(pattern, "{RESOLVED}", EscapeRegex(dir.Join("value")));
    };
    // The log line as it reached standard error, whether or not the tracer shows the bytes.
    EXPECT_TRUE(std::regex_match(run.err, std::regex(expand(c.log))))
        << run.err << "does not match\n"
        << expand(c.log);

    std::vector<TracedCall> resolution;
    std::vector<TracedCall> calls;
    ASSERT_TRUE(Window(trace.calls, 101, 102, &resolution) && Window(trace.calls, 102, 103, &calls))
        << "no markers in the trace:\n"
        << trace.text;

    // The call's own resolution first, exactly as the probe's.
    ASSERT_GE(calls.size(), resolution.size()) << Shown(calls);
    for (size_t i = 0; i < resolution.size(); ++i) {
        EXPECT_EQ(Shown(calls[i]), Shown(resolution[i]));
    }
    const std::vector<TracedCall> rest(calls.begin() + static_cast<long>(resolution.size()),
                                       calls.end());
    ASSERT_EQ(rest.size(), c.calls.size()) << Shown(rest);
    for (size_t i = 0; i < rest.size(); ++i) {
        const TracedCall &traced = rest[i];
        bool matched = false;
        std::string wanted;
        for (const Call &call : c.calls[i]) {
            bool same = traced.args.size() == call.args.size() &&
                        std::regex_match(traced.name, std::regex(call.name)) &&
                        std::regex_match(traced.result, std::regex(expand(call.result)));
            wanted += "\n  " + call.name + "(";
            for (size_t a = 0; a < call.args.size(); ++a) {
                const Arg &arg = call.args[a];
                const std::regex pattern(expand(arg.pattern));
                same = same && a < traced.args.size() &&
                       (arg.data ? DataMatches(traced.args[a], pattern)
                                 : std::regex_match(traced.args[a], pattern));
                wanted += (a == 0 ? "" : ", ") +
                          (arg.data ? "data " + ::testing::PrintToString(expand(arg.pattern))
                                    : expand(arg.pattern));
            }
            wanted += ") = " + expand(call.result);
            matched = matched || same;
        }
        EXPECT_TRUE(matched) << traced.line << "\nis none of" << wanted;
    }
}

TEST(SyscallTest, CallsMakeExactlyTheirRequiredSystemCalls) {
    const TempDir dir;
    WriteFile(dir.Join("value"), "42\n");
    ASSERT_EQ(symlink("value", dir.Join("link").c_str()), 0);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        Check(c, dir);
    }
}

}  // namespace
}  // namespace bms::test

// The system calls of the calls that a service makes in its loops are exactly their required
// sequence: resolution (whatever realpath costs on this C library, measured on the same path by
// the probe itself), then open, one read or write, close; a stat; a rewind and one read. No
// fstat, no extra seek, no second read, nothing else. Traced with strace over syscall_probe.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/spawn.h"

namespace bms::test {
namespace {

struct Case {
    const char *what;
    const char *call;
    const char *file;  // "link" (to "value", which holds "42\n") or "missing"
    bool debug;
    int status;
    // One regular expression per system call after resolution, in order. {FD}, {PATH} and
    // {RESOLVED} stand for the descriptor, the given path and the resolved one.
    std::vector<std::string> calls;
};

const char kOpenRead[] = R"(openat\(AT_FDCWD, "{RESOLVED}", O_RDONLY\) = {FD})";
const char kOpenWrite[] = R"(openat\(AT_FDCWD, "{RESOLVED}", O_WRONLY\) = {FD})";
const char kRead[] = R"(read\({FD}, "42\\n", 32\) = 3)";
const char kClose[] = R"(close\({FD}\) = 0)";
// The default logger: its pid, then the line in one write.
const char kGetpid[] = R"(getpid\(\) = \d+)";

std::string LogWrite(const std::string &prefix, const std::string &text) {
    return R"(write\(2, ")" + prefix + R"(\(\s*\d+\): )" + text + R"(\\n", \d+\) = \d+)";
}

const std::vector<Case> kCases = {
    {"BmsFileReadInt", "readint", "link", false, 0, {kOpenRead, kRead, kClose}},
    {"BmsFileReadInt with debug",
     "readint",
     "link",
     true,
     0,
     {kOpenRead, kRead, kClose, kGetpid,
      LogWrite("I/bms_file", "read int 42 from file {PATH}, ret=1")}},
    {"BmsFileReadInt of a missing file: no open",
     "readint",
     "missing",
     false,
     1,
     {kGetpid, LogWrite("E/bms_file", "file {PATH} is invalid")}},
    {"BmsFileWriteInt",
     "writeint",
     "link",
     false,
     0,
     {kOpenWrite, R"(write\({FD}, "42", 2\) = 2)", kClose}},
    {"BmsFileWriteInt with debug",
     "writeint",
     "link",
     true,
     0,
     {kOpenWrite, R"(write\({FD}, "42", 2\) = 2)", kClose, kGetpid,
      LogWrite("I/bms_file", "write int 42 to file {PATH}, ret=1")}},
    {"BmsFileGetSize",
     "getsize",
     "link",
     false,
     0,
     {R"((newfstatat|fstatat64)\(AT_FDCWD, "{RESOLVED}", \{.*\}, 0\) = 0)"
      R"(|statx\(AT_FDCWD, "{RESOLVED}", .*\) = 0)"}},
    {"BmsPollRead", "pollread", "link", false, 0, {R"(lseek\({FD}, 0, SEEK_SET\) = 0)", kRead}},
    {"BmsPollRead with debug",
     "pollread",
     "link",
     true,
     0,
     {R"(lseek\({FD}, 0, SEEK_SET\) = 0)", kRead, kGetpid,
      LogWrite("I/bms_poll", R"(read 42\\n from pollfd {FD})")}},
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

// strace's lines, with the padding before " = " taken out and buffer addresses, which differ
// from one stack frame to the next, as "ADDR".
std::vector<std::string> TraceLines(const std::string &text) {
    static const std::regex kPadding(R"( +=( |$))");
    static const std::regex kAddress(R"(\b0x[0-9a-f]{6,}\b)");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line =
            std::regex_replace(text.substr(start, end - start), kPadding, " =$1");
        lines.push_back(std::regex_replace(line, kAddress, "ADDR"));
    }
    return lines;
}

// The lines strictly between the marker `from` and the marker `to`.
bool Window(const std::vector<std::string> &lines, int from, int to,
            std::vector<std::string> *window) {
    const auto marker = [](int which) { return "close(-" + std::to_string(which) + ") = -1"; };
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(marker(from), 0) == 0) {
            begin = i + 1;
        } else if (begin < lines.size() + 1 && i >= begin && lines[i].rfind(marker(to), 0) == 0) {
            window->assign(lines.begin() + static_cast<long>(begin),
                           lines.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// Runs one case under strace in `dir`, which holds "value" and "link".
void Check(const Case &c, const TempDir &dir) {
    const std::string trace = dir.Join("trace");
    const std::string path = dir.Join(c.file);
    std::vector<std::string> argv = {STRACE_PATH, "-qq", "-e",       "signal=none", "-s", "256",
                                     "-o",        trace, PROBE_PATH, c.call,        path};
    if (c.debug) {
        argv.push_back("debug");
    }
    // The leak checker of a sanitized probe cannot work under a tracer.
    const ProgramRun run =
        RunProgram(argv, dir.path(), {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    ASSERT_EQ(run.status, c.status) << run.err;
    ASSERT_EQ(run.out.rfind("fd ", 0), 0u) << run.out;
    const std::string fd = std::to_string(std::stoi(run.out.substr(3)));

    const std::vector<std::string> lines = TraceLines(ReadFile(trace));
    std::vector<std::string> resolution;
    std::vector<std::string> calls;
    ASSERT_TRUE(Window(lines, 101, 102, &resolution) && Window(lines, 102, 103, &calls))
        << "no markers in the trace:\n"
        << ReadFile(trace);

    // The call's own resolution first, exactly as the probe's.
    ASSERT_GE(calls.size(), resolution.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                       calls.begin() + static_cast<long>(resolution.size())),
              resolution);
    const std::vector<std::string> rest(calls.begin() + static_cast<long>(resolution.size()),
                                        calls.end());
    ASSERT_EQ(rest.size(), c.calls.size()) << ::testing::PrintToString(rest);
    for (size_t i = 0; i < rest.size(); ++i) {
        std::string pattern = Substitute(c.calls[i], "{FD}", fd);
        pattern = Substitute(pattern, "{PATH}", EscapeRegex(path));
        pattern = Substitute(pattern, "{RESOLVED}", EscapeRegex(dir.Join("value")));
        EXPECT_TRUE(std::regex_match(rest[i], std::regex(pattern)))
            << rest[i] << "\ndoes not match\n"
            << pattern;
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

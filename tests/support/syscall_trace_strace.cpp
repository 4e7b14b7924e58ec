// strace, over a program built for this machine. It prints a string argument in quotes with C's
// escapes, and the bytes a call reads or writes up to -s of them.
#include "support/files.h"
#include "support/syscall_trace.h"

namespace bms::test {
namespace {

bool Octal(char c) {
    return c >= '0' && c <= '7';
}

int Hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes of a quoted argument, its escapes undone; false when it is not one string whole (a
// string cut at -s ends in "...").
bool Unquoted(const std::string &arg, std::string *bytes) {
    if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') {
        return false;
    }
    static const std::string kLetters = "ntrvf";
    static const std::string kControls = "\n\t\r\v\f";
    const size_t end = arg.size() - 1;
    bytes->clear();
    for (size_t i = 1; i < end; ++i) {
        if (arg[i] != '\\' || i + 1 == end) {
            bytes->push_back(arg[i]);
            continue;
        }
        const char c = arg[++i];
        if (kLetters.find(c) != std::string::npos) {
            bytes->push_back(kControls[kLetters.find(c)]);
        } else if (c == 'x' && i + 2 < end && Hex(arg[i + 1]) >= 0 && Hex(arg[i + 2]) >= 0) {
            bytes->push_back(static_cast<char>(Hex(arg[i + 1]) * 16 + Hex(arg[i + 2])));
            i += 2;
        } else if (Octal(c)) {
            int value = 0;
            for (int digits = 0; digits < 3 && i < end && Octal(arg[i]); ++digits, ++i) {
                value = value * 8 + (arg[i] - '0');
            }
            --i;
            bytes->push_back(static_cast<char>(value));
        } else {
            bytes->push_back(c);  // \\, \" and \'
        }
    }
    return true;
}

}  // namespace

Trace RunTraced(const std::vector<std::string> &argv, const std::string &scratch_dir,
                const std::vector<std::string> &extra_env) {
    const std::string trace_file = scratch_dir + "/.trace";
    std::vector<std::string> traced = {STRACE_PATH, "-qq", "-e", "signal=none",
                                       "-s",        "256", "-o", trace_file};
    traced.insert(traced.end(), argv.begin(), argv.end());
    Trace trace;
    trace.run = RunProgram(traced, scratch_dir, extra_env);
    trace.text = ReadFile(trace_file);
    for (const std::string &line : Lines(trace.text)) {
        trace.calls.push_back(ParseCall(line));
    }
    return trace;
}

bool DataMatches(const std::string &arg, const std::regex &bytes) {
    // A structure is printed as it stands: "{st_mode=S_IFREG|0644, ...}".
    std::string unquoted;
    return std::regex_match(Unquoted(arg, &unquoted) ? unquoted : arg, bytes);
}

}  // namespace bms::test

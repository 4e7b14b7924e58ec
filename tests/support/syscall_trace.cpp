/*
 * Turns tracer output into lines and a line into a call's name, arguments and result. ParseCall
 * scans the arguments once, keeping track of quotes and bracket depth, and fills in the call only
 * when the whole form has matched.
 */
#include "support/syscall_trace.h"

#include <ctype.h>

namespace bms::test {
namespace {

std::string Trimmed(const std::string &text) {
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

}  // namespace

TracedCall ParseCall(const std::string &line) {
    TracedCall call;
    call.line = line;
    // Stays "?" on every early return, so a line that is not a call carries nothing but its text.
    call.name = "?";
    const size_t open = line.find('(');
    if (open == std::string::npos || open == 0) {
        return call;
    }
    for (size_t i = 0; i < open; ++i) {
        if (!isalnum(static_cast<unsigned char>(line[i])) && line[i] != '_') {
            return call;
        }
    }
    // The arguments end at the parenthesis that closes the first; strings may hold any of
    // "(),[]{}" and escaped quotes.
    std::vector<std::string> args;
    std::string arg;
    // Commas split only at depth 0 outside quotes: `f("a,b", {x, y}) = 3` has two arguments, "a,b"
    // with its quotes and {x, y}.
    int depth = 0;
    bool quoted = false;
    size_t i = open + 1;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            arg += c;
            // The escaped character is taken along with its backslash, so \" does not end the
            // string.
            if (c == '\\' && i + 1 < line.size()) {
                arg += line[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == ')' && depth == 0) {
            break;
        }
        if (c == ',' && depth == 0) {
            args.push_back(Trimmed(arg));
            arg.clear();
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        }
        arg += c;
    }
    // `i` is at the closing parenthesis here, or at the end of the line when there was none.
    const size_t equals = line.find_first_not_of(' ', i + 1);
    if (i == line.size() || equals == std::string::npos || line.compare(equals, 2, "= ") != 0) {
        return call;
    }
    // `getpid() = 7` gets no arguments rather than one empty one; after a comma, an empty last
    // argument is kept.
    if (!Trimmed(arg).empty() || !args.empty()) {
        args.push_back(Trimmed(arg));
    }
    call.name = line.substr(0, open);
    call.args = args;
    call.result = Trimmed(line.substr(equals + 2));
    return call;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is not returned: "a\nb" gives only "a".
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace bms::test

// What every bmsctl command shares: its entry in the dispatch table, the run it is given, and the
// few helpers its code calls.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

namespace bmsctl {

// What a command's run function reports; main turns it into the exit status. A watch that
// ends at its timeout exits as timeout(1) does when it stops a command.
enum class Outcome { kSucceeded = 0, kFailed = 1, kBadUsage = 2, kTimedOut = 124 };

// The options a command may take, as bits of Command::options and Call::options. They may
// stand anywhere among the command's words, unless "--" comes first.
enum Option : unsigned {
    kJson = 1u << 0,       // --json: one JSON document in place of the plain text
    kNoNewline = 1u << 1,  // -n: the text as read, no newline added
};

// One run of a command: its words with the options taken out.
struct Call {
    const char *command;
    bool debug;
    unsigned options;
    char **args;
    int count;

    bool Has(Option option) const { return (options & option) != 0; }
};

// The exit statuses of most commands, as their usage details end.
#define BMSCTL_USUAL_EXITS                                                               \
    "Exit status:\n"                                                                     \
    "  0 when the call succeeded, 1 when it failed (the reason is on standard error),\n" \
    "  2 on bad usage\n"
// A number the library defines, as text in a usage literal.
#define BMSCTL_TEXT(number) BMSCTL_TEXT_(number)
#define BMSCTL_TEXT_(number) #number

// What `bmsctl help NAME` prints: "usage: bmsctl [--debug] " and the synopsis, which bad usage
// repeats on standard error, a blank line, the summary as a sentence, a blank line, then the
// details and what the platform bmsctl is built with adds to them (platform.h). The list of
// commands shows the synopsis and the summary. A command's Usage stands between clang-format off
// and on: the formatter would join the details' lines at their macros and cut the literals.
struct Usage {
    const char *synopsis;       // "read [-n] FILE [LEN]"
    const char *summary;        // "print the text of ...", lowercase and without its stop
    const char *details;        // "Calls:\n...", to the end of the text
    const char *platform = "";  // what platform.h adds at the end, for the few it concerns
};

struct Command {
    const char *name;  // null for a command this build does not have (platform.h)
    const Usage *usage;
    std::array<const char *, 3> needs;  // the words it cannot do without, named, in order
    int max_args;                       // words besides the options
    unsigned options;                   // the Option bits it takes
    Outcome (*run)(const Call &call);
};

// Writes "bmsctl: COMMAND: text" and a newline to standard error: bmsctl's own lines, apart
// from the library's.
void Note(const char *command, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reads a whole decimal number in [min, max]; false on anything else.
bool ParseInt(const char *text, long min, long max, int *out);

// Reads argument `name` of a command as a whole number in [min, max]; on anything else says so
// on standard error, naming the argument, and returns false, which the command reports as bad
// usage.
bool IntArg(const Call &call, const char *name, const char *text, long min, long max, int *value);
// The same over the whole int range.
bool IntArg(const Call &call, const char *name, const char *text, int *value);

// An option given by name with its value, "--props FILE", by a command that takes them in any
// order among its words.
struct NamedArg {
    const char *name;        // "--props"
    const char *value_name;  // "FILE", as a line about it names it
    const char **value;      // the word after the name, when it is given
};

// Takes every word of `call` as one of `named` with its value; false, with a line under the
// command, on a word that is none of them, a name without its value or a name given twice.
bool TakeNamedArgs(const Call &call, std::initializer_list<NamedArg> named);

// Writes `text` to `file` (fopen's `mode`, "w" or "a") in one go; false, with a line under
// `command`, when it could not all get there.
bool WriteTextFile(const char *command, const char *file, const std::string &text,
                   const char *mode);

// Writes `text` to standard output in one go; false, with the reason on standard error, when it
// did not all get there. Whatever a command prints is checked once more when it ends.
bool WriteOutput(const char *command, const std::string &text);

// Milliseconds on the monotonic clock, so that a changed wall clock neither ends nor stretches a
// wait.
long long NowMs();

inline Outcome FromResult(bool ok) {
    return ok ? Outcome::kSucceeded : Outcome::kFailed;
}

// True when the library wrote an ERROR line since the command started: the only way to tell a
// failed size query from an empty file, or a record file that could not be read from one
// without the name.
bool ErrorLogged();

// Runs `command`, its words already checked against its table entry: the library's lines pass
// through to standard error, and a failure that nothing explained, or output that did not all
// get written, gets a line of its own.
Outcome RunChecked(const Command &command, const Call &call);

// Every command, in the order of the list of commands: SECTION(title) starts a section of it,
// COMMAND(name) is the Command that a file of calls/, views/, recording/ or the platform's
// (platform.h) defines. main.cpp makes the dispatch table of it.
// clang-format off
#define BMSCTL_COMMANDS(SECTION, COMMAND)                                                      \
    SECTION("device") COMMAND(kStatus)                                                         \
    SECTION("power supplies") COMMAND(kBattery)                                                \
    SECTION("files") COMMAND(kRead) COMMAND(kWrite) COMMAND(kSize) COMMAND(kExists)            \
        COMMAND(kDelete) COMMAND(kReadStr) COMMAND(kReadInt) COMMAND(kWriteStr)                \
        COMMAND(kWriteInt) COMMAND(kWriteStrInt) COMMAND(kWriteStrStr) COMMAND(kReadType)      \
        COMMAND(kCat)                                                                          \
    SECTION("thermal zones") COMMAND(kTzNo) COMMAND(kTzTemp) COMMAND(kTzList)                  \
    SECTION("diagnostic records") COMMAND(kDmd) COMMAND(kDmdStr)                               \
    SECTION("properties") COMMAND(kGetProp) COMMAND(kSetProp) COMMAND(kModes)                  \
    SECTION("telemetry") COMMAND(kEvent) COMMAND(kSpool)                                       \
    SECTION("kernel handles") COMMAND(kIoctl) COMMAND(kWatch) COMMAND(kUevent)                 \
    SECTION("threads") COMMAND(kThread)                                                        \
    SECTION("replay on a host") COMMAND(kSnapshot) COMMAND(kRecord)
// clang-format on

#define BMSCTL_NO_SECTION(title)
#define BMSCTL_DECLARE(command) extern const Command command;
BMSCTL_COMMANDS(BMSCTL_NO_SECTION, BMSCTL_DECLARE)
#undef BMSCTL_NO_SECTION
#undef BMSCTL_DECLARE

}  // namespace bmsctl

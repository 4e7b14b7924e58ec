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

// A command's usage text opens with its usage line, which bad usage repeats on standard error;
// the line after the empty one is the sentence that the list of commands shows.
#define BMSCTL_USAGE_PREFIX "usage: bmsctl [--debug] "
#define BMSCTL_USAGE(synopsis) BMSCTL_USAGE_PREFIX synopsis "\n"
// The exit statuses of most commands, as their usage texts end.
#define BMSCTL_USUAL_EXITS                                                               \
    "Exit status:\n"                                                                     \
    "  0 when the call succeeded, 1 when it failed (the reason is on standard error),\n" \
    "  2 on bad usage\n"
// A number the library defines, as text in a usage literal.
#define BMSCTL_TEXT(number) BMSCTL_TEXT_(number)
#define BMSCTL_TEXT_(number) #number

struct Command {
    const char *name;
    const char *usage;                  // `bmsctl help NAME` as it prints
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

// The calls: one command per library operation (calls/).
extern const Command kRead, kWrite, kSize, kExists, kDelete, kReadStr, kReadInt, kWriteStr,
    kWriteInt, kWriteStrInt, kWriteStrStr, kReadType, kCat;
extern const Command kTzNo, kTzTemp, kDmd, kDmdStr, kGetProp, kSetProp, kEvent;
extern const Command kIoctl, kWatch, kUevent, kThread;
// The device views (views/).
extern const Command kStatus, kBattery, kTzList, kModes, kSnapshot, kRecord;
// Built with the host platform only (host/).
extern const Command kSpool;

}  // namespace bmsctl

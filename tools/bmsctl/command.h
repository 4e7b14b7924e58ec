// bmsctl's command table: each family contributes one group of commands.
#pragma once

#include <stddef.h>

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

struct Command {
    const char *name;
    const char *args;       // synopsis for the usage line, options included
    const char *help;       // one line, for the list of commands
    const char *calls;      // the library functions it calls, for `bmsctl help NAME`
    const char *arguments;  // "WORD\tmeaning" lines, one per argument and option
    const char *exits;      // its exit statuses; null for the usual 0, 1 and 2
    unsigned options;       // the Option bits it takes
    int min_args;           // words besides the options
    int max_args;
    Outcome (*run)(const Call &call);
};

struct CommandGroup {
    const char *title;
    const Command *commands;
    size_t count;
};

template <size_t N>
constexpr CommandGroup MakeGroup(const char *title, const Command (&commands)[N]) {
    return CommandGroup{title, commands, N};
}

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

extern const CommandGroup kFileCommands;
extern const CommandGroup kTzCommandGroup;
extern const CommandGroup kDmdCommandGroup;
extern const CommandGroup kStatusCommands;
extern const CommandGroup kPowerSupplyCommands;
extern const CommandGroup kPropertyCommands;
extern const CommandGroup kBigDataCommands;
extern const CommandGroup kKernelCommands;
extern const CommandGroup kThreadCommands;
extern const CommandGroup kSnapshotCommands;

}  // namespace bmsctl

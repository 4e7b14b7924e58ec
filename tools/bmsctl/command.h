// bmsctl's command table: each family contributes one group of commands.
#pragma once

#include <stddef.h>

namespace bmsctl {

// What a command's run function reports; main turns it into the exit status.
enum class Outcome { kSucceeded = 0, kFailed = 1, kBadUsage = 2 };

struct Command {
    const char *name;
    const char *args;  // argument synopsis for the usage text
    const char *help;  // one line
    int min_args;
    int max_args;
    Outcome (*run)(bool debug, char **args, int count);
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

// Reads a whole decimal int in [min, max]; false on anything else.
bool ParseInt(const char *text, long min, long max, int *out);

// Reads a command's int argument; on anything else says so on stderr and returns false, which
// the command reports as bad usage.
bool IntArg(const char *command, const char *text, int *value);

// The answers of the eight mode queries, one "label: yes|no" line each.
Outcome PrintModes(bool debug);
// Each thermal zone 0 to 31 that exists: "number<TAB>type<TAB>temperature"; fails when none does.
Outcome PrintZones(bool debug);

inline Outcome FromResult(bool ok) {
    return ok ? Outcome::kSucceeded : Outcome::kFailed;
}

// True when the library wrote an ERROR line since the command started: the only way to tell a
// failed size query from an empty file.
bool ErrorLogged();

extern const CommandGroup kFileCommands;
extern const CommandGroup kTzCommandGroup;
extern const CommandGroup kDmdCommandGroup;
extern const CommandGroup kStatusCommands;
extern const CommandGroup kPropertyCommands;
extern const CommandGroup kBigDataCommands;
extern const CommandGroup kKernelCommands;
extern const CommandGroup kThreadCommands;

}  // namespace bmsctl

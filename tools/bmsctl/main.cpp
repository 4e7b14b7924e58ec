// bmsctl: every operation of the battery-management platform layer from a shell, and the device
// as the library sees it.
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

// The dispatch table, in the order of the list of commands: a section's title, then its commands.
struct Entry {
    // Exactly one of the two pointers is set in a row, so a reader of the table must test which
    // before following either.
    const char *section;
    const Command *command;
};

#define SECTION(title) {title, nullptr},
#define COMMAND(command) {nullptr, &(command)},
// SECTION("threads") COMMAND(kThread) becomes the rows {"threads", nullptr}, {nullptr, &kThread}.
// Only addresses are stored, so the table can be constexpr although the commands are defined in
// other files.
constexpr Entry kTable[] = {BMSCTL_COMMANDS(SECTION, COMMAND)};
#undef SECTION
#undef COMMAND

// What bmsctl says, in place of the whole list, when it cannot tell what was meant.
constexpr char kHint[] =
    "usage: bmsctl [--debug] COMMAND [ARGS...]; 'bmsctl help' lists the commands, "
    "'bmsctl help COMMAND' describes one";

constexpr char kIntroduction[] =
    "usage: bmsctl [--debug] COMMAND [ARGS...]\n"
    "       bmsctl help [COMMAND]    (or: bmsctl COMMAND --help)\n"
    "       bmsctl --version\n"
    "\n"
    "Runs one operation of the battery-management platform layer; its log lines go to\n"
    "standard error. --debug, before the command, passes debug=true to the calls that\n"
    "take it, which adds their INFO summary lines; the property calls and BmsThreadPrintIds\n"
    "have no debug flag and always write theirs (getprop, setprop, modes, thread).\n"
    "A command's options (-n, --json) may stand anywhere among its words;\n"
    "-- right after the command makes every word after it an argument.\n"
    "Exit status: 0 when the call succeeded, 1 when it failed (with a line on standard\n"
    "error saying why), 2 on bad usage, 124 when watch or uevent timed out.\n";

constexpr char kUsagePrefix[] = "usage: bmsctl [--debug] ";
// Columns kept for the synopsis in the list; a longer one is not cut.
constexpr int kSynopsisWidth = 32;

// `bmsctl help NAME`: the usage line, the summary as a sentence, the details.
void PrintUsage(const Command &command) {
    const Usage &usage = *command.usage;
    // The first letter is printed apart from the rest to be capitalized, so a summary must not be
    // empty: summary + 1 would then point past its terminator. The cast is needed because toupper
    // is undefined for a negative char.
    printf("%s%s\n\n%c%s.\n\n%s%s", kUsagePrefix, usage.synopsis,
           toupper(static_cast<unsigned char>(usage.summary[0])), usage.summary + 1, usage.details,
           usage.platform);
}

// Per command, its synopsis and its summary.
void PrintList() {
    fputs(kIntroduction, stdout);
    for (const Entry &entry : kTable) {
        // A command without a name is absent from this build and may have no usage either, so the
        // name is tested before usage is followed.
        if (entry.section != nullptr) {
            printf("\n%s:\n", entry.section);
        } else if (entry.command->name != nullptr) {
            const Usage &usage = *entry.command->usage;
            // A synopsis wider than its column has the summary on a line of its own.
            printf("  %-*s", kSynopsisWidth, usage.synopsis);
            // The two extra columns match the indent of the synopsis line. Either way the summary
            // follows 35 columns: 2 of indent, 32 of synopsis or blanks, and 1 space.
            if (static_cast<int>(strlen(usage.synopsis)) > kSynopsisWidth) {
                printf("\n%*s", kSynopsisWidth + 2, "");
            }
            printf(" %s\n", usage.summary);
        }
    }
}

const Command *Find(const char *name) {
    for (const Entry &entry : kTable) {
        // Section rows have no command and absent commands have no name; both must be passed over
        // before strcmp. Asking for an absent command therefore ends as an unknown one.
        if (entry.command != nullptr && entry.command->name != nullptr &&
            strcmp(entry.command->name, name) == 0) {
            return entry.command;
        }
    }
    return nullptr;
}

int UnknownCommand(const char *name) {
    fprintf(stderr, "bmsctl: unknown command '%s'\n%s\n", name, kHint);
    return static_cast<int>(Outcome::kBadUsage);
}

// bmsctl help [COMMAND]
int Help(char **words, int count) {
    if (count == 0) {
        PrintList();
        return static_cast<int>(Outcome::kSucceeded);
    }
    if (count > 1) {
        fprintf(stderr, "bmsctl: help: unexpected argument '%s'\nusage: bmsctl help [COMMAND]\n",
                words[1]);
        return static_cast<int>(Outcome::kBadUsage);
    }
    const Command *command = Find(words[0]);
    if (command == nullptr) {
        return UnknownCommand(words[0]);
    }
    PrintUsage(*command);
    return static_cast<int>(Outcome::kSucceeded);
}

// The package version this bmsctl was built with, and the library the loader gave it.
int Version(int count) {
    if (count > 0) {
        fprintf(stderr, "bmsctl: --version takes no arguments\n%s\n", kHint);
        return static_cast<int>(Outcome::kBadUsage);
    }
    printf("libbms_platform %s\n", BMS_VERSION);
    Dl_info library = {};
    // dladdr finds the loaded object that holds a function of the library. When it cannot, the
    // path is left out and the command still succeeds, since the version has been printed.
    if (dladdr(reinterpret_cast<void *>(&BmsFileCheckExist), &library) != 0 &&
        library.dli_fname != nullptr) {
        printf("loaded from %s\n", library.dli_fname);
    }
    return static_cast<int>(Outcome::kSucceeded);
}

unsigned OptionOf(const char *word) {
    if (strcmp(word, "--json") == 0) {
        return kJson;
    }
    if (strcmp(word, "-n") == 0) {
        return kNoNewline;
    }
    return 0;
}

int RunCommand(const Command &command, bool debug, char **words, int count) {
    // Only the first word after the command asks for help; further on, --help is an ordinary
    // argument.
    if (count > 0 && strcmp(words[0], "--help") == 0) {
        PrintUsage(command);
        return static_cast<int>(Outcome::kSucceeded);
    }
    // A "--" first makes every word after it an argument, so a file may be called --help or -n.
    const bool options_taken = count > 0 && strcmp(words[0], "--") == 0;
    std::vector<char *> args;
    unsigned options = 0;
    bool debug_after = false;
    for (int i = options_taken ? 1 : 0; i < count; ++i) {
        // The mask drops options this command does not take, and such a word stays an argument:
        // getprop -n asks for a property named "-n".
        const unsigned option = options_taken ? 0 : OptionOf(words[i]) & command.options;
        if (option != 0) {
            options |= option;
        } else {
            args.push_back(words[i]);
        }
        // The word has still been kept as an argument. The flag only adds a hint below if the run
        // ends as bad usage.
        debug_after |= strcmp(words[i], "--debug") == 0;
    }
    const int positional = static_cast<int>(args.size());
    // The count is taken before this null is added, so the null ends the array without counting as
    // a word. It is also the last push_back, which matters because growing the vector may move the
    // storage that call.args points to.
    args.push_back(nullptr);
    const Call call = {command.name, debug, options, args.data(), positional};

    Outcome outcome = Outcome::kBadUsage;
    // The number of words given is also the index of the first one missing: setprop with one word
    // looks at needs[1] and reports VALUE. The size test comes first because a command may be
    // given more words than needs has places.
    if (positional < static_cast<int>(command.needs.size()) &&
        command.needs[static_cast<size_t>(positional)] != nullptr) {
        Note(command.name, "%s is missing", command.needs[static_cast<size_t>(positional)]);
    } else if (positional > command.max_args) {
        // Names the first word too many: getprop A B C, with max_args 2, reports C.
        Note(command.name, "unexpected argument '%s'", call.args[command.max_args]);
    } else {
        outcome = RunChecked(command, call);
    }
    // Covers the two checks above as well as a command that refused a word itself, as tztemp does
    // for a zone that is not a number, so each ends with the synopsis.
    if (outcome == Outcome::kBadUsage) {
        if (debug_after) {
            Note(command.name, "--debug is an option of bmsctl: it goes before the command");
        }
        fprintf(stderr, "%s%s\n", kUsagePrefix, command.usage->synopsis);
    }
    return static_cast<int>(outcome);
}

int Run(int argc, char **argv) {
    bool debug = false;
    int next = 1;
    // Only --debug lets the loop go on; every other word with a leading dash returns from it. An
    // empty word has no dash, so it leaves the loop and is looked up as a command.
    for (; next < argc && argv[next][0] == '-'; ++next) {
        const char *word = argv[next];
        if (strcmp(word, "--debug") == 0) {
            debug = true;
        } else if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
            // The words after it are passed on, so bmsctl --help tzno prints the same as bmsctl
            // help tzno.
            return Help(argv + next + 1, argc - next - 1);
        } else if (strcmp(word, "--version") == 0) {
            return Version(argc - next - 1);
        } else {
            fprintf(stderr, "bmsctl: unknown option '%s'\n%s\n", word, kHint);
            return static_cast<int>(Outcome::kBadUsage);
        }
    }
    if (next >= argc) {
        fprintf(stderr, "bmsctl: no command given\n%s\n", kHint);
        return static_cast<int>(Outcome::kBadUsage);
    }
    // Tested before the table, as help is no entry of it.
    if (strcmp(argv[next], "help") == 0) {
        return Help(argv + next + 1, argc - next - 1);
    }
    const Command *command = Find(argv[next]);
    if (command == nullptr) {
        return UnknownCommand(argv[next]);
    }
    return RunCommand(*command, debug, argv + next + 1, argc - next - 1);
}

}  // namespace
}  // namespace bmsctl

int main(int argc, char **argv) {
    return bmsctl::Run(argc, argv);
}

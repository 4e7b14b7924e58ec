// bmsctl: every operation of the battery-management platform layer from a shell, and the device
// as the library sees it.
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include <array>
#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

struct Section {
    const char *title;
    std::array<const Command *, 13> commands;  // null after the last
};

// The dispatch table, in the order of the list of commands.
constexpr Section kSections[] = {
    {"device", {&kStatus}},
    {"power supplies", {&kBattery}},
    {"files",
     {&kRead, &kWrite, &kSize, &kExists, &kDelete, &kReadStr, &kReadInt, &kWriteStr, &kWriteInt,
      &kWriteStrInt, &kWriteStrStr, &kReadType, &kCat}},
    {"thermal zones", {&kTzNo, &kTzTemp, &kTzList}},
    {"diagnostic records", {&kDmd, &kDmdStr}},
    {"properties", {&kGetProp, &kSetProp, &kModes}},
#ifdef BMSCTL_HOST
    {"telemetry", {&kEvent, &kSpool}},
#else
    {"telemetry", {&kEvent}},
#endif
    {"kernel handles", {&kIoctl, &kWatch, &kUevent}},
    {"threads", {&kThread}},
    {"replay on a host", {&kSnapshot, &kRecord}},
};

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

constexpr int kPrefixLength = sizeof(BMSCTL_USAGE_PREFIX) - 1;
constexpr int kSynopsisWidth = 32;

// The first line of a usage text, its newline included.
int UsageLineLength(const Command &command) {
    return static_cast<int>(strcspn(command.usage, "\n")) + 1;
}

// Per command, its synopsis and the sentence of its usage text, lowercase and without its stop.
void PrintList() {
    fputs(kIntroduction, stdout);
    for (const Section &section : kSections) {
        printf("\n%s:\n", section.title);
        for (const Command *command : section.commands) {
            if (command == nullptr) {
                break;
            }
            const int line = UsageLineLength(*command);
            const char *sentence = command->usage + line + 1;
            const int synopsis = line - 1 - kPrefixLength;
            // A synopsis wider than its column has the sentence on a line of its own.
            printf("  %-*.*s", kSynopsisWidth, synopsis, command->usage + kPrefixLength);
            if (synopsis > kSynopsisWidth) {
                printf("\n%*s", kSynopsisWidth + 2, "");
            }
            printf(" %c%.*s\n", tolower(static_cast<unsigned char>(sentence[0])),
                   static_cast<int>(strcspn(sentence, "\n")) - 2, sentence + 1);
        }
    }
}

const Command *Find(const char *name) {
    for (const Section &section : kSections) {
        for (const Command *command : section.commands) {
            if (command != nullptr && strcmp(command->name, name) == 0) {
                return command;
            }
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
    fputs(command->usage, stdout);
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
    if (count > 0 && strcmp(words[0], "--help") == 0) {
        fputs(command.usage, stdout);
        return static_cast<int>(Outcome::kSucceeded);
    }
    // A "--" first makes every word after it an argument, so a file may be called --help or -n.
    const bool options_taken = count > 0 && strcmp(words[0], "--") == 0;
    std::vector<char *> args;
    unsigned options = 0;
    bool debug_after = false;
    for (int i = options_taken ? 1 : 0; i < count; ++i) {
        const unsigned option = options_taken ? 0 : OptionOf(words[i]) & command.options;
        if (option != 0) {
            options |= option;
        } else {
            args.push_back(words[i]);
        }
        debug_after |= strcmp(words[i], "--debug") == 0;
    }
    const int positional = static_cast<int>(args.size());
    args.push_back(nullptr);
    const Call call = {command.name, debug, options, args.data(), positional};

    Outcome outcome = Outcome::kBadUsage;
    if (positional < static_cast<int>(command.needs.size()) &&
        command.needs[static_cast<size_t>(positional)] != nullptr) {
        Note(command.name, "%s is missing", command.needs[static_cast<size_t>(positional)]);
    } else if (positional > command.max_args) {
        Note(command.name, "unexpected argument '%s'", call.args[command.max_args]);
    } else {
        outcome = RunChecked(command, call);
    }
    if (outcome == Outcome::kBadUsage) {
        if (debug_after) {
            Note(command.name, "--debug is an option of bmsctl: it goes before the command");
        }
        fprintf(stderr, "%.*s", UsageLineLength(command), command.usage);
    }
    return static_cast<int>(outcome);
}

int Run(int argc, char **argv) {
    bool debug = false;
    int next = 1;
    for (; next < argc && argv[next][0] == '-'; ++next) {
        const char *word = argv[next];
        if (strcmp(word, "--debug") == 0) {
            debug = true;
        } else if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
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

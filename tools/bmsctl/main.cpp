// bmsctl: every operation of the battery-management platform layer from a shell.
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <android/log.h>
#include <bms/bms.h>

#include <atomic>
#include <string>
#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

constexpr const CommandGroup *kGroups[] = {
    &kStatusCommands,  &kPowerSupplyCommands, &kFileCommands,    &kTzCommandGroup,
    &kDmdCommandGroup, &kPropertyCommands,    &kBigDataCommands, &kKernelCommands,
    &kThreadCommands,  &kSnapshotCommands,
};

constexpr char kUsualExits[] =
    "0 when the call succeeded, 1 when it failed (the reason is on standard error),\n"
    "2 on bad usage";

// What bmsctl says, in place of the whole list, when it cannot tell what was meant.
constexpr char kHint[] =
    "usage: bmsctl [--debug] COMMAND [ARGS...]; 'bmsctl help' lists the commands, "
    "'bmsctl help COMMAND' describes one";

std::atomic<bool> g_error_logged{false};
std::atomic<bool> g_noted{false};
std::atomic<bool> g_output_noted{false};

// Passes every line on to standard error and notes whether one was an error.
void NotingLogger(const struct __android_log_message *message) {
    if (message->priority >= ANDROID_LOG_ERROR) {
        g_error_logged.store(true);
    }
    __android_log_stderr_logger(message);
}

void PrintUsageLine(FILE *out, const Command &command) {
    fprintf(out, "usage: bmsctl [--debug] %s%s%s\n", command.name, *command.args != '\0' ? " " : "",
            command.args);
}

void PrintList(FILE *out) {
    fputs(
        "usage: bmsctl [--debug] COMMAND [ARGS...]\n"
        "       bmsctl help [COMMAND]    (or: bmsctl COMMAND --help)\n"
        "       bmsctl --version\n"
        "\n"
        "Runs one operation of the battery-management platform layer; its log lines go to\n"
        "standard error. --debug, before the command, passes debug=true, which adds the INFO\n"
        "summary lines. A command's options (-n, --json) may stand anywhere among its words;\n"
        "-- right after the command makes every word after it an argument.\n"
        "Exit status: 0 when the call succeeded, 1 when it failed (with a line on standard\n"
        "error saying why), 2 on bad usage, 124 when watch or uevent timed out.\n",
        out);
    for (const CommandGroup *group : kGroups) {
        fprintf(out, "\n%s:\n", group->title);
        for (size_t i = 0; i < group->count; ++i) {
            const Command &command = group->commands[i];
            char synopsis[64];
            snprintf(synopsis, sizeof(synopsis), "%s %s", command.name, command.args);
            fprintf(out, "  %-32s %s\n", synopsis, command.help);
        }
    }
}

// A line of a help text, with the length of its first word: the text up to a tab, when there
// is one.
struct HelpLine {
    const char *text;
    int length;
    int word;

    bool HasWord() const { return word < length; }
    const char *Next() const { return text + length + (text[length] == '\n' ? 1 : 0); }
};

HelpLine LineAt(const char *text) {
    return {text, static_cast<int>(strcspn(text, "\n")), static_cast<int>(strcspn(text, "\t\n"))};
}

// The widest first word of the paragraph that starts at `text`, which ends at an empty line.
int ParagraphWidth(const char *text) {
    int width = 0;
    for (HelpLine line = LineAt(text); line.length > 0; line = LineAt(line.Next())) {
        if (line.HasWord() && line.word > width) {
            width = line.word;
        }
    }
    return width;
}

// Each line of `text` indented by two spaces, and in each paragraph the meanings of its
// "WORD<TAB>meaning" lines aligned.
void PrintIndented(FILE *out, const char *text) {
    int width = ParagraphWidth(text);
    for (HelpLine line = LineAt(text); *line.text != '\0'; line = LineAt(line.Next())) {
        if (line.length == 0) {
            fputc('\n', out);
            width = ParagraphWidth(line.Next());
        } else if (line.HasWord()) {
            fprintf(out, "  %-*.*s  %.*s\n", width, line.word, line.text,
                    line.length - line.word - 1, line.text + line.word + 1);
        } else {
            fprintf(out, "  %.*s\n", line.length, line.text);
        }
    }
}

void PrintCommandHelp(FILE *out, const Command &command) {
    PrintUsageLine(out, command);
    fprintf(out, "\n%c%s.\n\nCalls:\n", toupper(static_cast<unsigned char>(command.help[0])),
            command.help + 1);
    PrintIndented(out, command.calls);
    fputs("Arguments:\n", out);
    PrintIndented(out, *command.arguments != '\0' ? command.arguments : "none");
    fputs("Exit status:\n", out);
    PrintIndented(out, command.exits != nullptr ? command.exits : kUsualExits);
}

const Command *Find(const char *name) {
    for (const CommandGroup *group : kGroups) {
        for (size_t i = 0; i < group->count; ++i) {
            if (strcmp(group->commands[i].name, name) == 0) {
                return &group->commands[i];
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
        PrintList(stdout);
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
    PrintCommandHelp(stdout, *command);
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

// The name of positional argument `index` in the synopsis: "FILE [LEN]" gives LEN for 1.
std::string ArgumentName(const Command &command, int index) {
    int position = 0;
    for (const char *word = command.args; *word != '\0';) {
        word += strspn(word, " ");
        const size_t length = strcspn(word, " ");
        std::string name(word, length);
        word += length;
        name.erase(0, name.find_first_not_of('['));
        name.erase(name.find_last_not_of("].") + 1);
        if (name.empty() || name[0] == '-') {
            continue;
        }
        if (position++ == index) {
            return name;
        }
    }
    return "an argument";
}

int RunCommand(const Command &command, bool debug, char **words, int count) {
    if (count > 0 && strcmp(words[0], "--help") == 0) {
        PrintCommandHelp(stdout, command);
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
    if (call.count < command.min_args) {
        Note(command.name, "%s is missing", ArgumentName(command, call.count).c_str());
    } else if (call.count > command.max_args) {
        Note(command.name, "unexpected argument '%s'", call.args[command.max_args]);
    } else {
        __android_log_set_logger(NotingLogger);
        outcome = command.run(call);
        // A report that did not reach its file, a full disk say, is no success.
        const bool flushed = fflush(stdout) == 0;
        const int error = errno;
        if (!flushed || ferror(stdout) != 0) {
            if (!g_output_noted.load()) {
                Note(command.name, "cannot write standard output%s%s", flushed ? "" : ": ",
                     flushed ? "" : strerror(error));
            }
            if (outcome == Outcome::kSucceeded) {
                outcome = Outcome::kFailed;
            }
        }
    }
    if (outcome == Outcome::kBadUsage) {
        if (debug_after) {
            Note(command.name, "--debug is an option of bmsctl: it goes before the command");
        }
        PrintUsageLine(stderr, command);
    }
    // Whatever the library keeps to itself, a failure is never silent.
    if (outcome == Outcome::kFailed && !g_error_logged.load() && !g_noted.load()) {
        Note(command.name, "failed");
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

void Note(const char *command, const char *format, ...) {
    g_noted.store(true);
    fprintf(stderr, "bmsctl: %s: ", command);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

bool ParseInt(const char *text, long min, long max, int *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool IntArg(const Call &call, const char *name, const char *text, long min, long max, int *value) {
    if (ParseInt(text, min, max, value)) {
        return true;
    }
    Note(call.command, "%s must be a whole number from %ld to %ld, not '%s'", name, min, max, text);
    return false;
}

bool IntArg(const Call &call, const char *name, const char *text, int *value) {
    return IntArg(call, name, text, INT_MIN, INT_MAX, value);
}

bool WriteOutput(const char *command, const std::string &text) {
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size()) {
        return true;
    }
    Note(command, "cannot write standard output: %s", strerror(errno));
    g_output_noted.store(true);
    return false;
}

bool ErrorLogged() {
    return g_error_logged.load();
}

}  // namespace bmsctl

int main(int argc, char **argv) {
    return bmsctl::Run(argc, argv);
}

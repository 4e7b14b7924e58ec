// bmsctl: every operation of the battery-management platform layer from a shell.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <android/log.h>

#include <atomic>

#include "command.h"

namespace bmsctl {
namespace {

constexpr const CommandGroup *kGroups[] = {
    &kStatusCommands,   &kFileCommands,    &kTzCommandGroup, &kDmdCommandGroup,
    &kPropertyCommands, &kBigDataCommands, &kKernelCommands, &kThreadCommands,
};

std::atomic<bool> g_error_logged{false};

// Passes every line on to standard error and notes whether one was an error.
void NotingLogger(const struct __android_log_message *message) {
    if (message->priority >= ANDROID_LOG_ERROR) {
        g_error_logged.store(true);
    }
    __android_log_stderr_logger(message);
}

void PrintUsage(FILE *out) {
    fputs(
        "usage: bmsctl [--debug] COMMAND [ARGS...]\n"
        "\n"
        "Runs one operation of the battery-management platform layer; its log lines go to\n"
        "standard error. --debug passes debug=true, which adds the INFO summary lines.\n"
        "Exit status: 0 when the call succeeded, 1 when it failed, 2 on bad usage.\n",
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

int Run(int argc, char **argv) {
    int next = 1;
    bool debug = false;
    if (next < argc && strcmp(argv[next], "--debug") == 0) {
        debug = true;
        ++next;
    }
    if (next >= argc) {
        PrintUsage(stderr);
        return static_cast<int>(Outcome::kBadUsage);
    }
    if (strcmp(argv[next], "--help") == 0 || strcmp(argv[next], "-h") == 0 ||
        strcmp(argv[next], "help") == 0) {
        PrintUsage(stdout);
        return static_cast<int>(Outcome::kSucceeded);
    }
    const Command *command = Find(argv[next]);
    if (command == nullptr) {
        fprintf(stderr, "bmsctl: unknown command '%s'\n\n", argv[next]);
        PrintUsage(stderr);
        return static_cast<int>(Outcome::kBadUsage);
    }
    const int count = argc - next - 1;
    Outcome outcome = Outcome::kBadUsage;
    if (count >= command->min_args && count <= command->max_args) {
        __android_log_set_logger(NotingLogger);
        outcome = command->run(debug, argv + next + 1, count);
        fflush(stdout);
    }
    if (outcome == Outcome::kBadUsage) {
        fprintf(stderr, "usage: bmsctl [--debug] %s %s\n", command->name, command->args);
    }
    return static_cast<int>(outcome);
}

}  // namespace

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

bool IntArg(const char *command, const char *text, int *value) {
    if (ParseInt(text, INT_MIN, INT_MAX, value)) {
        return true;
    }
    fprintf(stderr, "bmsctl: %s: '%s' is not an int\n", command, text);
    return false;
}

bool ErrorLogged() {
    return g_error_logged.load();
}

}  // namespace bmsctl

int main(int argc, char **argv) {
    return bmsctl::Run(argc, argv);
}

// The run of one command and the helpers its code shares (command.h).
#include "command.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <android/log.h>

#include <algorithm>
#include <atomic>

namespace bmsctl {
namespace {

// Remembers, for the whole process, what has already been said about the running command, so that
// RunChecked can explain a silent failure without repeating an explained one. The logger and Note
// raise the flags while the command runs, and RunChecked reads them once it has returned. Nothing
// lowers them, so they serve one command per process. They are atomic because a worker thread may
// log too.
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

}  // namespace

Outcome RunChecked(const Command &command, const Call &call) {
    // Installed before the run, so that an error from the command's first library call is counted.
    __android_log_set_logger(NotingLogger);
    Outcome outcome = command.run(call);
    // A report that did not reach its file, a full disk say, is no success.
    const bool flushed = fflush(stdout) == 0;
    // Saved at once, since later calls may change errno. ferror also catches an earlier write that
    // failed although this last flush succeeded; the line then gives no reason, as errno no longer
    // belongs to that write.
    const int error = errno;
    if (!flushed || ferror(stdout) != 0) {
        if (!g_output_noted.load()) {
            Note(command.name, "cannot write standard output%s%s", flushed ? "" : ": ",
                 flushed ? "" : strerror(error));
        }
        // Only a success is turned into a failure: bad usage and a timeout keep their own exit
        // status.
        if (outcome == Outcome::kSucceeded) {
            outcome = Outcome::kFailed;
        }
    }
    // Whatever the library keeps to itself, a failure is never silent.
    if (outcome == Outcome::kFailed && !g_error_logged.load() && !g_noted.load()) {
        Note(command.name, "failed");
    }
    return outcome;
}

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
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    const long value = strtol(text, &end, 10);
    // "12x" stops at the x and is refused, while " 12" and "+12" pass, as strtol skips leading
    // space and takes a sign. The range must lie within int for the cast below to keep the value.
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

bool TakeNamedArgs(const Call &call, std::initializer_list<NamedArg> named) {
    // Null marks an option as not yet given: the check for a repeated name relies on it, and the
    // caller finds it for an option left out.
    for (const NamedArg &arg : named) {
        *arg.value = nullptr;
    }
    for (int i = 0; i < call.count; i += 2) {
        const NamedArg *arg = std::find_if(named.begin(), named.end(), [&](const NamedArg &a) {
            return strcmp(a.name, call.args[i]) == 0;
        });
        if (arg == named.end()) {
            Note(call.command, "unexpected argument '%s'", call.args[i]);
            return false;
        }
        if (i + 1 >= call.count) {
            Note(call.command, "%s is missing after %s", arg->value_name, arg->name);
            return false;
        }
        if (*arg->value != nullptr) {
            Note(call.command, "%s is given twice", arg->name);
            return false;
        }
        *arg->value = call.args[i + 1];
    }
    return true;
}

bool WriteTextFile(const char *command, const char *file, const std::string &text,
                   const char *mode) {
    FILE *out = fopen(file, mode);
    if (out == nullptr) {
        Note(command, "cannot write %s: %s", file, strerror(errno));
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    const int write_errno = errno;
    // fclose stands first so that the file is closed even after a short write. Buffered text may
    // fail only here, so the reason is fclose's errno when fwrite took everything, and otherwise
    // the one saved before the close.
    if (fclose(out) != 0 || !written) {
        Note(command, "cannot write %s: %s", file, strerror(written ? errno : write_errno));
        return false;
    }
    return true;
}

bool WriteOutput(const char *command, const std::string &text) {
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size()) {
        return true;
    }
    Note(command, "cannot write standard output: %s", strerror(errno));
    // Keeps RunChecked from reporting the same failed output a second time.
    g_output_noted.store(true);
    return false;
}

long long NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345. The cast comes before the
    // product so that a 32-bit time_t cannot overflow.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool ErrorLogged() {
    return g_error_logged.load();
}

}  // namespace bmsctl

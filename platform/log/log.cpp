// Host build of liblog: formatting into a fixed buffer, a replaceable logger, and the default
// logger that writes logcat's brief form to standard error.
#include <android/log.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "export.h"

namespace {

// Android's largest log payload; a longer message is cut, never overflowed.
constexpr size_t kMessageMax = 4068;
// Room for the longest message with the prefix on each of a few dozen lines.
constexpr size_t kOutputMax = kMessageMax + 4096;

// The one piece of mutable state of the log: which logger receives messages.
std::atomic<__android_logger_function> g_logger{nullptr};

char PriorityLetter(int prio) {
    static constexpr char kLetters[] = "??VDIWEF";
    if (prio < 0 || prio >= static_cast<int>(sizeof(kLetters) - 1)) {
        return '?';
    }
    return kLetters[prio];
}

}  // namespace

LIBLOG_EXPORT void __android_log_stderr_logger(const struct __android_log_message *log_message) {
    if (log_message == nullptr) {
        return;
    }
    const char *tag = log_message->tag != nullptr ? log_message->tag : "";
    const char *text = log_message->message != nullptr ? log_message->message : "";

    // logcat -v brief: priority letter, tag padded to 8, pid in a field of 5.
    char prefix[256] = {};
    const int prefix_len =
        snprintf(prefix, sizeof(prefix), "%c/%-8s(%5d): ", PriorityLetter(log_message->priority),
                 tag, static_cast<int>(getpid()));
    if (prefix_len < 0) {
        return;
    }
    const size_t prefix_size = static_cast<size_t>(prefix_len) < sizeof(prefix)
                                   ? static_cast<size_t>(prefix_len)
                                   : sizeof(prefix) - 1;
    // The message's own final newline ends the last line: drop it here and add exactly one below.
    size_t text_len = strlen(text);
    if (text_len > 0 && text[text_len - 1] == '\n') {
        --text_len;
    }

    // Every line of the message gets the prefix, as logcat prints a message of several lines;
    // what does not fit the buffer is cut.
    char out[kOutputMax] = {};
    size_t used = 0;
    size_t start = 0;
    do {
        const char *newline =
            static_cast<const char *>(memchr(text + start, '\n', text_len - start));
        const size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : text_len;
        if (used + prefix_size + 1 > sizeof(out)) {
            break;
        }
        memcpy(out + used, prefix, prefix_size);
        used += prefix_size;
        const size_t room = sizeof(out) - 1 - used;
        const size_t count = end - start < room ? end - start : room;
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes for write(2), not a string.
        memcpy(out + used, text + start, count);
        used += count;
        out[used++] = '\n';
        start = end + 1;
    } while (start <= text_len);

    // One write per message, so that lines of concurrent writers do not interleave.
    ssize_t written = -1;
    do {
        written = write(STDERR_FILENO, out, used);
    } while (written < 0 && errno == EINTR);
}

LIBLOG_EXPORT int __android_log_write(int prio, const char *tag, const char *text) {
    const int saved_errno = errno;
    struct __android_log_message message = {};
    message.struct_size = sizeof(message);
    message.buffer_id = LOG_ID_MAIN;
    message.priority = prio;
    message.tag = tag;
    message.file = nullptr;
    message.line = 0;
    message.message = text != nullptr ? text : "";
    __android_logger_function logger = g_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        logger = __android_log_stderr_logger;
    }
    logger(&message);
    // Logging a failure must not change the errno a caller is about to report.
    errno = saved_errno;
    return 1;
}

LIBLOG_EXPORT int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap) {
    char text[kMessageMax] = {};
    if (fmt != nullptr) {
        // vsnprintf cuts at the buffer's end and always terminates: a longer message is cut.
        (void)vsnprintf(text, sizeof(text), fmt, ap);
    }
    return __android_log_write(prio, tag, text);
}

LIBLOG_EXPORT int __android_log_print(int prio, const char *tag, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int result = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return result;
}

LIBLOG_EXPORT void __android_log_set_logger(__android_logger_function logger) {
    g_logger.store(logger, std::memory_order_release);
}

/*
 * Host build of the Android platform log (liblog).
 *
 * Declares the part of the NDK logging interface that the battery-management platform layer and
 * its tools use. Without a logger installed, each message is written to standard error as one
 * line in logcat's brief form: "I/tag     ( pid): message".
 */
#ifndef BMS_HOST_ANDROID_LOG_H
#define BMS_HOST_ANDROID_LOG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

typedef enum log_id {
    LOG_ID_MIN = 0,
    LOG_ID_MAIN = 0,
    LOG_ID_RADIO = 1,
    LOG_ID_EVENTS = 2,
    LOG_ID_SYSTEM = 3,
    LOG_ID_CRASH = 4,
    LOG_ID_STATS = 5,
    LOG_ID_SECURITY = 6,
    LOG_ID_KERNEL = 7,
    LOG_ID_MAX,
    LOG_ID_DEFAULT = 0x7FFFFFFF
} log_id_t;

/* One message as handed to a logger. `message` is the formatted text, its own newline included. */
struct __android_log_message {
    size_t struct_size; /* sizeof(struct __android_log_message) */
    int32_t buffer_id;  /* a log_id_t */
    int32_t priority;   /* an android_LogPriority */
    const char *tag;
    const char *file; /* null when not known */
    uint32_t line;    /* 0 when not known */
    const char *message;
};

typedef void (*__android_logger_function)(const struct __android_log_message *log_message);

/* Writes `text` as it stands. Returns 1. */
int __android_log_write(int prio, const char *tag, const char *text);

/*
 * Formats into a 4068-byte buffer (a longer message is cut) and writes it.
 * Returns 1.
 */
int __android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((__format__(printf, 3, 4)));

/* As __android_log_print, with a va_list. Returns 1. */
int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap)
    __attribute__((__format__(printf, 3, 0)));

/*
 * Routes every later message of the process to `logger`; a null logger restores the default
 * one, __android_log_stderr_logger. Safe to call from any thread.
 */
void __android_log_set_logger(__android_logger_function logger);

/* The default logger: one line in logcat's brief form on standard error, in a single write. */
void __android_log_stderr_logger(const struct __android_log_message *log_message);

#ifdef __cplusplus
}
#endif

#endif /* BMS_HOST_ANDROID_LOG_H */

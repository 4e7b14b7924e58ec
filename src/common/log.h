// The families' log tags and priorities, and the one helper that writes every log line.
#pragma once

#include <android/log.h>

namespace bms {

enum class Family { kFile, kIoctl, kPoll, kSocket, kTz, kProperty, kBigData, kDmd, kThread };

constexpr const char *TagOf(Family family) {
    switch (family) {
        case Family::kFile:
            return "bms_file";
        case Family::kIoctl:
            return "bms_ioctl";
        case Family::kPoll:
            return "bms_poll";
        case Family::kSocket:
            return "bms_socket";
        case Family::kTz:
            return "bms_tz";
        case Family::kProperty:
            return "bms_property";
        case Family::kBigData:
            return "bms_bigdata";
        case Family::kDmd:
            return "bms_dmd";
        case Family::kThread:
            return "bms_thread";
    }
    return "bms";
}

// The library writes at these two priorities only.
enum class Priority { kInfo = ANDROID_LOG_INFO, kError = ANDROID_LOG_ERROR };

// One line under the family's tag. Lines that depend on `debug` are guarded by the caller, so a
// disabled line is neither formatted nor handed to the log.
//
// With GCC the helper is inlined into its caller and hands the arguments straight to the
// platform's log, so a line adds no frame of the library's own: a variadic frame would have to
// spill every argument register, and the deepest chain (a path that fails to resolve, under the
// 4097 bytes of its buffer, under a diagnostic record) would reach 5 KiB on 64-bit Arm.
#if defined(__GNUC__) && !defined(__clang__)
// The format is checked where Log is called, against the arguments given there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
extern inline __attribute__((always_inline, gnu_inline, format(printf, 3, 4))) void Log(
    Priority priority, Family family, const char *format, ...) {
    __android_log_print(static_cast<int>(priority), TagOf(family), format, __builtin_va_arg_pack());
}
#pragma GCC diagnostic pop
#else
void Log(Priority priority, Family family, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
#endif

// How a null text argument is shown in a line.
constexpr const char *Printable(const char *text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace bms

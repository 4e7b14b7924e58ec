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

constexpr int LevelOf(Priority priority) {
    return static_cast<int>(priority);
}

// How a null text argument is shown in a line.
constexpr const char *Printable(const char *text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace bms

// BMS_LOG(priority, family, format, args...): one line under the family's tag. Lines that depend
// on `debug` are guarded by the caller, so a disabled line is neither formatted nor handed to
// the log.
//
// A macro, the same for every compiler: the arguments go straight to the platform's log, whose
// own format attribute checks the format against them where the line is written, and a line
// adds no frame of the library's own. A variadic function would have to spill every argument
// register, and the deepest chain (a path that fails to resolve, under the 4097 bytes of its
// buffer, under a diagnostic record) would reach 5 KiB on 64-bit Arm.
#define BMS_LOG(priority, family, ...) \
    __android_log_print(::bms::LevelOf(priority), ::bms::TagOf(family), __VA_ARGS__)

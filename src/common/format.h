// Bounded formatting into the families' fixed-size buffers, through the platform's snprintf_s.
#pragma once

#include <safestr.h>

#include "common/log.h"

namespace bms {

// What snprintf_s gave: false after the family's `failure` line when the text did not fit
// whole, and the buffer then holds the empty string.
inline bool Formatted(Family family, const char *failure, int result) {
    if (result < 0) {
        BMS_LOG(Priority::kError, family, "%s", failure);
        return false;
    }
    return true;
}

}  // namespace bms

// BMS_FORMAT_INTO(buffer, family, failure, format, args...): formats into `buffer`, a zeroed
// std::array<char, N>, and returns whether the whole text fit; otherwise writes `failure` under
// the family's tag. snprintf_s is given N - 1 bytes and a count one below that, so a text has at
// most N - 2 characters and the buffer's last byte is never written.
//
// A macro for the reason BMS_LOG is one: snprintf_s's own format attribute checks the format
// against the arguments where the text is composed, on every compiler.
#define BMS_FORMAT_INTO(buffer, family, failure, ...) \
    ::bms::Formatted(                                 \
        (family), (failure),                          \
        snprintf_s((buffer).data(), (buffer).size() - 1, (buffer).size() - 2, __VA_ARGS__))

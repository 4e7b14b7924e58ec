// Bounded formatting and filling.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <safestr.h>

#include "export.h"

SAFESTR_EXPORT int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...) {
    if (dest == nullptr || destMax == 0) {
        return -1;
    }
    if (format == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(dest, destMax, format, args);
    va_end(args);
    // A cut text is a failure, never a partial success a caller could mistake for the whole.
    if (length < 0 || static_cast<size_t>(length) > count ||
        static_cast<size_t>(length) >= destMax) {
        dest[0] = '\0';
        return -1;
    }
    return length;
}

SAFESTR_EXPORT int memset_s(void *dest, size_t destMax, int c, size_t count) {
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        return ERANGE;
    }
    memset(dest, c, count);
    return 0;
}

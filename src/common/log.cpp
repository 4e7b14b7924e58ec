#include "common/log.h"

#include <stdarg.h>

namespace bms {

void Log(Priority priority, Family family, const char *format, ...) {
    va_list args;
    va_start(args, format);
    __android_log_vprint(static_cast<int>(priority), TagOf(family), format, args);
    va_end(args);
}

}  // namespace bms

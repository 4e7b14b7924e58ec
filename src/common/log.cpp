// The out-of-line helper, for the compilers that cannot forward arguments from an inline
// function (see log.h).
#include "common/log.h"

#include <stdarg.h>

#if !defined(__GNUC__) || defined(__clang__)
namespace bms {

void Log(Priority priority, Family family, const char *format, ...) {
    va_list args;
    va_start(args, format);
    __android_log_vprint(static_cast<int>(priority), TagOf(family), format, args);
    va_end(args);
}

}  // namespace bms
#endif

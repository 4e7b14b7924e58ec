#include "common/path.h"

#include <stdlib.h>
#include <string.h>

namespace bms {

bool ResolvePath(Family family, const char *path, ResolvedPath *out) {
    out->Clear();
    // A longer path is refused without scanning more than one character past the limit.
    if (strnlen(path, kMaxPathChars + 1) > kMaxPathChars ||
        realpath(path, out->data()) == nullptr) {
        Log(Priority::kError, family, "file %s is invalid\n", path);
        return false;
    }
    return true;
}

}  // namespace bms

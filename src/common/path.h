// Path resolution shared by every family that opens a caller-named path.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <array>

#include "common/log.h"

namespace bms {

// The longest path accepted from a caller, in characters.
constexpr size_t kMaxPathChars = 4096;

// A canonical absolute path. It holds nothing until ResolvePath has zero-filled and resolved
// it: zeroing it here as well would double the largest cost the library adds to a call.
class ResolvedPath {
  public:
    const char *c_str() const { return buffer_.data(); }
    char *data() { return buffer_.data(); }
    void Clear() { buffer_.fill('\0'); }

  private:
    std::array<char, kMaxPathChars + 1> buffer_;
};

// Resolves `path` (not null) into `out`: refuses a path longer than kMaxPathChars, then resolves
// links, "." and ".." with realpath, so every component must exist. On failure writes
// "file %s is invalid" with the caller's path under the family's tag and returns false.
// Inline, so that in each caller the fortified realpath sees the size of the caller's buffer.
inline bool ResolvePath(Family family, const char *path, ResolvedPath *out) {
    out->Clear();
    // A longer path is refused without scanning more than one character past the limit.
    if (strnlen(path, kMaxPathChars + 1) > kMaxPathChars ||
        realpath(path, out->data()) == nullptr) {
        BMS_LOG(Priority::kError, family, "file %s is invalid\n", path);
        return false;
    }
    return true;
}

}  // namespace bms

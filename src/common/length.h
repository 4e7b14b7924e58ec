// The check of a caller's buffer length, shared by every call that hands one to the platform.
#pragma once

#include "common/log.h"

namespace bms {

// False after the family's ERROR line when `len` is below `min`: a negative length would become
// a huge count in read(2) or write(2), and fgets has no meaning for a size below 1.
inline bool LengthAtLeast(Family family, int len, int min) {
    if (len < min) {
        BMS_LOG(Priority::kError, family, "len %d is invalid\n", len);
        return false;
    }
    return true;
}

}  // namespace bms

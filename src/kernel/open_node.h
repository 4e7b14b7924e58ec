// The open shared by the device-node and attribute families: the same steps and failure lines
// under each family's tag, with its own open flags. Each family writes its own success line.
#pragma once

#include <fcntl.h>

#include "common/log.h"
#include "common/path.h"

namespace bms {

// Opens `file` with `kFlags` into `*fd`. The descriptor is handed to the caller as the open left
// it, so it is stored even when negative, and nothing here closes it. False after the family's
// ERROR line when an argument is null, the path does not resolve or the open fails. The flags
// are a template argument so that the fortified open sees a constant in every build.
template <int kFlags>
bool OpenNode(Family family, const char *file, int *fd) {
    if (file == nullptr || fd == nullptr) {
        BMS_LOG(Priority::kError, family, "file or fd is null\n");
        return false;
    }
    ResolvedPath path;
    if (!ResolvePath(family, file, &path)) {
        return false;
    }
    *fd = open(path.c_str(), kFlags);
    if (*fd < 0) {
        BMS_LOG(Priority::kError, family, "file %s open failed\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace bms

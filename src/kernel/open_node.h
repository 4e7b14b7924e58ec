// The open shared by the device-node and attribute families: the same steps under each family's
// tag, with its own open flags and success line.
#pragma once

#include <fcntl.h>

#include "common/log.h"
#include "common/path.h"

namespace bms {

// `Node` gives kFamily, kFlags and LogOpened(fd, file). The descriptor is handed to the caller
// as the open left it, so it is stored even when negative, and nothing here closes it.
template <typename Node>
bool OpenNode(bool debug, const char *file, int *fd) {
    if (file == nullptr || fd == nullptr) {
        Log(Priority::kError, Node::kFamily, "file or fd is null\n");
        return false;
    }
    ResolvedPath path;
    if (!ResolvePath(Node::kFamily, file, &path)) {
        return false;
    }
    *fd = open(path.c_str(), Node::kFlags);
    if (*fd < 0) {
        Log(Priority::kError, Node::kFamily, "file %s open failed\n", path.c_str());
        return false;
    }
    if (debug) {
        Node::LogOpened(*fd, file);
    }
    return true;
}

}  // namespace bms

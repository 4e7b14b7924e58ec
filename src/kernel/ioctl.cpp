// Device nodes opened read-write for the caller's control requests.
#include <fcntl.h>
#include <unistd.h>

#include <bms/ioctl.h>

#include "common/export.h"
#include "common/log.h"
#include "kernel/open_node.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kIoctl;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsIoctlOpen(bool debug, const char *file, int *fd) {
    const bool opened = bms::OpenNode<O_RDWR>(kFamily, file, fd);
    if (opened && debug) {
        BMS_LOG(Priority::kInfo, kFamily, "open ioctl fd %d\n", *fd);
    }
    return opened;
}

BMS_EXPORT void BmsIoctlClose(bool debug, int fd) {
    // A failed open leaves a negative descriptor, which callers close like any other.
    if (fd >= 0) {
        close(fd);
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "close ioctl fd %d\n", fd);
    }
}

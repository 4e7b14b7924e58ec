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

struct IoctlNode {
    static constexpr Family kFamily = Family::kIoctl;
    static constexpr int kFlags = O_RDWR;
    static void LogOpened(int fd, const char *) {
        Log(Priority::kInfo, kFamily, "open ioctl fd %d\n", fd);
    }
};

}  // namespace
}  // namespace bms

BMS_EXPORT bool BmsIoctlOpen(bool debug, const char *file, int *fd) {
    return bms::OpenNode<bms::IoctlNode>(debug, file, fd);
}

BMS_EXPORT void BmsIoctlClose(bool debug, int fd) {
    // A failed open leaves a negative descriptor, which callers close like any other.
    if (fd >= 0) {
        close(fd);
    }
    if (debug) {
        bms::Log(bms::Priority::kInfo, bms::kFamily, "close ioctl fd %d\n", fd);
    }
}

// Attribute files opened for poll(2) and re-read from the start after each wake-up.
#include <fcntl.h>
#include <unistd.h>

#include <bms/poll.h>

#include "common/export.h"
#include "common/length.h"
#include "common/log.h"
#include "kernel/open_node.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kPoll;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsPollOpen(bool debug, const char *file, int *fd) {
    const bool opened = bms::OpenNode<O_RDONLY>(kFamily, file, fd);
    if (opened && debug) {
        BMS_LOG(Priority::kInfo, kFamily, "get pollfd %d from file %s\n", *fd, file);
    }
    return opened;
}

BMS_EXPORT bool BmsPollRead(bool debug, int fd, char *buf, int len) {
    if (fd < 0 || buf == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "fd is invalid or buf is null\n");
        return false;
    }
    if (!bms::LengthAtLeast(kFamily, len, 0)) {
        return false;
    }
    // sysfs produces an attribute's text anew only for a read from offset 0, so every read
    // after a wake-up starts there. Whether the seek works does not matter: a descriptor that
    // cannot seek is read where it stands.
    lseek(fd, 0, SEEK_SET);
    const ssize_t count = read(fd, buf, static_cast<size_t>(len));
    if (count < 0) {
        BMS_LOG(Priority::kError, kFamily, "file read failed\n");
        return false;
    }
    // Only the bytes just read are shown: a caller's buffer that the read filled to its end
    // holds no NUL to stop at.
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "read %.*s from pollfd %d\n", static_cast<int>(count),
                buf, fd);
    }
    return true;
}

BMS_EXPORT void BmsPollClose(bool debug, int fd) {
    if (fd < 0) {
        BMS_LOG(Priority::kError, kFamily, "fd is invalid\n");
        return;
    }
    close(fd);
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "close pollfd %d\n", fd);
    }
}

// Raw file I/O on resolved paths: one open, one read or write, one close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bms/file.h>

#include "common/export.h"
#include "common/length.h"
#include "common/log.h"
#include "common/path.h"
#include "common/unique_fd.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kFile;

// The checks that open every read or write: non-null arguments and a length that means
// something.
bool CheckBufferArgs(const char *file, const void *buf, int len) {
    if (file == nullptr || buf == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "file or buf is null\n");
        return false;
    }
    return LengthAtLeast(kFamily, len, 0);
}

// The checks that open every single-path call: a non-null path that resolves.
bool ResolveFile(const char *file, ResolvedPath *path) {
    if (file == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "file is null\n");
        return false;
    }
    return ResolvePath(kFamily, file, path);
}

// Opens the resolved file of a read or write. The flags are exact: callers rely on writes
// landing at offset 0 of an existing file, so nothing is created, truncated or appended.
// Fixed at compile time, so that a fortified open checks them there.
template <int kFlags>
bool OpenForTransfer(const char *file, const void *buf, int len, ResolvedPath *path, UniqueFd *fd) {
    if (!CheckBufferArgs(file, buf, len) || !ResolvePath(kFamily, file, path)) {
        return false;
    }
    fd->reset(open(path->c_str(), kFlags));
    if (!fd->ok()) {
        BMS_LOG(Priority::kError, kFamily, "file %s open failed\n", path->c_str());
        return false;
    }
    return true;
}

// The existence test and the removal: one call on the resolved path, an ERROR line with that
// path when it fails, and with `debug` a summary with the caller's path on every outcome.
struct CheckExists {
    static bool Run(const char *path) { return access(path, F_OK) == 0; }
    static void LogFailure(const char *path) {
        BMS_LOG(Priority::kError, kFamily, "file %s is not exist\n", path);
    }
    static void LogSummary(const char *file, int ret) {
        BMS_LOG(Priority::kInfo, kFamily, "check file %s exist, ret=%d\n", file, ret);
    }
};

struct Unlink {
    static bool Run(const char *path) { return unlink(path) == 0; }
    static void LogFailure(const char *path) {
        BMS_LOG(Priority::kError, kFamily, "file %s unlink failed\n", path);
    }
    static void LogSummary(const char *file, int ret) {
        BMS_LOG(Priority::kInfo, kFamily, "delete file %s, ret=%d\n", file, ret);
    }
};

template <typename Op>
bool ActOnFile(bool debug, const char *file) {
    ResolvedPath path;
    bool done = ResolveFile(file, &path);
    if (done && !Op::Run(path.c_str())) {
        Op::LogFailure(path.c_str());
        done = false;
    }
    if (debug) {
        Op::LogSummary(Printable(file), done ? 1 : 0);
    }
    return done;
}

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

// One read(2) or write(2) between the open and the close: sysfs attributes are produced whole
// by a single read, which stdio could split. A short transfer is a success, since callers are
// given no count.
BMS_EXPORT bool BmsFileReadBuffer(const char *file, char *buf, int len) {
    bms::ResolvedPath path;
    bms::UniqueFd fd;
    if (!bms::OpenForTransfer<O_RDONLY>(file, buf, len, &path, &fd)) {
        return false;
    }
    if (read(fd.get(), buf, static_cast<size_t>(len)) < 0) {
        BMS_LOG(Priority::kError, kFamily, "file %s read failed\n", path.c_str());
        return false;
    }
    return true;
}

BMS_EXPORT bool BmsFileWriteBuffer(const char *file, const char *buf, int len) {
    bms::ResolvedPath path;
    bms::UniqueFd fd;
    if (!bms::OpenForTransfer<O_WRONLY>(file, buf, len, &path, &fd)) {
        return false;
    }
    if (write(fd.get(), buf, static_cast<size_t>(len)) < 0) {
        BMS_LOG(Priority::kError, kFamily, "file %s write failed\n", path.c_str());
        return false;
    }
    return true;
}

BMS_EXPORT long BmsFileGetSize(const char *file) {
    bms::ResolvedPath path;
    if (!bms::ResolveFile(file, &path)) {
        return 0;
    }
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        BMS_LOG(Priority::kError, kFamily, "file %s stat failed\n", path.c_str());
        return 0;
    }
    return static_cast<long>(status.st_size);
}

BMS_EXPORT bool BmsFileCheckExist(bool debug, const char *file) {
    return bms::ActOnFile<bms::CheckExists>(debug, file);
}

BMS_EXPORT bool BmsFileDelete(bool debug, const char *file) {
    return bms::ActOnFile<bms::Unlink>(debug, file);
}

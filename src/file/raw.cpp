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

// One open, one read(2) or write(2), one close. The flags are exact: callers rely on writes
// landing at offset 0 of an existing file, so nothing is created, truncated or appended.
// sysfs attributes are produced whole by a single read, which stdio could split.
struct ReadOnce {
    static constexpr int kFlags = O_RDONLY;
    static ssize_t Run(int fd, char *buf, size_t len) { return read(fd, buf, len); }
    static void LogFailure(const char *path) {
        BMS_LOG(Priority::kError, kFamily, "file %s read failed\n", path);
    }
};

struct WriteOnce {
    static constexpr int kFlags = O_WRONLY;
    static ssize_t Run(int fd, const char *buf, size_t len) { return write(fd, buf, len); }
    static void LogFailure(const char *path) {
        BMS_LOG(Priority::kError, kFamily, "file %s write failed\n", path);
    }
};

template <typename Op, typename Buffer>
bool TransferOnce(const char *file, Buffer *buf, int len) {
    ResolvedPath path;
    if (!CheckBufferArgs(file, buf, len) || !ResolvePath(kFamily, file, &path)) {
        return false;
    }
    const UniqueFd fd(open(path.c_str(), Op::kFlags));
    if (!fd.ok()) {
        BMS_LOG(Priority::kError, kFamily, "file %s open failed\n", path.c_str());
        return false;
    }
    // A short transfer is a success: the count is not part of the contract.
    if (Op::Run(fd.get(), buf, static_cast<size_t>(len)) < 0) {
        Op::LogFailure(path.c_str());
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

BMS_EXPORT bool BmsFileReadBuffer(const char *file, char *buf, int len) {
    return bms::TransferOnce<bms::ReadOnce>(file, buf, len);
}

BMS_EXPORT bool BmsFileWriteBuffer(const char *file, const char *buf, int len) {
    return bms::TransferOnce<bms::WriteOnce>(file, buf, len);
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

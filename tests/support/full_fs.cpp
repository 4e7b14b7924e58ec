/*
 * Builds a nearly full tmpfs in a forked child and measures the room left on a filesystem. The
 * child enters its private mounts before it mounts, then writes the filler, and only then runs the
 * body; the outcome travels back as its exit status.
 */
#include "support/full_fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/private_mounts.h"

namespace bms::test {
namespace {

bool WriteZeros(const std::string &path, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const char zeros[4096] = {};
    while (size > 0) {
        const size_t chunk = size < sizeof(zeros) ? size : sizeof(zeros);
        // A short write means the space ran out; the loop stops with size above 0, which makes the
        // result false.
        if (write(fd, zeros, chunk) != static_cast<ssize_t>(chunk)) {
            break;
        }
        size -= chunk;
    }
    return close(fd) == 0 && size == 0;
}

}  // namespace

int RunOnFullFilesystem(const std::string &dir, size_t size, size_t room,
                        const std::function<void(const FullFilesystem &)> &body) {
    return RunInChild([&] {
        std::string why;
        if (!EnterPrivateMounts(&why) || !MountSmallTmpfs(dir, size, &why)) {
            printf("no filesystem of its own: %s\n", why.c_str());
            fflush(stdout);
            return kSkippedStatus;
        }
        const FullFilesystem fs{dir, dir + "/filler"};
        // With a size of 65536 and a room of 4096, the filler takes 61440 bytes. The subtraction
        // is unsigned, so room must not exceed size.
        if (WriteZeros(fs.filler, size - room)) {
            body(fs);
        } else {
            ADD_FAILURE() << "cannot fill " << dir << " but for " << room << " bytes";
        }
        // The child ends with _exit, which flushes nothing.
        fflush(stdout);
        // Failures are recorded in the child's memory, so the parent learns of them only through
        // this status.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
}

size_t RoomLeft(const std::string &path) {
    const size_t slash = path.rfind('/');
    // Keeping the slash makes the directory of "/x" come out as "/" and not as an empty string.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct statvfs fs = {};
    if (statvfs(dir.c_str(), &fs) != 0) {
        return 0;
    }
    size_t room = static_cast<size_t>(fs.f_bavail) * fs.f_frsize;
    struct stat status = {};
    // st_blocks counts units of 512 bytes: a 5000-byte file with 16 blocks holds 8192 bytes and
    // adds 3192. The comparison keeps a sparse file from making the difference negative.
    if (stat(path.c_str(), &status) == 0 && status.st_blocks * 512 > status.st_size) {
        room += static_cast<size_t>(status.st_blocks * 512 - status.st_size);
    }
    return room;
}

}  // namespace bms::test

/*
 * Gives the fuzz targets their plumbing: files in a scratch directory, a reader that cuts the
 * fuzzer's bytes into arguments, a log capture and a check that aborts. The first ScratchFile
 * makes the directory, and later ones share it through g_dir. Reads from Input must keep a fixed
 * order, since each one moves the same cursor on.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace bms::fuzz {
namespace {

// The scratch directory, made once; removed with what is in it when the process exits.
std::string g_dir;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

void RemoveDir() {
    // FTW_DEPTH visits a directory after its contents, because remove() fails on one that is not
    // empty; FTW_PHYS removes a symbolic link itself and does not follow it.
    nftw(g_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string &Dir() {
    if (g_dir.empty()) {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/bms-fuzz-XXXXXX";
        Expect(mkdtemp(pattern.data()) != nullptr, "cannot make the scratch directory");
        char resolved[PATH_MAX];
        Expect(realpath(pattern.c_str(), resolved) != nullptr, "cannot resolve the scratch dir");
        g_dir = resolved;
        // abort() skips atexit handlers, so a failed Expect leaves the directory and its files
        // behind.
        atexit(RemoveDir);
    }
    return g_dir;
}

}  // namespace

void Expect(bool holds, const char *what) {
    if (!holds) {
        fprintf(stderr, "contract broken: %s\n", what);
        abort();
    }
}

void Expect(bool holds, const std::string &what) {
    Expect(holds, what.c_str());
}

ScratchFile::ScratchFile(const char *name) : path_(Dir() + "/" + name) {
    Write(nullptr, 0);
}

void ScratchFile::Write(const uint8_t *data, size_t size) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Expect(fd >= 0, "cannot open the scratch file");
    // Empty content skips the write, which lets the constructor pass null; a short write counts as
    // a failure.
    Expect(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size),
           "cannot write the scratch file");
    close(fd);
}

void ScratchFile::Write(const std::string &content) const {
    Write(reinterpret_cast<const uint8_t *>(content.data()), content.size());
}

std::string ScratchFile::Read() const {
    std::string content;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads the same as an empty one.
    if (fd < 0) {
        return content;
    }
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0) {
        content.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return content;
}

test::LogCapture &Log() {
    static test::LogCapture log;
    return log;
}

std::string Describe(const LogLines &lines) {
    std::string text;
    for (const LogLine &line : lines) {
        text += line.priority == ANDROID_LOG_ERROR  ? "E "
                : line.priority == ANDROID_LOG_INFO ? "I "
                                                    : "? ";
        text += line.tag + ": " + line.text;
        if (line.text.empty() || line.text.back() != '\n') {
            text += "(no newline)\n";
        }
    }
    return text.empty() ? "(no line)\n" : text;
}

// Past the end every byte is 0, so a short input still decodes to a full set of arguments.
uint8_t Input::Byte() {
    if (size_ == 0) {
        return 0;
    }
    --size_;
    return *data_++;
}

uint64_t Input::Number(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The lowest byte comes first: 0x34 0x12 gives 0x1234. More than 8 bytes would shift past
        // the width of the value.
        value |= static_cast<uint64_t>(Byte()) << (8 * i);
    }
    return value;
}

std::string Input::Bytes(size_t max) {
    const size_t count = std::min(max, size_);
    std::string bytes(reinterpret_cast<const char *>(data_), count);
    data_ += count;
    size_ -= count;
    return bytes;
}

std::string Input::Until(char end) {
    const void *found = memchr(data_, end, size_);
    if (found == nullptr) {
        return Rest();
    }
    const size_t count = static_cast<size_t>(static_cast<const uint8_t *>(found) - data_);
    std::string bytes = Bytes(count);
    // Drops the end byte itself: "ab", NUL, "cd" returns "ab" and leaves "cd".
    Byte();
    return bytes;
}

}  // namespace bms::fuzz

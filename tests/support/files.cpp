/*
 * Gives tests scratch directories, whole-file reads and writes, and a view of the process's open
 * descriptors. TempDir and ScopedChdir undo their work on destruction. OpenFds returns a sorted
 * list that can be compared before and after a test, and DescribeFds turns such a list into text
 * by resolving each entry with Target.
 */
#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace bms::test {

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bms_test.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure path_
    // stays empty, which tells the destructor to remove nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << " failed";
        return;
    }
    char canonical[PATH_MAX] = {};
    path_ = realpath(pattern.c_str(), canonical) != nullptr ? canonical : pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) {
        return;
    }
    // FTW_DEPTH visits a directory's contents before the directory, which remove needs to find
    // empty. FTW_PHYS does not follow symbolic links, so their targets outside the tree survive.
    nftw(
        path_.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A fatal failure returns from this function only; the calling test goes on.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<unreadable>";
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string &path) {
    struct stat status;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

bool MakeSocketFile(const std::string &path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The NUL must fit as well: with Linux's 108-byte sun_path, 107 characters pass and 108 are
    // refused.
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) {
        return false;
    }
    const bool bound = bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    close(sock);
    return bound;
}

std::vector<int> OpenFds() {
    std::vector<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list /proc/self/fd";
        return fds;
    }
    // Listing the directory opens a descriptor of its own, which is closed again below and must
    // not appear in the snapshot.
    const int own = dirfd(dir);
    while (const struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = atoi(entry->d_name);
        if (fd != own) {
            fds.push_back(fd);
        }
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

namespace {

std::string Target(int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no NUL; the zeroed array and the byte held back end the text.
    return readlink(link.c_str(), target, sizeof(target) - 1) < 0 ? "?" : target;
}

}  // namespace

std::string DescribeFds(const std::vector<int> &fds) {
    std::string text;
    for (const int fd : fds) {
        text += (text.empty() ? "" : " ") + std::to_string(fd) + "=" + Target(fd);
    }
    return text;
}

ScopedChdir::ScopedChdir(const std::string &dir) {
    char cwd[PATH_MAX] = {};
    if (getcwd(cwd, sizeof(cwd)) != nullptr) {
        previous_ = cwd;
    }
    EXPECT_EQ(chdir(dir.c_str()), 0) << "chdir " << dir;
}

ScopedChdir::~ScopedChdir() {
    // When getcwd failed there is nowhere to return to, so the directory stays changed.
    if (!previous_.empty()) {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
}

}  // namespace bms::test

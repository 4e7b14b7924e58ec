// Per-test temporary directories, whole-file helpers and the open-descriptor snapshot.
#pragma once

#include <string>
#include <vector>

namespace bms::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
// Its path is canonical, so it can be compared with what realpath gives.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string Join(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Creates or replaces `path` with exactly `content`; fails the test on error.
void WriteFile(const std::string &path, const std::string &content);
// The whole content of `path`, or "<unreadable>".
std::string ReadFile(const std::string &path);
bool Exists(const std::string &path);
// Binds a Unix socket at `path` and closes it: a file that resolves like any other but that
// open(2) refuses, even to root. False when it cannot be made.
bool MakeSocketFile(const std::string &path);

// The descriptors this process has open, ascending.
std::vector<int> OpenFds();
// "3=/tmp/x 4=socket:[123]": what each descriptor is open on, for a failure's message.
std::string DescribeFds(const std::vector<int> &fds);

// Changes the working directory for the scope, so relative paths can be tried.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string &dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir &) = delete;
    ScopedChdir &operator=(const ScopedChdir &) = delete;

  private:
    std::string previous_;
};

}  // namespace bms::test

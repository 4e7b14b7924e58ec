// Owns one descriptor and closes it on every path out of the scope that opened it.
#pragma once

#include <errno.h>
#include <unistd.h>

namespace bms {

class UniqueFd {
  public:
    UniqueFd() = default;
    ~UniqueFd() { reset(); }

    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

    // Closes the held descriptor and holds `fd`, keeping errno as the failed call before it
    // left it.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved_errno = errno;
            close(fd_);
            errno = saved_errno;
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace bms

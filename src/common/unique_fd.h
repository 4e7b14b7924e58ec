// Owns one descriptor and closes it on every path out of the scope that opened it.
#pragma once

#include <errno.h>
#include <unistd.h>

namespace bms {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

    // Hands the descriptor to the caller, who closes it from then on.
    [[nodiscard]] int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the held descriptor, keeping errno as the failed call before it left it.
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

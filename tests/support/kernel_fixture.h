// The fixture of the kernel handle families' tests: the shared one, with a socket file to open.
#pragma once

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace bms::test {

inline bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

class KernelTest : public FamilyTest {
  protected:
    // A socket file: it resolves like any file, but no one can open it, not even root.
    std::string SocketFile(const std::string &name) {
        const std::string path = dir_.Join(name);
        const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(addr.sun_path) - 1));
        EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0) << path;
        close(sock);
        return path;
    }
};

}  // namespace bms::test

// The kernel's device events as tests see them: a harmless device to make the kernel announce,
// and a reader that waits for its announcement on a uevent socket.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bms::test {

// The uevent attribute of the null device: writing "change" to it makes the kernel announce
// the device again, and nothing else happens.
constexpr char kNullDeviceUevent[] = "/sys/devices/virtual/mem/null/uevent";
constexpr char kNullDeviceChange[] = "change@/devices/virtual/mem/null";

// Writes "change" to kNullDeviceUevent: 0, or the errno of the failed open or write.
int TriggerNullDeviceChange();

struct Uevent {
    std::string header;               // "action@devpath"
    std::vector<std::string> fields;  // "KEY=value", in order
    uint32_t sender_port = 0;         // 0 for the kernel
    uint32_t sender_groups = 0;
    bool has_credentials = false;
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
};

// Waits up to `timeout_ms` on the non-blocking or blocking netlink socket `fd` for an event whose
// header is `header`, skipping other events and receive-buffer overruns (other tests make the
// kernel announce devices too).
std::optional<Uevent> AwaitUevent(int fd, const std::string &header, int timeout_ms);

// A uevent socket opened without the code under test, to tell a fault from a kernel that
// delivers no events here. -1 on failure.
int OpenReferenceUeventSocket();

// What SO_RCVBUF reports after asking for `requested` bytes: the kernel doubles the value for
// its bookkeeping, and caps it at net.core.rmem_max unless the process may force it.
int ExpectedReceiveBuffer(int requested, bool forced);

// True when this process may force a receive buffer past the system limit (CAP_NET_ADMIN).
bool MayForceReceiveBuffer();

// net.core.rmem_max, or -1 when it cannot be read.
int ReceiveBufferLimit();

}  // namespace bms::test

// The kernel's device events as tests see them: a harmless device to make the kernel announce,
// events injected into a network namespace of the test's own, and a reader that waits for an
// announcement on a uevent socket.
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
    uid_t uid = static_cast<uid_t>(-1);
};

// How AwaitUevent receives: through libcutils' uevent_kernel_multicast_uid_recv, which keeps
// only what the kernel broadcast (so `fd` must pass credentials); or with a plain recv that
// keeps any message and knows no uid, a reference that shares nothing with that receive.
enum class UeventReader { kKernelOnly, kAnyMessage };

// Waits up to `timeout_ms` on the non-blocking or blocking netlink socket `fd` for an event whose
// header is `header`, skipping other events, dropped messages and receive-buffer overruns
// (other tests make the kernel announce devices too).
std::optional<Uevent> AwaitUevent(int fd, const std::string &header, int timeout_ms,
                                  UeventReader reader = UeventReader::kKernelOnly);

// A uevent socket opened without the code under test, with credentials passed, to tell a fault
// from a kernel that delivers no events here. -1 on failure.
int OpenReferenceUeventSocket();

// Moves the calling (child) process into a network namespace of its own: where the machine
// allows, one owned by a user namespace of its own as well, which the machine's device events
// never reach; otherwise (as root, or under qemu inside a user namespace already) a plain one,
// which may also receive them. False, with the reason in `why`, when neither can be made.
bool EnterPrivateNetwork(std::string *why);

// Has the kernel broadcast `payload` (NUL-separated, "action@devpath" first) as a device event of
// this network namespace: sent to the kernel's uevent socket, which appends "SEQNUM=n" and sends
// it from port 0 to group 1, as its own events, with the credentials of this process. Needs
// CAP_SYS_ADMIN over the namespace. 0, or the errno of the send or of the kernel's refusal.
int InjectUevent(const std::string &payload);

// What SO_RCVBUF reports after asking for `requested` bytes: the kernel doubles the value for
// its bookkeeping, and caps it at net.core.rmem_max unless the process may force it.
int ExpectedReceiveBuffer(int requested, bool forced);

// True when this process may force a receive buffer past the system limit (CAP_NET_ADMIN).
bool MayForceReceiveBuffer();

// net.core.rmem_max, or -1 when it cannot be read.
int ReceiveBufferLimit();

// The int value of the SOL_SOCKET option `option` of `fd`, or -1 when it cannot be read.
int SocketOption(int fd, int option);

}  // namespace bms::test

// The kernel's device events as tests see them: a harmless device to make the kernel announce,
// the network namespace of its own that a test receives in (only the tests whose subject is the
// machine's own event stay in the machine's), events injected there, and a reader that waits
// for an announcement on a uevent socket.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/spawn.h"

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
// header is `header`, skipping other events, dropped messages and receive-buffer overruns;
// `*overrun`, where given, says whether an overrun lost events meanwhile.
std::optional<Uevent> AwaitUevent(int fd, const std::string &header, int timeout_ms,
                                  UeventReader reader = UeventReader::kKernelOnly,
                                  bool *overrun = nullptr);

// The machine's own event, for the tests whose subject it is: the null device's change,
// triggered and awaited on `reference` (read as `reference_reader` reads) and then on `fd`
// (through libcutils' receive). The machine's stream is shared, so the event is picked out by
// its header; when an overrun on either socket lost it, as another run's events can make one,
// it is triggered once more.
struct MachineEvent {
    int trigger_error = 0;        // the trigger's errno, or 0
    bool seen = false;            // the reference socket received it
    std::optional<Uevent> event;  // what `fd` received
    // Why the reference socket did not receive it: the test's reason to skip.
    std::string WhyNotSeen() const;
};
MachineEvent AwaitMachineEvent(int fd, int reference, UeventReader reference_reader);

// A uevent socket opened without the code under test, with credentials passed, to tell a fault
// from a kernel that delivers no events here. -1 on failure.
int OpenReferenceUeventSocket();

// Where a test that receives device events stands after RunInOwnNetwork.
enum class OwnNetwork {
    kInside,  // this process is the test's run in a network namespace of its own: go on
    kPassed,  // the test ran there and passed (its output is above)
    kFailed,  // it ran there and failed, or did not end
    kSkipped  // it skipped there, or the machine gives no such namespace
};

// Runs the calling test again, whole, in a new process in a network namespace owned by a user
// namespace of its own, where it is root: no event of the machine or of another run reaches
// it, only what the test injects. The namespaces come from clone(2), which a process with
// threads (a sanitizer's) is given too, or under qemu-user, whose clone refuses them, from this
// machine's unshare. In that run the call says kInside and the test goes on; here it says what
// the run came to, with the reason in `why`. Never a namespace the machine's user namespace
// owns: where none of the test's own can be made, kSkipped.
OwnNetwork RunInOwnNetwork(std::string *why);

// The rest of the calling test (or of the function that names it, which returns nothing) runs
// in a network namespace of its own, as RunInOwnNetwork says.
#define BMS_IN_OWN_NETWORK()                                      \
    do {                                                          \
        std::string own_network_why;                              \
        switch (::bms::test::RunInOwnNetwork(&own_network_why)) { \
            case ::bms::test::OwnNetwork::kInside:                \
                break;                                            \
            case ::bms::test::OwnNetwork::kPassed:                \
                return;                                           \
            case ::bms::test::OwnNetwork::kFailed:                \
                GTEST_FAIL() << own_network_why;                  \
            case ::bms::test::OwnNetwork::kSkipped:               \
                GTEST_SKIP() << own_network_why;                  \
        }                                                         \
    } while (false)

// Starts argv[0], a program built here, with the whole environment `env`, as user `inside` of a
// new user namespace, made as RunInOwnNetwork makes one, and in the new namespaces of
// `clone_flags` (CLONE_NEWNET or none) owned by it; each descriptor `from` of `fds` is its `to`.
// Its pid, or 0 with the reason in `why`.
pid_t StartAsUserOfItsOwn(int clone_flags, uid_t inside, const std::vector<std::string> &argv,
                          const std::vector<std::string> &env,
                          const std::vector<std::pair<int, int>> &fds, std::string *why);

// The path of the running program.
std::string SelfPath();

// Whether a network namespace of its own, as RunInOwnNetwork makes one, can be made here; the
// reason in `why` when not. Found out once.
bool CanMakeOwnNetwork(std::string *why);

// Starts argv[0], a program built here, as StartProgram does, in a network namespace of its own
// as RunInOwnNetwork makes one: pid 0, with the reason in `why`, where none can be made.
StartedProgram StartProgramInOwnNetwork(const std::vector<std::string> &argv,
                                        const std::string &scratch_dir,
                                        const std::vector<std::string> &extra_env,
                                        const std::string &stdout_path, std::string *why);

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

// The host libcutils uevent socket: what the kernel reports about the descriptor it returns, with
// and without the privilege to force the receive buffer, and its failures; and the receive that
// keeps only the kernel's messages, on the real kernel socket.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cutils/uevent.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bed/uevent.h"
#include "support/child.h"
#include "support/files.h"
#include "support/private_mounts.h"
#include "support/uevent.h"

extern char **environ;

namespace bms::test {
namespace {

// Everything the kernel tells about a socket from uevent_open_socket, as one comparable text.
std::string Describe(int fd) {
    sockaddr_nl bound = {};
    socklen_t size = sizeof(bound);
    const bool named = getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) == 0;
    return "domain=" + std::to_string(SocketOption(fd, SO_DOMAIN)) +
           " type=" + std::to_string(SocketOption(fd, SO_TYPE)) +
           " protocol=" + std::to_string(SocketOption(fd, SO_PROTOCOL)) +
           " cloexec=" + std::to_string(fcntl(fd, F_GETFD) & FD_CLOEXEC) +
           " passcred=" + std::to_string(SocketOption(fd, SO_PASSCRED)) +
           " rcvbuf=" + std::to_string(SocketOption(fd, SO_RCVBUF)) +
           " groups=" + std::to_string(named ? bound.nl_groups : 0) +
           " port_assigned=" + std::to_string(named && bound.nl_pid != 0);
}

std::string Expected(int requested, bool passcred, bool forced) {
    return "domain=" + std::to_string(AF_NETLINK) + " type=" + std::to_string(SOCK_DGRAM) +
           " protocol=" + std::to_string(NETLINK_KOBJECT_UEVENT) + " cloexec=1" +
           " passcred=" + std::to_string(passcred ? 1 : 0) +
           " rcvbuf=" + std::to_string(ExpectedReceiveBuffer(requested, forced)) + " groups=1" +
           " port_assigned=1";
}

struct Request {
    int size;
    bool passcred;
};

// The sizes straddle the system limit, so an asked-for buffer and a forced one differ.
std::vector<Request> Requests() {
    const int limit = ReceiveBufferLimit();
    std::vector<Request> requests = {{64 * 1024, true}, {16 * 1024, false}};
    if (limit > 0 && limit < (1 << 29)) {
        requests.push_back({limit * 2, true});
    }
    return requests;
}

TEST(CutilsUevent, OpensASocketBoundToTheKernelsEventGroup) {
    const bool forced = MayForceReceiveBuffer();
    for (const Request &r : Requests()) {
        SCOPED_TRACE("size " + std::to_string(r.size) + (r.passcred ? " with credentials" : ""));
        const int fd = uevent_open_socket(r.size, r.passcred);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(Describe(fd), Expected(r.size, r.passcred, forced));
        close(fd);
    }
}

// Without CAP_NET_ADMIN the buffer is asked for, and the kernel caps it at the system limit.
TEST(CutilsUevent, WithoutPrivilegeTheBufferIsAskedForAndCapped) {
    const int status = RunInChild([] {
        if (!DropPrivileges()) {
            return 3;
        }
        if (MayForceReceiveBuffer()) {
            return 4;
        }
        int mismatches = 0;
        for (const Request &r : Requests()) {
            const int fd = uevent_open_socket(r.size, r.passcred);
            const std::string described = fd >= 0 ? Describe(fd) : strerror(errno);
            EXPECT_EQ(described, Expected(r.size, r.passcred, false)) << "size " << r.size;
            mismatches += described != Expected(r.size, r.passcred, false);
            close(fd);
        }
        return mismatches;
    });
    EXPECT_EQ(status, 0) << "3: cannot drop root to an unprivileged user; 4: still privileged; "
                            "otherwise a socket differs (see above)";
}

// Each step's failure returns -1 with that step's errno and leaves no descriptor open.
TEST(CutilsUevent, AFailedStepReturnsMinusOneAndClosesTheSocket) {
    errno = 0;
    EXPECT_EQ(uevent_open_socket(-1, true), -1);
    EXPECT_EQ(errno, EINVAL);
    struct Case {
        long syscall;
        int error;
    };
    const Case cases[] = {
        {SYS_socket, EAFNOSUPPORT},
        {SYS_setsockopt, ENOMEM},
        {SYS_bind, EADDRINUSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("syscall " + std::to_string(c.syscall) + " fails with " + strerror(c.error));
        const int status = RunInChild([&] {
            const std::vector<int> before = OpenFds();
            if (!FailSyscalls({c.syscall}, c.error)) {
                return kSkippedStatus;
            }
            errno = 0;
            const int fd = uevent_open_socket(64 * 1024, true);
            const int error = errno;
            int mismatches = fd != -1;
            mismatches += error != c.error;
            mismatches += OpenFds() != before;
            return mismatches;
        });
        if (status == kSkippedStatus) {
            GTEST_SKIP() << "a seccomp filter cannot be installed here, so the socket's steps "
                            "cannot be made to fail";
        }
        EXPECT_EQ(status, 0) << "the result, errno or the open descriptors differ";
    }
}

// --- the receive ---------------------------------------------------------------------------

constexpr uid_t kNoUid = static_cast<uid_t>(-1);

// A receive as a caller makes it. uevent_kernel_multicast_recv gives no uid.
struct Receive {
    const char *name;
    ssize_t (*call)(int fd, void *buffer, size_t length, uid_t *uid);
    bool gives_uid = true;
};

const Receive kReceives[] = {
    {"uevent_kernel_recv",
     [](int fd, void *buffer, size_t length, uid_t *uid) {
         return uevent_kernel_recv(fd, buffer, length, false, uid);
     }},
    {"uevent_kernel_recv(require_group)",
     [](int fd, void *buffer, size_t length, uid_t *uid) {
         return uevent_kernel_recv(fd, buffer, length, true, uid);
     }},
    {"uevent_kernel_multicast_uid_recv", uevent_kernel_multicast_uid_recv},
    {"uevent_kernel_multicast_recv",
     [](int fd, void *buffer, size_t length, uid_t *) {
         return uevent_kernel_multicast_recv(fd, buffer, length);
     },
     false},
};

// An event of process `pid`'s own (this one's by default), told apart from any other.
std::string OwnPayload(pid_t pid = getpid()) {
    const std::string devpath = "/devices/virtual/bms_test/inject" + std::to_string(pid);
    return "change@" + devpath + '\0' + "ACTION=change" + '\0' + "DEVPATH=" + devpath + '\0' +
           "SUBSYSTEM=bms_test" + '\0';
}

// What one receive on `fd` did, as one comparable text: "kept" with the uid when the buffer
// holds `payload` and the kernel's SEQNUM field after it, and nothing more; "dropped" with errno
// and the uid when the call refused a message and zeroed the whole buffer; otherwise the
// details. Another event that is kept is skipped, and so ends as "nothing arrived". Waits up to
// 5 s for a message, which, injected, is never longer than the kernel's.
std::string ReceiveOne(int fd, const Receive &receive, const std::string &payload,
                       size_t length = bed::kUeventBytes) {
    for (;;) {
        pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, 5000) != 1) {
            return "nothing arrived";
        }
        std::vector<char> buffer(length, 'x');
        uid_t uid = 12345;
        errno = 0;
        const ssize_t got = receive.call(fd, buffer.data(), buffer.size(), &uid);
        const std::string error = got < 0 ? strerror(errno) : "";
        const std::string who =
            uid == 12345 ? "" : " uid=" + (uid == kNoUid ? "-1" : std::to_string(uid));
        if (got < 0 && std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 0; })) {
            return "dropped: " + error + who;
        }
        const std::string text(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
        if (got > 0 && text.compare(0, text.find('\0'), payload, 0, payload.find('\0')) != 0) {
            continue;
        }
        static const std::regex kSeqnum("SEQNUM=[0-9]+");
        const bool whole =
            text.size() > payload.size() && text.back() == '\0' &&
            text.compare(0, payload.size(), payload) == 0 &&
            std::regex_match(text.substr(payload.size(), text.size() - payload.size() - 1),
                             kSeqnum);
        return (whole ? "kept" : "result=" + std::to_string(got) + " " + error + " text=" + text) +
               who;
    }
}

// `body`'s rows, made in a child of the test's run in a network namespace of its own, where only
// what the test injects arrives; a first row "skip: why" when the machine gives none.
std::vector<std::string> InPrivateNetwork(const std::function<std::vector<std::string>()> &body) {
    std::string why;
    switch (RunInOwnNetwork(&why)) {
        case OwnNetwork::kInside:
            return RowsFromChild(body);
        case OwnNetwork::kSkipped:
            return {"skip: " + why};
        case OwnNetwork::kPassed:
            return {"passed"};
        case OwnNetwork::kFailed:
            break;
    }
    return {"failed: " + why};
}

// The rows of every receive dropping a message, after `prefix`, each with `uid` where it gives
// one.
std::vector<std::string> AllDrop(const std::string &prefix, const char *uid) {
    std::vector<std::string> rows;
    for (const Receive &r : kReceives) {
        rows.push_back(prefix + r.name + ": dropped: Input/output error" +
                       (r.gives_uid ? std::string(" uid=") + uid : ""));
    }
    return rows;
}

// `a` and then `b`.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where the rows were made by the test's run in a network namespace of its own, that run said
// what it found; here only its outcome is left.
#define END_UNLESS_RUN_HERE(rows)                                    \
    if ((rows).size() == 1 && (rows)[0] == "passed") {               \
        return;                                                      \
    }                                                                \
    if ((rows).size() == 1 && (rows)[0].rfind("failed: ", 0) == 0) { \
        GTEST_FAIL() << (rows)[0].substr(8);                         \
    }                                                                \
    if (!(rows).empty() && (rows)[0].rfind("skip: ", 0) == 0) {      \
        GTEST_SKIP() << (rows)[0].substr(6);                         \
    }

// An event the kernel broadcasts in this namespace (injected through its uevent socket, as a
// real one from port 0 to group 1 with root's uid) is kept by every receive, byte for byte, with
// its uid. A buffer too short for it holds its start.
TEST(CutilsUeventReceive, KeepsWhatTheKernelBroadcasts) {
    const std::string payload = OwnPayload();
    const std::vector<std::string> rows = InPrivateNetwork([&] {
        std::vector<std::string> seen;
        const int fd = uevent_open_socket(64 * 1024, true);
        for (const Receive &r : kReceives) {
            const int injected = InjectUevent(payload);
            seen.push_back(r.name + std::string(": ") +
                           (injected == 0 ? ReceiveOne(fd, r, payload) : strerror(injected)));
        }
        const int injected = InjectUevent(payload);
        char start[8] = {};
        uid_t uid = kNoUid;
        const ssize_t got =
            injected == 0 ? uevent_kernel_multicast_uid_recv(fd, start, sizeof(start), &uid) : -1;
        seen.push_back("cut: " + std::to_string(got) + " " + std::string(start, sizeof(start)) +
                       " uid=" + std::to_string(uid));
        close(fd);
        return seen;
    });
    END_UNLESS_RUN_HERE(rows);
    const std::vector<std::string> expected = {
        "uevent_kernel_recv: kept uid=0",
        "uevent_kernel_recv(require_group): kept uid=0",
        "uevent_kernel_multicast_uid_recv: kept uid=0",
        "uevent_kernel_multicast_recv: kept",
        "cut: 8 " + payload.substr(0, 8) + " uid=0",
    };
    EXPECT_EQ(rows, expected);
}

// A process with CAP_NET_ADMIN may send on this family from its own port, to the socket's port
// alone or to the kernel's group: every receive drops both, zeroes the buffer and gives the
// sender's uid, which is root's. (A message from port 0 that came to no group cannot be made:
// the kernel only broadcasts on this family, and no user-space socket has port 0. So the group
// check is never the only one that drops a message here.)
TEST(CutilsUeventReceive, DropsWhatAUserSpaceSenderSends) {
    const std::string payload = OwnPayload();
    const std::vector<std::string> rows = InPrivateNetwork([&] {
        std::vector<std::string> seen;
        const int fd = uevent_open_socket(64 * 1024, true);
        sockaddr_nl bound = {};
        socklen_t size = sizeof(bound);
        const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        if (fd < 0 || sender < 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) != 0) {
            return std::vector<std::string>{std::string("no sockets: ") + strerror(errno)};
        }
        for (const bool broadcast : {false, true}) {
            for (const Receive &r : kReceives) {
                sockaddr_nl to = {};
                to.nl_family = AF_NETLINK;
                to.nl_pid = broadcast ? 0 : bound.nl_pid;
                to.nl_groups = broadcast ? 1 : 0;
                const bool sent = sendto(sender, payload.data(), payload.size(), 0,
                                         reinterpret_cast<sockaddr *>(&to),
                                         sizeof(to)) == static_cast<ssize_t>(payload.size());
                seen.push_back((broadcast ? "to the group, " : "to the socket, ") +
                               std::string(r.name) + ": " +
                               (sent ? ReceiveOne(fd, r, payload) : strerror(errno)));
            }
        }
        close(sender);
        close(fd);
        return seen;
    });
    END_UNLESS_RUN_HERE(rows);
    EXPECT_EQ(rows, Joined(AllDrop("to the socket, ", "0"), AllDrop("to the group, ", "0")));
}

// The kernel's own broadcast is dropped on a socket that does not pass the credentials, and
// no uid is given.
TEST(CutilsUeventReceive, DropsTheKernelsBroadcastWithoutCredentials) {
    const std::string payload = OwnPayload();
    const std::vector<std::string> rows = InPrivateNetwork([&] {
        std::vector<std::string> seen;
        const int fd = uevent_open_socket(64 * 1024, false);
        for (const Receive &r : kReceives) {
            const int injected = InjectUevent(payload);
            seen.push_back(r.name + std::string(": ") +
                           (injected == 0 ? ReceiveOne(fd, r, payload) : strerror(injected)));
        }
        close(fd);
        return seen;
    });
    END_UNLESS_RUN_HERE(rows);
    EXPECT_EQ(rows, AllDrop("", "-1"));
}

// In the receiver's run of DropsTheKernelsBroadcastFromAnotherUser: the file its rows go to,
// and the pid whose events it looks for.
constexpr char kReceiverRows[] = "BMS_TEST_RECEIVER_ROWS";
constexpr char kReceiverPid[] = "BMS_TEST_RECEIVER_PID";
// The descriptor the receiver gets the socket as.
constexpr int kReceiverSocket = 3;

// The kernel's own broadcast is dropped when its credentials name another user than root: the
// receiver, this test run again as user 5 of a user namespace inside the test's own (made by
// clone(2), which a process with threads is given), sees the root that injected it as user 5.
TEST(CutilsUeventReceive, DropsTheKernelsBroadcastFromAnotherUser) {
    if (const char *rows_file = getenv(kReceiverRows)) {
        const char *pid = getenv(kReceiverPid);
        const std::string payload = OwnPayload(pid != nullptr ? atoi(pid) : 0);
        std::string seen;
        for (const Receive &r : kReceives) {
            seen += r.name + std::string(": ") + ReceiveOne(kReceiverSocket, r, payload) + "\n";
        }
        WriteFile(rows_file, seen);
        return;
    }
    const std::vector<std::string> rows = InPrivateNetwork([]() -> std::vector<std::string> {
        const int fd = uevent_open_socket(64 * 1024, true);
        for (size_t i = 0; i < std::size(kReceives); ++i) {
            if (const int error = InjectUevent(OwnPayload())) {
                return {std::string("injection failed: ") + strerror(error)};
            }
        }
        const TempDir dir;
        const std::string out = dir.Join("rows");
        std::vector<std::string> env = {std::string(kReceiverRows) + "=" + out,
                                        std::string(kReceiverPid) + "=" + std::to_string(getpid())};
        for (char **entry = environ; *entry != nullptr; ++entry) {
            env.push_back(*entry);
        }
        std::string why;
        const pid_t receiver = StartAsUserOfItsOwn(
            0, 5,
            {SelfPath(),
             "--gtest_filter=CutilsUeventReceive.DropsTheKernelsBroadcastFromAnotherUser"},
            env, {{fd, kReceiverSocket}}, &why);
        close(fd);
        if (receiver == 0) {
            return {"skip: " + why};
        }
        int wstatus = 0;
        waitpid(receiver, &wstatus, 0);
        std::vector<std::string> seen;
        std::istringstream lines(ReadFile(out));
        for (std::string line; std::getline(lines, line);) {
            seen.push_back(line);
        }
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            seen.push_back("the receiver ended with status " + std::to_string(wstatus));
        }
        return seen;
    });
    END_UNLESS_RUN_HERE(rows);
    EXPECT_EQ(rows, AllDrop("", "5"));
}

std::atomic<int> g_interruptions{0};

// The state letter of thread `tid` of this process ('S' while it sleeps in a call).
char ThreadState(pid_t tid) {
    const std::string stat = ReadFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

void AwaitSleeping(pid_t tid) {
    while (ThreadState(tid) != 'S') {
        usleep(1000);
    }
}

// A signal that comes while a receive waits, its handler installed without SA_RESTART, is no
// failure of the receive: it waits on and keeps the event that comes after.
TEST(CutilsUeventReceive, ASignalWhileItWaitsIsNoFailure) {
    const std::string payload = OwnPayload();
    const std::vector<std::string> rows = InPrivateNetwork([&] {
        std::vector<std::string> seen;
        struct sigaction action = {};
        action.sa_handler = [](int) { ++g_interruptions; };
        sigemptyset(&action.sa_mask);
        const int fd = uevent_open_socket(64 * 1024, true);
        // A receive that waits for ever would hang the test: ten seconds is plenty.
        const timeval patience = {10, 0};
        if (fd < 0 || sigaction(SIGUSR1, &action, nullptr) != 0 ||
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience)) != 0) {
            return std::vector<std::string>{std::string("no socket: ") + strerror(errno)};
        }
        const pid_t receiver = static_cast<pid_t>(syscall(SYS_gettid));
        const pthread_t receiving = pthread_self();
        for (const Receive &r : kReceives) {
            const int before = g_interruptions;
            std::thread interrupter([&] {
                AwaitSleeping(receiver);
                pthread_kill(receiving, SIGUSR1);
                while (g_interruptions == before) {
                    usleep(1000);
                }
                AwaitSleeping(receiver);
                InjectUevent(payload);
            });
            std::vector<char> buffer(4096, 'x');
            ssize_t got = -1;
            bool kept = false;
            // Another sender's event, should one reach the namespace, is passed over.
            do {
                uid_t uid = kNoUid;
                errno = 0;
                got = r.call(fd, buffer.data(), buffer.size(), &uid);
                kept = got > 0 && std::string(buffer.data(), static_cast<size_t>(got))
                                          .compare(0, payload.size(), payload) == 0;
            } while (got > 0 && !kept);
            const std::string error = got < 0 ? strerror(errno) : "";
            interrupter.join();
            seen.push_back(r.name + std::string(": ") +
                           (kept ? "kept" : "result=" + std::to_string(got) + " " + error));
            // An event that came after a receive gave up is not the next one's.
            while (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
        }
        close(fd);
        return seen;
    });
    END_UNLESS_RUN_HERE(rows);
    std::vector<std::string> expected;
    for (const Receive &r : kReceives) {
        expected.push_back(r.name + std::string(": kept"));
    }
    EXPECT_EQ(rows, expected);
}

// When nothing is received the call returns recvmsg's failure, the buffer untouched and the
// uid unknown.
TEST(CutilsUeventReceive, ANothingReceivedReturnsRecvmsgsError) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const TempDir dir;
    const int file = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct Case {
        const char *what;
        int fd;
        int error;
    };
    const Case cases[] = {
        {"no descriptor", -1, EBADF},
        {"nothing queued on a non-blocking socket", pair[0], EAGAIN},
        {"not a socket", file, ENOTSOCK},
    };
    for (const Case &c : cases) {
        for (const Receive &r : kReceives) {
            SCOPED_TRACE(std::string(c.what) + ", " + r.name);
            char buffer[16];
            memset(buffer, 'x', sizeof(buffer));
            uid_t uid = 12345;
            errno = 0;
            EXPECT_EQ(r.call(c.fd, buffer, sizeof(buffer), &uid), -1);
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), 'x'));
            if (r.gives_uid) {
                EXPECT_EQ(uid, kNoUid);
            }
        }
    }
    close(file);
    close(pair[0]);
    close(pair[1]);
}

// The machine's own event: the null device announced again, as root, reaches the receive with
// root's uid. The machine's stream is shared, so the event is picked out by its header.
TEST(CutilsUeventReceive, KeepsARealKernelEvent) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may write " << kNullDeviceUevent
                     << " to make the kernel send an event";
    }
    const int fd = uevent_open_socket(256 * 1024, true);
    const int reference = OpenReferenceUeventSocket();
    ASSERT_GE(fd, 0) << strerror(errno);
    const MachineEvent got = AwaitMachineEvent(fd, reference, UeventReader::kAnyMessage);
    close(reference);
    close(fd);
    if (!got.seen) {
        GTEST_SKIP() << got.WhyNotSeen();
    }
    const std::optional<Uevent> &event = got.event;
    ASSERT_TRUE(event.has_value())
        << "the kernel announced " << kNullDeviceChange << " but the receive did not keep it";
    EXPECT_EQ(event->uid, 0u);
    EXPECT_NE(std::find(event->fields.begin(), event->fields.end(), "ACTION=change"),
              event->fields.end());
}

}  // namespace
}  // namespace bms::test

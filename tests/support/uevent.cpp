/*
 * Receives device events, makes the null device announce itself, and runs tests and programs in a
 * network namespace of their own. RunInOwnNetwork starts the test binary again for the current
 * test alone, with a marker in its environment; the new process checks that marker and goes on
 * with the test body, while the first one waits and reads the outcome from a file. Isolated
 * programs start through StartAsUserOfItsOwn, which clones directly or, under the emulator, goes
 * through unshare. AwaitMachineEvent compares the socket under test with a reference socket, to
 * tell a missed event from one that was not delivered at all.
 */
#include "support/uevent.h"

#include <cutils/uevent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <linux/nsfs.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "bed/host/clone.h"
#include "bed/host/uevent.h"
#include "support/files.h"
#include "support/private_mounts.h"

extern char **environ;

namespace bms::test {
namespace {

// Monotonic, so that setting the machine's clock does not move a deadline made from it.
long long NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One message, or nullopt when none was kept. Called when poll says one is queued, so a
// blocking socket does not wait.
std::optional<Uevent> ReceiveOne(int fd, UeventReader reader, bool *overrun) {
    char text[bed::kUeventReceiveBytes] = {};
    Uevent event;
    // The library's reader takes only the kernel's multicast messages and fills in the sender's
    // uid. Plain recv takes whoever's message is queued and leaves event.uid as it was made.
    const ssize_t length =
        reader == UeventReader::kKernelOnly
            ? uevent_kernel_multicast_uid_recv(fd, text, sizeof(text), &event.uid)
            : recv(fd, text, sizeof(text), MSG_DONTWAIT);
    // ENOBUFS is how a netlink socket says that its receive buffer was full and messages were
    // lost. It is not the end of the stream, so the caller may go on reading.
    if (length < 0 && errno == ENOBUFS) {
        *overrun = true;
    }
    if (length <= 0) {
        return std::nullopt;
    }
    const size_t end = std::min(static_cast<size_t>(length), sizeof(text));
    // The message is a row of NUL-terminated strings, the header first.
    // "change@/x\0ACTION=change\0" moves `at` from 0 to 10 to 24 and gives the header "change@/x"
    // and one field. strnlen keeps a last string without its NUL inside the message.
    for (size_t at = 0; at < end;) {
        const std::string part(text + at, strnlen(text + at, end - at));
        at += part.size() + 1;
        if (event.header.empty()) {
            event.header = part;
        } else if (!part.empty()) {
            event.fields.push_back(part);
        }
    }
    return event;
}

// In a test's run in a network namespace of its own: the parent's network namespace and the
// test's name, and the file its outcome goes to.
constexpr char kRunMarker[] = "BMS_TEST_OWN_NETWORK";
constexpr char kRunOutcome[] = "BMS_TEST_OWN_NETWORK_OUTCOME";
// The inode of the machine's first user namespace, fixed by the kernel (PROC_USER_INIT_INO).
constexpr ino_t kInitialUserNamespace = 0xEFFFFFFDU;

// The inode number identifies the namespace: processes that see the same number share it. 0 means
// it could not be read.
ino_t NetworkNamespace() {
    struct stat status = {};
    return stat("/proc/self/ns/net", &status) == 0 ? status.st_ino : 0;
}

// True when no machine event can reach this process's network namespace: it is owned by a user
// namespace other than the machine's first one. Where the owner cannot be asked (qemu-user
// passes no NS_GET_USERNS on), it is one that a user namespace of the process's own came with.
bool NetworkOfItsOwn(ino_t parent_network) {
    const int net = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // The ioctl returns a new descriptor for the user namespace that owns the network, to be
    // closed here as well.
    const int owner = net < 0 ? -1 : ioctl(net, NS_GET_USERNS);
    if (net >= 0) {
        close(net);
    }
    struct stat status = {};
    if (owner >= 0) {
        const bool read = fstat(owner, &status) == 0;
        close(owner);
        return read && status.st_ino != kInitialUserNamespace;
    }
    // Both are needed: a nested user namespace may still share the parent's network, and a
    // different network may still belong to the machine's first user namespace.
    return bed::InNestedUserNamespace() && NetworkNamespace() != parent_network;
}

// Writes the outcome of the test's run in a network namespace of its own where the test that
// started it reads it: "passed", "failed" or "skipped".
class OutcomeWriter : public ::testing::EmptyTestEventListener {
  public:
    explicit OutcomeWriter(std::string path) : path_(std::move(path)) {}
    // Written only when the test comes to its end. A process that dies earlier leaves no outcome,
    // which RunInOwnNetwork does not take for a pass.
    void OnTestEnd(const ::testing::TestInfo &info) override {
        const ::testing::TestResult &result = *info.result();
        bed::WriteText(path_, result.Skipped() ? "skipped" : result.Failed() ? "failed" : "passed");
    }

  private:
    std::string path_;
};

#ifdef BMS_UNSHARE_PATH
// What makes this machine's unshare start a program as user `inside` of a user namespace of its
// own, in the namespaces of `clone_flags` (none but CLONE_NEWNET) owned by it.
std::vector<std::string> UnshareWords(int clone_flags, uid_t inside) {
    // CLONE_NEWNET with user 0 gives "--user --map-root-user --net --" after the path; the
    // program's own words are appended by the caller.
    std::vector<std::string> words = {BMS_UNSHARE_PATH, "--user"};
    if (inside == 0) {
        words.push_back("--map-root-user");
    } else {
        words.push_back("--map-user=" + std::to_string(inside));
        words.push_back("--map-group=" + std::to_string(inside));
    }
    if ((clone_flags & CLONE_NEWNET) != 0) {
        words.push_back("--net");
    }
    // Ends unshare's options, so that a program's words such as --gtest_filter are not taken for
    // them.
    words.push_back("--");
    return words;
}
#endif

// Whether this machine's unshare makes a user and a network namespace here, found out once.
bool MachineUnshareWorks(std::string *why) {
#ifdef BMS_UNSHARE_PATH
    // The exit status of a trial run of "true", or -1 when it could not be started or waited for,
    // or was ended by a signal. Only the status is kept; `why` is filled anew on each call that
    // finds it not 0.
    static const int status = [] {
        std::vector<std::string> args = UnshareWords(CLONE_NEWNET, 0);
        args.push_back("true");
        const std::vector<char *> argv = bed::Pointers(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A refusal is an expected answer here, told through `why`, so unshare's own message is
        // kept out of the test's output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int wstatus = 0;
        return spawned != 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)
                   ? -1
                   : WEXITSTATUS(wstatus);
    }();
    if (status != 0) {
        *why = "this machine's unshare makes no user and network namespace here (" +
               std::string(BMS_UNSHARE_PATH) + " exits " + std::to_string(status) + ")";
    }
    return status == 0;
#else
    *why = "this machine has no unshare";
    return false;
#endif
}

}  // namespace

// Returns the pid, which the caller has to wait for, or 0 with the reason in `why`. `env` is the
// whole environment of the program, with nothing added from this process's.
pid_t StartAsUserOfItsOwn(int clone_flags, uid_t inside, const std::vector<std::string> &argv,
                          const std::vector<std::string> &env,
                          const std::vector<std::pair<int, int>> &fds, std::string *why) {
    if (!ProgramsRunThroughEmulator()) {
        bed::CloneStart start;
        start.argv = argv;
        start.env = env;
        start.fds = fds;
        const pid_t pid = bed::StartInUserNamespace(clone_flags, inside, start, why);
        return pid < 0 ? 0 : pid;
    }
    // The emulator's clone gives no user namespace; this machine's unshare, which it starts,
    // does.
    if (!MachineUnshareWorks(why)) {
        return 0;
    }
#ifdef BMS_UNSHARE_PATH
    // The words end up as unshare and its options, then the emulator and its options, then the
    // program. Without --fork unshare becomes the program it starts, so the pid below stays the
    // right one to wait for.
    std::vector<std::string> args = UnshareWords(clone_flags, inside);
    for (const std::string &word : EmulatorWords()) {
        args.push_back(word);
    }
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<std::string> environment = env;
    const std::vector<char *> arg_pointers = bed::Pointers(args);
    const std::vector<char *> env_pointers = bed::Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto &pair : fds) {
        // The copy has no close-on-exec flag, so it stays open in the program while an original
        // opened with O_CLOEXEC is closed. The pairs are applied in order: a `to` must not be the
        // `from` of a later pair.
        posix_spawn_file_actions_adddup2(&actions, pair.first, pair.second);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                    env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        *why = std::string("cannot start ") + BMS_UNSHARE_PATH + ": " + strerror(spawned);
        return 0;
    }
    return pid;
#else
    return 0;
#endif
}

// Empty when the link cannot be read. readlink writes no terminating NUL, hence the string made
// from the length.
std::string SelfPath() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

namespace {

// Starts `argv` (argv[0] built here) with the whole environment `env` in a network namespace
// of its own, where it is root, each descriptor `from` of `fds` its `to`: its pid, or 0 with
// the reason in `why`.
pid_t StartIsolated(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::vector<std::pair<int, int>> &fds, std::string *why) {
    return StartAsUserOfItsOwn(CLONE_NEWNET, 0, argv, env, fds, why);
}

}  // namespace

// Returns 0, or the errno of the open or write that was refused. The kernel answers the written
// word by sending a "change" event for the device.
int TriggerNullDeviceChange() {
    const int fd = open(kNullDeviceUevent, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // errno is taken before close, which may overwrite it.
    const int error = write(fd, "change", 6) == 6 ? 0 : errno;
    close(fd);
    return error;
}

// Reads and drops events until one has this header or the time is up. `overrun` may be null;
// otherwise it tells whether messages were lost during this call, even when the event was found. A
// timeout of 0 returns nullopt without looking at the socket.
std::optional<Uevent> AwaitUevent(int fd, const std::string &header, int timeout_ms,
                                  UeventReader reader, bool *overrun) {
    bool lost = false;
    if (overrun == nullptr) {
        overrun = &lost;
    }
    *overrun = false;
    const long long end = NowMs() + timeout_ms;
    // The time left is counted from a fixed end, so a stream of other events cannot prolong the
    // wait: with 5000 ms and an unrelated event after 1200, the next poll gets 3800.
    for (long long left = timeout_ms; left > 0; left = end - NowMs()) {
        pollfd watched = {fd, POLLIN, 0};
        // A signal that interrupts poll also leads here, and the wait goes on with what is left.
        if (poll(&watched, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::optional<Uevent> event = ReceiveOne(fd, reader, overrun);
        if (event && event->header == header) {
            return event;
        }
    }
    return std::nullopt;
}

// The caller closes the descriptor; -1 when it cannot be made. Only events sent after the bind
// arrive on it.
int OpenReferenceUeventSocket() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    // Group 1 is the one the kernel sends its device events to. nl_pid stays 0, so the kernel
    // picks the address and several such sockets can exist in one process.
    address.nl_groups = 1;
    const int on = 1;
    // Without SO_PASSCRED messages carry no sender credentials, and the kKernelOnly reader drops
    // them.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Called from a running test's body, since it asks gtest for the current test. Only kInside means
// that the body should go on; the other results are for the process that started the run, or for a
// marker that does not hold.
OwnNetwork RunInOwnNetwork(std::string *why) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const std::string parent_network = std::to_string(NetworkNamespace());
    // The marker looks like "4026532001:Suite.Name": the parent's network namespace, a colon, the
    // test. The name is compared so that a marker meant for one test does not let another one
    // through.
    if (const char *marker = getenv(kRunMarker)) {
        const std::string mark = marker;
        const size_t colon = mark.find(':');
        const char *outcome = getenv(kRunOutcome);
        // A marker that does not hold is a failure and not a reason to start again, which could go
        // on without end. The "0" put before the number makes an empty one read as 0, where stoull
        // would throw.
        if (colon == std::string::npos || mark.substr(colon + 1) != name || outcome == nullptr ||
            !NetworkOfItsOwn(std::stoull("0" + mark.substr(0, colon)))) {
            *why = std::string(kRunMarker) + "=" + mark +
                   " says this is a run in a network namespace of its own, which it is not";
            return OwnNetwork::kFailed;
        }
        ::testing::UnitTest::GetInstance()->listeners().Append(new OutcomeWriter(outcome));
        // gtest now owns the listener and calls it when this test ends, after the body has run.
        return OwnNetwork::kInside;
    }
    const TempDir dir;
    const std::string outcome = dir.Join("outcome");
    // These two go before the copied environment, as getenv returns the first entry of a name.
    std::vector<std::string> env = {std::string(kRunMarker) + "=" + parent_network + ":" + name,
                                    std::string(kRunOutcome) + "=" + outcome};
    for (char **entry = environ; *entry != nullptr; ++entry) {
        env.push_back(*entry);
    }
    // The full name selects this test alone. Disabled tests are allowed because this one may be
    // such a test, run on request.
    const std::vector<std::string> argv = {SelfPath(), "--gtest_filter=" + name,
                                           "--gtest_also_run_disabled_tests"};
    std::string refused;
    const pid_t pid = StartIsolated(argv, env, {}, &refused);
    if (pid == 0) {
        *why = "a network namespace of the test's own is needed, which only its events reach: " +
               refused;
        return OwnNetwork::kSkipped;
    }
    int wstatus = 0;
    // wstatus is the raw wait status, and so it appears in the message below: exit code 1 shows as
    // 256, death by signal 11 as 11, or 139 with a core dump.
    const bool ended = waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus);
    const std::string said = Exists(outcome) ? ReadFile(outcome) : "";
    // Exit status 0 is not enough: gtest also exits with 0 when the test was skipped or the filter
    // matched none.
    if (ended && WEXITSTATUS(wstatus) == 0 && said == "passed") {
        return OwnNetwork::kPassed;
    }
    if (ended && WEXITSTATUS(wstatus) == 0 && said == "skipped") {
        *why = "skipped in its network namespace of its own (the reason is above)";
        return OwnNetwork::kSkipped;
    }
    *why = "its run in a network namespace of its own " +
           (said == "failed"
                ? std::string("failed (above)")
                : "ended with status " + std::to_string(wstatus) + ", saying '" + said + "'");
    return OwnNetwork::kFailed;
}

// Tried once per process and remembered; an empty reason means it works. `why` is overwritten in
// both cases, so it is empty on success.
bool CanMakeOwnNetwork(std::string *why) {
    static const std::string refused = [] {
        std::string reason;
        if (ProgramsRunThroughEmulator()) {
            MachineUnshareWorks(&reason);
            return reason;
        }
        // Being started is only half of the answer: the program must also run to exit status 0
        // there.
        const pid_t pid = StartIsolated({"/bin/true"}, {}, {}, &reason);
        int wstatus = 0;
        if (pid != 0 && (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) ||
                         WEXITSTATUS(wstatus) != 0)) {
            reason = "a program started in one did not run: status " + std::to_string(wstatus);
        }
        return reason;
    }();
    *why = refused;
    return refused.empty();
}

// On failure the pid is 0, with the reason in `why`. The standard error file has a fixed name in
// `scratch_dir` and is truncated on each start, so collect one program's output before starting
// the next in the same directory.
StartedProgram StartProgramInOwnNetwork(const std::vector<std::string> &argv,
                                        const std::string &scratch_dir,
                                        const std::vector<std::string> &extra_env,
                                        const std::string &stdout_path, std::string *why) {
    StartedProgram started;
    started.out = stdout_path.empty() ? scratch_dir + "/.stdout" : stdout_path;
    started.err = scratch_dir + "/.stderr";
    const int out = open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // extra_env goes first, so getenv in the program finds its values before this process's.
    std::vector<std::string> env = extra_env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        env.push_back(*entry);
    }
    if (out >= 0 && err >= 0) {
        started.pid = StartIsolated(argv, env, {{out, STDOUT_FILENO}, {err, STDERR_FILENO}}, why);
    } else {
        *why = "cannot open " + started.out + " and " + started.err + ": " + strerror(errno);
    }
    // The started program has its own copies; these are closed whether or not it was started.
    for (const int fd : {out, err}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return started;
}

// Meant for when `seen` is false. A refused write explains that by itself; otherwise the event was
// made but did not arrive.
std::string MachineEvent::WhyNotSeen() const {
    return trigger_error != 0 ? std::string("the kernel refused the write to ") +
                                    kNullDeviceUevent + ": " + strerror(trigger_error)
                              : "the kernel delivers no device events to this network namespace";
}

// Both sockets must be bound before the call, or the event is gone by the time they are. With
// `seen` true and no `event`, the fault lies with `fd`, since the reference did get it.
MachineEvent AwaitMachineEvent(int fd, int reference, UeventReader reference_reader) {
    MachineEvent got;
    for (int attempt = 0; attempt < 2; ++attempt) {
        got.trigger_error = TriggerNullDeviceChange();
        if (got.trigger_error != 0) {
            break;
        }
        bool reference_overrun = false;
        bool overrun = false;
        got.seen =
            AwaitUevent(reference, kNullDeviceChange, 5000, reference_reader, &reference_overrun)
                .has_value();
        // `fd` is waited on only if the reference got the event, so a namespace without device
        // events costs 5 seconds and not 10.
        got.event = AwaitUevent(fd, kNullDeviceChange, got.seen ? 5000 : 0,
                                UeventReader::kKernelOnly, &overrun);
        // A second attempt is made only if a socket lost messages, as the event may have been
        // among them. Without a loss the first answer stands.
        if (got.event || !(reference_overrun || overrun)) {
            break;
        }
    }
    return got;
}

int InjectUevent(const std::string &payload) {
    const int fd = bed::OpenUeventInjector();
    if (fd < 0) {
        return errno;
    }
    const int error = bed::InjectUevent(fd, payload);
    close(fd);
    return error;
}

// What SO_RCVBUF reads back: Linux doubles the value set, after capping it at the limit unless
// forced. With a limit of 212992, a request for 1048576 gives 425984, or 2097152 when forced. An
// unknown limit (-1) caps nothing; `requested` must be below 2^30 for the doubling to fit an int.
int ExpectedReceiveBuffer(int requested, bool forced) {
    const int limit = ReceiveBufferLimit();
    const int asked = forced || limit < 0 ? requested : std::min(requested, limit);
    return 2 * asked;
}

// Asks the kernel by trying it on a throwaway socket, as the right depends on a capability and not
// simply on the user id. No socket counts as no right.
bool MayForceReceiveBuffer() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int size = 4096;
    const bool forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0;
    close(fd);
    return forced;
}

// -1 when the file is missing or holds no number; ExpectedReceiveBuffer then applies no limit.
int ReceiveBufferLimit() {
    std::ifstream in("/proc/sys/net/core/rmem_max");
    int limit = -1;
    return in >> limit ? limit : -1;
}

// For SOL_SOCKET options whose value is an int; -1 when it cannot be read.
int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof(value);
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

}  // namespace bms::test

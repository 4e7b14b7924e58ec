// Failures a real machine produces, reached for real: descriptors exhausted and no room for a
// thread (limits lowered in a forked child), a full device, a directory where a file was
// expected, an attribute that disappears between two calls or while it is being read, and a
// loop of symbolic links. Each call must give its documented result and exactly its lines;
// the calls run with debug, so the summaries show as well.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <plovex_host.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cutils/properties.h>
#include <cutils/properties_host.h>

#include <bms/bms.h>

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/results.h"

namespace bms::test {
namespace {

// One call and what it gave: "name: result | E tag: text | I tag: text", the lines' final
// newlines left out, so that a whole table compares as a list of strings.
std::string Row(const std::string &name, const std::string &result, const LogLines &lines) {
    // For the failed thread creation, the name "BmsThreadCreate", the result "-1" and one error
    // line give "BmsThreadCreate: -1 | E bms_thread: thread create fail". One final newline is
    // dropped from a line at most, and a priority other than error is shown as I.
    std::string row = name + ": " + result;
    for (const LogLine &line : lines) {
        std::string text = line.text;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        row += std::string(" | ") + (line.priority == ANDROID_LOG_ERROR ? "E " : "I ") + line.tag +
               ": " + text;
    }
    return row;
}

// A table of calls: each returns its result as text, and the lines it wrote are taken after.
struct Call {
    // Begins the call's row, so it is also what tells two uses of one function apart, as with
    // "BmsFileReadInt before" and "after".
    std::string name;
    // Runs later, inside RunAll, so whatever it captures by reference has to live until then.
    std::function<std::string()> run;
};

std::vector<std::string> RunAll(LogCapture &log, const std::vector<Call> &calls) {
    std::vector<std::string> rows;
    for (const Call &call : calls) {
        // Throws away what was logged earlier, by the set-up or between calls, so that the row
        // holds this call's lines alone.
        log.Take();
        // The result needs a statement of its own. Were run() called among the arguments of Row,
        // the compiler could evaluate log.Take() first, and the row would miss the lines of its
        // own call.
        const std::string result = call.run();
        rows.push_back(Row(call.name, result, log.Take()));
    }
    return rows;
}

class PlatformFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both variables are cleared so that a value inherited from the shell cannot redirect the
        // spool or the store. The table entries that need one set it themselves.
        spool_env_.Unset();
        store_env_.Unset();
        property_host_reset();
        WriteFile(file_, "42\n");
        WriteFile(records_, "voltage 4100\n");
        // Taken last, so that descriptors the set-up itself keeps open belong to the baseline.
        fds_before_ = OpenFds();
    }
    // Runs while the fixture's members still exist, so what they hold open counts on both sides.
    // The descriptors themselves are compared, not just how many there are. For a test that works
    // in a child, this covers the parent process.
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    // Has to stay ahead of the two paths below: members are initialised in declaration order, and
    // both paths are built from this directory.
    TempDir dir_;
    const std::string file_ = dir_.Join("attr");
    const std::string records_ = dir_.Join("records");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    ScopedEnv store_env_{PROPERTY_HOST_FILE_ENV};
    LogCapture log_;
    std::vector<int> fds_before_;
};

int FillOne(void *obj, void *, int) {
    // Turns the writer's true into the callback's 0 for success. The data pointer is ignored, so
    // callers may pass the address of anything.
    return BmsBigDataWriteInt(false, obj, "level", 80) ? 0 : 1;
}

// The calls that take a path, each on `path`, by name, with debug but where a line would show
// a descriptor's number. What a call opened it closes again.
using PathCall = std::function<std::string(const std::string &path)>;

const std::map<std::string, PathCall> &PathFunctions() {
    // Built on the first use and kept until the process ends, so the returned reference stays
    // valid.
    static const std::map<std::string, PathCall> functions = {
        {"BmsFileReadBuffer",
         [](const std::string &path) {
             char buf[8] = {};
             return R(BmsFileReadBuffer(path.c_str(), buf, 4));
         }},
        {"BmsFileWriteBuffer",
         [](const std::string &path) { return R(BmsFileWriteBuffer(path.c_str(), "7", 1)); }},
        {"BmsFileGetSize",
         [](const std::string &path) { return std::to_string(BmsFileGetSize(path.c_str())); }},
        {"BmsFileCheckExist",
         [](const std::string &path) { return R(BmsFileCheckExist(true, path.c_str())); }},
        {"BmsFileDelete",
         [](const std::string &path) {
             const bool deleted = BmsFileDelete(true, path.c_str());
             // Looks at the path after the attempt, so the row shows the effect apart from the
             // returned value. Exists must judge a link itself and not its target: the link loop
             // test expects true for links that resolve to nothing.
             return R(deleted) + " exists=" + R(Exists(path));
         }},
        {"BmsFileReadInt",
         [](const std::string &path) {
             // A start value that shows in the row whether the call wrote its output. A failed
             // BmsFileReadInt gives value=0, so it did write; a failed BmsFileReadTypeInt gives
             // value=7777, so it did not.
             int value = kUntouched;
             const bool ok = BmsFileReadInt(true, path.c_str(), &value);
             return R(ok) + " value=" + std::to_string(value);
         }},
        {"BmsFileWriteStr",
         [](const std::string &path) { return R(BmsFileWriteStr(true, path.c_str(), "text")); }},
        {"BmsFileReadTypeInt",
         [](const std::string &path) {
             int value = kUntouched;
             const bool ok = BmsFileReadTypeInt(true, path.c_str(), "voltage", &value);
             return R(ok) + " value=" + std::to_string(value);
         }},
        {"BmsFileOpenRoStream",
         [](const std::string &path) {
             FILE *stream = BmsFileOpenRoStream(true, path.c_str());
             // Without a stream there is nothing to read or close, so the row ends here. A stream
             // that opens but yields no line, as on a directory, gives "stream, line null"
             // instead.
             if (stream == nullptr) {
                 return std::string("null");
             }
             char buf[8] = {};
             const char *line = BmsFileReadStream(true, stream, buf, sizeof(buf));
             BmsFileCloseStream(true, stream);
             return std::string("stream, line ") + (line != nullptr ? line : "null");
         }},
        {"BmsIoctlOpen",
         [](const std::string &path) {
             int fd = kUntouched;
             const bool ok = BmsIoctlOpen(false, path.c_str(), &fd);
             BmsIoctlClose(false, fd);
             // A real descriptor's number depends on what else is open, so success prints a fixed
             // word. On failure the number tells the step: -1 when the open was tried and failed,
             // 7777 when the path was refused before that.
             return R(ok) + " fd=" + (ok ? "valid" : std::to_string(fd));
         }},
        {"BmsPollOpen",
         [](const std::string &path) {
             int fd = kUntouched;
             const bool ok = BmsPollOpen(false, path.c_str(), &fd);
             char buf[8] = {};
             // Reading is tried only on an opened descriptor. The open and the read are reported
             // separately because a directory passes the first and fails the second.
             const std::string read = ok ? R(BmsPollRead(false, fd, buf, 4)) : "";
             if (ok) {
                 BmsPollClose(false, fd);
             }
             return R(ok) + " fd=" + (ok ? "valid, read " + read : std::to_string(fd));
         }},
        // The telemetry spool and the property store, named by the environment.
        {"BmsBigDataSend",
         [](const std::string &path) {
             ScopedEnv spool(PLOVEX_SPOOL_ENV);
             spool.Set(path);
             void *obj = BmsBigDataCreate(false, 901001);
             // This one sends with debug and the report below goes without it, yet both are
             // expected to give the same single line: the failure is logged as an error either
             // way.
             const bool sent = BmsBigDataSend(true, obj);
             BmsBigDataDestroy(false, obj);
             return R(sent);
         }},
        {"BmsBigDataReport",
         [](const std::string &path) {
             ScopedEnv spool(PLOVEX_SPOOL_ENV);
             spool.Set(path);
             // A report with null data is refused, so a real address is passed even though FillOne
             // ignores it. Otherwise the entry would return false whatever the state of the spool.
             static int data = 0;
             return R(BmsBigDataReport(false, 901001, FillOne, &data, 0));
         }},
        {"BmsPropertySetValue",
         [](const std::string &path) {
             ScopedEnv store(PROPERTY_HOST_FILE_ENV);
             store.Set(path);
             const bool set = BmsPropertySetValue("some.name", "new");
             char value[PROPERTY_VALUE_MAX] = {};
             // Reads back with a different default, so the row shows whether the set took effect:
             // "new" if it was stored, "fallback" if not. This get succeeds even when the store
             // cannot be used.
             const bool got = BmsPropertyGetValue("some.name", value, sizeof(value), "fallback");
             return R(set) + ", then get " + R(got) + " " + value;
         }},
    };
    return functions;
}

std::vector<Call> PathCalls(const std::string &path, const std::vector<std::string> &names) {
    std::vector<Call> calls;
    for (const std::string &name : names) {
        // at() throws on a name that is not in the table, so a misspelt name fails the test
        // instead of quietly dropping a row.
        const PathCall &call = PathFunctions().at(name);
        // Function and path are both captured by copy, so the calls may outlive the strings passed
        // in. Rows come out in the order of `names`, and the expected lists depend on that order.
        calls.push_back({name, [call, path] { return call(path); }});
    }
    return calls;
}

// What the spool and the store give when they cannot be used at all.
std::vector<std::string> UnusableSpoolAndStore() {
    // The 92 in the property line is the size of the buffer passed to the get, not the length of
    // "fallback", which is 8.
    return {"BmsBigDataSend: false | E bms_bigdata: plovex send failed",
            "BmsBigDataReport: false | E bms_bigdata: plovex send failed",
            "BmsPropertySetValue: false, then get true fallback | I bms_property: get property "
            "some.name=fallback len=92"};
}
// Same order as the rows of UnusableSpoolAndStore, since the two lists are compared position by
// position.
const std::vector<std::string> kSpoolAndStore = {"BmsBigDataSend", "BmsBigDataReport",
                                                 "BmsPropertySetValue"};

std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string> &second) {
    // `first` is a copy owned by this function, so it can be extended and returned without
    // touching the caller's list.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// --- Descriptors exhausted ----------------------------------------------------------------------

TEST_F(PlatformFailureTest, NoDescriptorLeft_EveryOpenFailsWithItsLine) {
    const std::string store = dir_.Join("build.prop");
    const std::string spool = dir_.Join("spool");
    // Written before the child starts, because no file can be opened once the limit is down. The
    // spool is deliberately left uncreated.
    WriteFile(store, "some.name=value\n");
    // The lowered limit ends with the child, so the parent can still open files for the checks
    // that follow.
    const std::vector<std::string> rows = RowsFromChild([&] {
        // Every descriptor from 0 up is beyond the limit: no new one can be made.
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit is lowered; the hard one keeps the value just read. Descriptors that
        // are already open stay usable, since the limit applies to making new ones.
        limit.rlim_cur = 0;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            // A single row with the reason makes the comparison below fail with a readable
            // message, where going on would run the calls without the limit.
            return std::vector<std::string>{"setrlimit failed"};
        }
        std::vector<Call> calls =
            PathCalls(file_, {"BmsFileReadBuffer", "BmsFileWriteBuffer", "BmsFileReadInt",
                              "BmsFileReadTypeInt", "BmsFileOpenRoStream", "BmsIoctlOpen",
                              "BmsPollOpen", "BmsFileCheckExist"});
        calls.push_back({"BmsSocketOpen", [] {
                             int fd = kUntouched;
                             const bool ok = BmsSocketOpen(true, &fd);
                             return R(ok) + " fd=" + std::to_string(fd);
                         }});
        // What needs no descriptor goes on.
        calls.push_back({"BmsThreadCreate", [] {
                             pthread_t tid;
                             const int created =
                                 BmsThreadCreate(&tid, [](void *) -> void * { return nullptr; });
                             // tid is joined only if the thread was created, since otherwise it
                             // names no thread. Success gives "0 joined=0": the first zero from
                             // the create, the second from the join.
                             return std::to_string(created) +
                                    (created == 0 ? " joined=" + std::to_string(BmsThreadJoin(tid))
                                                  : "");
                         }});
        // Added after the thread row because the expected list ends with the spool and store rows.
        // Moving out of the loop variable is fine here: it refers to an element of a temporary
        // list that nothing else uses.
        for (Call &call : PathCalls(spool, {"BmsBigDataSend", "BmsBigDataReport"})) {
            calls.push_back(std::move(call));
        }
        // The store cannot be opened: it reads as unset, and a set is refused without a line.
        for (Call &call : PathCalls(store, {"BmsPropertySetValue"})) {
            calls.push_back(std::move(call));
        }
        return RunAll(log_, calls);
    });
    // Shared by the calls on file_ that have to open it. BmsFileCheckExist asks about the path
    // without opening it, so it still succeeds under the limit.
    const std::string open_failed = ": file " + file_ + " open failed";
    EXPECT_EQ(rows,
              Join(
                  {
                      "BmsFileReadBuffer: false | E bms_file" + open_failed,
                      "BmsFileWriteBuffer: false | E bms_file" + open_failed,
                      "BmsFileReadInt: false value=0 | E bms_file" + open_failed +
                          " | I bms_file: read int 0 from file " + file_ + ", ret=0",
                      "BmsFileReadTypeInt: false value=7777 | E bms_file" + open_failed,
                      "BmsFileOpenRoStream: null | E bms_file" + open_failed,
                      "BmsIoctlOpen: false fd=-1 | E bms_ioctl" + open_failed,
                      "BmsPollOpen: false fd=-1 | E bms_poll" + open_failed,
                      "BmsFileCheckExist: true | I bms_file: check file " + file_ + " exist, ret=1",
                      "BmsSocketOpen: false fd=-1 | E bms_socket: socket open failed",
                      "BmsThreadCreate: 0 joined=0",
                  },
                  UnusableSpoolAndStore()));
    // Checked in the parent, where opening works again: the refused set must have left the old
    // value and not an emptied or half-written store.
    EXPECT_EQ(ReadFile(store), "some.name=value\n");
}

// --- No room for a thread -----------------------------------------------------------------------

// The address space the process has mapped, in bytes (VmSize).
size_t MappedBytes() {
    std::istringstream status(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 7, "VmSize:") == 0) {
            // The figure is in kB, hence the factor. For "VmSize:    5000 kB" the number starts
            // after the 7 characters of the label, strtoull skips the blanks and stops at " kB",
            // and the result is 5120000.
            return static_cast<size_t>(strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
        }
    }
    // Zero stands for "not found". The caller has to test for it, because a limit built on zero
    // would leave only 1 MiB for the whole process.
    return 0;
}

TEST_F(PlatformFailureTest, NoAddressSpaceForAThread_CreateFailsWithItsLine) {
#ifdef BMS_TEST_UNDER_EMULATOR
    GTEST_SKIP() << "qemu-user maps the guest's memory inside a reservation of its own, so "
                    "RLIMIT_AS does not bind a guest thread's stack";
#endif
    const std::vector<std::string> rows = RowsFromChild([&] {
        // Room for small allocations, none for a thread's stack.
        const size_t mapped = MappedBytes();
        // 1 << 20 is 1 MiB of headroom: with 100 MiB mapped the limit becomes 101 MiB. Strings and
        // log lines fit in that, while a default thread stack, usually several MiB, does not.
        const rlimit limit = {mapped + (1 << 20), mapped + (1 << 20)};
        if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            return std::vector<std::string>{"setrlimit failed"};
        }
        return RunAll(log_, {{"BmsThreadCreate", [] {
                                  pthread_t tid;
                                  const int created = BmsThreadCreate(
                                      &tid, [](void *) -> void * { return nullptr; });
                                  // Not expected, but a thread that did start is joined, so that
                                  // it is over before the child reports. The row then reads "0"
                                  // and the comparison fails.
                                  if (created == 0) {
                                      BmsThreadJoin(tid);
                                  }
                                  return std::to_string(created);
                              }}});
    });
    EXPECT_EQ(rows,
              std::vector<std::string>{"BmsThreadCreate: -1 | E bms_thread: thread create fail"});
}

// --- A full device ------------------------------------------------------------------------------

TEST_F(PlatformFailureTest, FullDevice_EveryWriteFailsWithItsLine) {
    const std::string full = "/dev/full";
    struct stat status;
    // It has to be the character device: an ordinary file of that name would accept the writes,
    // and the expected failures would not come.
    if (stat(full.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    std::vector<Call> calls =
        PathCalls(full, {"BmsFileWriteBuffer", "BmsFileWriteStr", "BmsFileReadInt", "BmsIoctlOpen",
                         "BmsBigDataSend", "BmsBigDataReport"});
    // This call and the next two capture `full` by reference, which is sound because RunAll runs
    // them before the test returns. Their arguments, such as -7 or "word" and 5, come back in the
    // summary lines below.
    calls.push_back(
        {"BmsFileWriteInt", [&] { return R(BmsFileWriteInt(true, full.c_str(), -7)); }});
    calls.push_back({"BmsFileWriteStrInt",
                     [&] { return R(BmsFileWriteStrInt(true, full.c_str(), "word", 5)); }});
    calls.push_back({"BmsFileWriteStrStr",
                     [&] { return R(BmsFileWriteStrStr(true, full.c_str(), "a", "b")); }});
    const std::string write_failed = ": file /dev/full write failed";
    // Opening the device succeeds and the write fails, hence "write failed" and not "open failed".
    // The zero bytes read from it make an empty string, which BmsFileReadInt takes as 0 and
    // reports as a success.
    EXPECT_EQ(RunAll(log_, calls),
              (std::vector<std::string>{
                  "BmsFileWriteBuffer: false | E bms_file" + write_failed,
                  "BmsFileWriteStr: false | E bms_file" + write_failed +
                      " | I bms_file: write str text to file /dev/full, ret=0",
                  // Reading it gives zeros; opening it works.
                  "BmsFileReadInt: true value=0 | I bms_file: read int 0 from file /dev/full, "
                  "ret=1",
                  "BmsIoctlOpen: true fd=valid",
                  "BmsBigDataSend: false | E bms_bigdata: plovex send failed",
                  "BmsBigDataReport: false | E bms_bigdata: plovex send failed",
                  "BmsFileWriteInt: false | E bms_file" + write_failed +
                      " | I bms_file: write int -7 to file /dev/full, ret=0",
                  "BmsFileWriteStrInt: false | E bms_file" + write_failed +
                      " | I bms_file: write strint word 5 to file /dev/full, ret=0",
                  "BmsFileWriteStrStr: false | E bms_file" + write_failed +
                      " | I bms_file: write strstr a b to file /dev/full, ret=0",
              }));
}

// --- A directory where a file was expected ------------------------------------------------------

TEST_F(PlatformFailureTest, DirectoryForAFile_EachCallFailsAtItsStepOrActsOnTheDirectory) {
    const std::string dir = dir_.Join("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    struct stat status;
    // A directory's size depends on the file system, so the number expected from BmsFileGetSize is
    // taken from stat and not written down.
    ASSERT_EQ(stat(dir.c_str(), &status), 0);
    // Linux lets a directory be opened read-only and refuses the read with EISDIR, while an open
    // for writing is refused at once. So the readers end with this message and the writers with
    // the next one.
    const std::string read_failed = ": file " + dir + " read failed";
    const std::string open_failed = ": file " + dir + " open failed";
    EXPECT_EQ(RunAll(log_, PathCalls(dir, Join({"BmsFileReadBuffer", "BmsFileReadInt",
                                                "BmsFileReadTypeInt", "BmsPollOpen",
                                                "BmsFileOpenRoStream", "BmsFileWriteBuffer",
                                                "BmsFileWriteStr", "BmsIoctlOpen", "BmsFileGetSize",
                                                "BmsFileCheckExist", "BmsFileDelete"},
                                               kSpoolAndStore))),
              Join(
                  {
                      // Opened for reading, then the read fails.
                      "BmsFileReadBuffer: false | E bms_file" + read_failed,
                      "BmsFileReadInt: false value=0 | E bms_file" + read_failed +
                          " | I bms_file: read int 0 from file " + dir + ", ret=0",
                      "BmsFileReadTypeInt: false value=7777 | E bms_file" + read_failed,
                      "BmsPollOpen: true fd=valid, read false | E bms_poll: file read failed",
                      "BmsFileOpenRoStream: stream, line null",
                      // Not opened for writing at all.
                      "BmsFileWriteBuffer: false | E bms_file" + open_failed,
                      "BmsFileWriteStr: false | E bms_file" + open_failed +
                          " | I bms_file: write str text to file " + dir + ", ret=0",
                      "BmsIoctlOpen: false fd=-1 | E bms_ioctl" + open_failed,
                      // It exists and has a size, but is not unlinked.
                      "BmsFileGetSize: " + std::to_string(status.st_size),
                      "BmsFileCheckExist: true | I bms_file: check file " + dir + " exist, ret=1",
                      "BmsFileDelete: false exists=true | E bms_file: file " + dir +
                          " unlink failed | I bms_file: delete file " + dir + ", ret=0",
                  },
                  // A spool or a store that is a directory cannot be written or read.
                  UnusableSpoolAndStore()));
}

// --- An attribute that disappears ---------------------------------------------------------------

TEST_F(PlatformFailureTest, AttributeGoneBetweenTwoCalls_TheSecondFindsNoFile) {
    // Opened before the removal so that two calls below can read through them afterwards. Both
    // must be closed at the end, or TearDown finds extra descriptors.
    int fd = -1;
    ASSERT_TRUE(BmsPollOpen(false, file_.c_str(), &fd));
    FILE *stream = BmsFileOpenRoStream(false, file_.c_str());
    ASSERT_NE(stream, nullptr);
    std::vector<Call> calls = {
        {"BmsFileReadInt before",
         [&] {
             int value = kUntouched;
             const bool ok = BmsFileReadInt(true, file_.c_str(), &value);
             return R(ok) + " value=" + std::to_string(value);
         }},
        {"remove", [&] { return R(unlink(file_.c_str()) == 0); }},
        {"BmsFileReadInt after",
         [&] {
             int value = kUntouched;
             const bool ok = BmsFileReadInt(true, file_.c_str(), &value);
             return R(ok) + " value=" + std::to_string(value);
         }},
        {"BmsFileCheckExist", [&] { return R(BmsFileCheckExist(true, file_.c_str())); }},
        {"BmsIoctlOpen",
         [&] {
             int opened = kUntouched;
             const bool ok = BmsIoctlOpen(true, file_.c_str(), &opened);
             // The number can be printed as it is because the open is expected to fail. 7777 shows
             // that the missing path was refused before any open was tried; a failed open would
             // have left -1.
             return R(ok) + " fd=" + std::to_string(opened);
         }},
        // What was opened before keeps the file it opened.
        {"BmsPollRead",
         [&] {
             char buf[8] = {};
             const bool ok = BmsPollRead(false, fd, buf, 4);
             return R(ok) + " " + buf;
         }},
        {"BmsFileReadStream",
         [&] {
             char buf[8] = {};
             const char *line = BmsFileReadStream(false, stream, buf, sizeof(buf));
             // A null line is turned into text first, since a std::string must not be built from a
             // null pointer.
             return std::string(line != nullptr ? line : "null");
         }},
    };
    const std::vector<std::string> expected = {
        "BmsFileReadInt before: true value=42 | I bms_file: read int 42 from file " + file_ +
            ", ret=1",
        "remove: true",
        "BmsFileReadInt after: false value=0 | E bms_file: file " + file_ +
            " is invalid | I bms_file: read int 0 from file " + file_ + ", ret=0",
        "BmsFileCheckExist: false | E bms_file: file " + file_ +
            " is invalid | I bms_file: check file " + file_ + " exist, ret=0",
        "BmsIoctlOpen: false fd=7777 | E bms_ioctl: file " + file_ + " is invalid",
        "BmsPollRead: true 42\n",
        "BmsFileReadStream: 42\n",
    };
    // An EXPECT and not an ASSERT: a mismatch must not return early and skip the two closes below.
    EXPECT_EQ(RunAll(log_, calls), expected);
    BmsPollClose(false, fd);
    BmsFileCloseStream(false, stream);
}

// Removed and put back while it is being read: the path may vanish before it is resolved or
// between its resolution and the open, and every read still ends in one of the documented ways.
TEST_F(PlatformFailureTest, AttributeComingAndGoing_EveryReadEndsInADocumentedWay) {
    const std::string away = dir_.Join("away");
    std::atomic<bool> done{false};
    std::thread mover([&] {
        while (!done.load()) {
            // rename moves the name in one step, so a reader finds either the complete file or
            // none, never part of its contents. Each round ends with the file back in its place,
            // also the last one before the thread stops.
            rename(file_.c_str(), away.c_str());
            rename(away.c_str(), file_.c_str());
        }
    });
    constexpr int kReads = 3000;
    int read = 0;
    int invalid = 0;
    int open_failed = 0;
    std::vector<std::string> other;
    const LogLines invalid_line = {Error("bms_file", "file " + file_ + " is invalid\n")};
    const LogLines open_line = {Error("bms_file", "file " + file_ + " open failed\n")};
    for (int i = 0; i < kReads; ++i) {
        char buf[8] = {};
        // Asks for 7 of the 8 zeroed bytes, so the text stays terminated for the comparison below.
        const bool ok = BmsFileReadBuffer(file_.c_str(), buf, 7);
        // Taken after each read, so the lines belong to that read alone. The moving thread calls
        // nothing but rename and logs nothing.
        const LogLines lines = log_.Take();
        // Result, lines and contents must all agree. A success with a line, or a failure with
        // none, matches no branch here and ends up in `other`.
        if (ok && lines.empty() && std::string(buf) == "42\n") {
            ++read;
        } else if (!ok && lines == invalid_line) {
            ++invalid;
        } else if (!ok && lines == open_line) {
            ++open_failed;
        } else if (other.size() < 5) {
            // Keeps the first five surprises for the message. Later ones are not stored, but they
            // still leave the total short of kReads.
            other.push_back(R(ok) + " \"" + buf + "\" " + ::testing::PrintToString(lines));
        }
    }
    // The thread must be stopped and joined on every way out, because destroying a joinable
    // std::thread ends the process. That is why no ASSERT stands between its start and this point.
    done.store(true);
    mover.join();
    EXPECT_EQ(other, std::vector<std::string>{});
    EXPECT_EQ(read + invalid + open_failed, kReads);
    // The split depends on timing, and a run may well miss one of the cases, so the three counts
    // are printed and only their sum is checked.
    std::cout << "reads: " << read << " whole, " << invalid << " unresolved, " << open_failed
              << " gone between resolution and open\n";
}

// --- A loop of symbolic links -------------------------------------------------------------------

TEST_F(PlatformFailureTest, SymbolicLinkLoop_EveryPathIsInvalidUnderItsFamilysTag) {
    const std::string a = dir_.Join("loop_a");
    const std::string b = dir_.Join("loop_b");
    const std::string self = dir_.Join("self");
    // Two links point at each other and a third at itself, so resolving any of them ends in ELOOP.
    // symlink does not need its target to exist, which is what allows a to be made before b.
    ASSERT_EQ(symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(symlink(self.c_str(), self.c_str()), 0);
    // The third path has the loop in its directory part. No entry can be found there, so it is the
    // one path for which Exists gives false after the delete.
    for (const std::string &loop : {a, self, a + "/below"}) {
        SCOPED_TRACE(loop);
        // Resolution fails before any open, so the message is "is invalid" and the descriptors
        // keep 7777. BmsFileReadInt still sets its value to 0, as it does on its other failures.
        const std::string invalid = ": file " + loop + " is invalid";
        EXPECT_EQ(
            RunAll(log_,
                   PathCalls(loop, Join({"BmsFileReadBuffer", "BmsFileWriteBuffer",
                                         "BmsFileGetSize", "BmsFileCheckExist", "BmsFileDelete",
                                         "BmsFileReadInt", "BmsFileWriteStr", "BmsFileReadTypeInt",
                                         "BmsFileOpenRoStream", "BmsIoctlOpen", "BmsPollOpen"},
                                        kSpoolAndStore))),
            Join(
                {
                    "BmsFileReadBuffer: false | E bms_file" + invalid,
                    "BmsFileWriteBuffer: false | E bms_file" + invalid,
                    "BmsFileGetSize: 0 | E bms_file" + invalid,
                    "BmsFileCheckExist: false | E bms_file" + invalid +
                        " | I bms_file: check file " + loop + " exist, ret=0",
                    "BmsFileDelete: false exists=" + R(loop != a + "/below") + " | E bms_file" +
                        invalid + " | I bms_file: delete file " + loop + ", ret=0",
                    "BmsFileReadInt: false value=0 | E bms_file" + invalid +
                        " | I bms_file: read int 0 from file " + loop + ", ret=0",
                    "BmsFileWriteStr: false | E bms_file" + invalid +
                        " | I bms_file: write str text to file " + loop + ", ret=0",
                    "BmsFileReadTypeInt: false value=7777 | E bms_file" + invalid,
                    "BmsFileOpenRoStream: null | E bms_file" + invalid,
                    "BmsIoctlOpen: false fd=7777 | E bms_ioctl" + invalid,
                    "BmsPollOpen: false fd=7777 | E bms_poll" + invalid,
                },
                UnusableSpoolAndStore()));
    }
    // The links are still there: nothing followed them to remove anything.
    EXPECT_TRUE(Exists(a) && Exists(b) && Exists(self));
}

}  // namespace
}  // namespace bms::test

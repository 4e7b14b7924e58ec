// Failures a real machine produces, reached for real: descriptors exhausted and no room for a
// thread (limits lowered in a forked child), a full device, a directory where a file was
// expected, an attribute that disappears between two calls or while it is being read, and a
// loop of symbolic links. Each call must give its documented result and exactly its lines;
// the calls run with debug, so the summaries show as well.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <plovex.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

// Put into an output argument before a call, so that the row shows whether the call wrote to it.
// The tables below expect three endings: value=0 from a failed integer read, fd=-1 from a failed
// open, and fd=7777 where the path was refused before any open.
constexpr int kUntouched = 7777;

// One call and what it gave: "name: result | E tag: text | I tag: text", the lines' final
// newlines left out, so that a whole table compares as a list of strings.
std::string Row(const std::string &name, const std::string &result, const LogLines &lines) {
    std::string row = name + ": " + result;
    for (const LogLine &line : lines) {
        std::string text = line.text;
        // One newline is dropped at most, so a text ending in two would still show one. Newlines
        // inside `result` are left alone, which is why some expected rows end in "42\n".
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        // Only ERROR is told apart: a line of any other priority shows as I.
        row += std::string(" | ") + (line.priority == ANDROID_LOG_ERROR ? "E " : "I ") + line.tag +
               ": " + text;
    }
    return row;
}

std::string R(bool result) {
    return result ? "true" : "false";
}

// A table of calls: each returns its result as text, and the lines it wrote are taken after.
struct Call {
    std::string name;
    std::function<std::string()> run;
};

// Runs the calls strictly in table order, which some tables rely on: one of them removes a file
// half-way. The functions mostly capture the test's locals by reference, so those must still be
// alive when this runs.
std::vector<std::string> RunAll(LogCapture &log, const std::vector<Call> &calls) {
    std::vector<std::string> rows;
    for (const Call &call : calls) {
        // Drops the lines left by earlier work, such as the test's own set-up, so that a row
        // carries just what its own call wrote.
        log.Take();
        const std::string result = call.run();
        rows.push_back(Row(call.name, result, log.Take()));
    }
    return rows;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Undoes the joining done in the child of InChild: "a\nb\n" gives two rows, and the final
    // newline adds no empty third. A row with a newline inside it would come back as two.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs `body` in a forked child, where limits can be lowered for good, and returns the rows it
// produced; a child that does not end normally adds a row that says so.
std::vector<std::string> InChild(const std::function<std::vector<std::string>()> &body) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return {"pipe failed"};
    }
    // The child works on a copy of the test's memory, so what `body` does to variables, limits or
    // the environment stays there. The rows reach the parent through the pipe, while changes to
    // files are seen by both.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        std::string out;
        for (const std::string &row : body()) {
            out += row + "\n";
        }
        size_t written = 0;
        // A pipe may take fewer bytes than offered, so the rest is offered again from where the
        // last write stopped. A write that fails ends the child with 2, which the parent turns
        // into an extra row.
        while (written < out.size()) {
            const ssize_t n = write(pipe_fds[1], out.data() + written, out.size() - written);
            if (n <= 0) {
                _exit(2);
            }
            written += static_cast<size_t>(n);
        }
        // _exit runs no destructors and no exit handlers, so the child does not tear down the
        // fixture or carry on with the test program. That remains the parent's work.
        _exit(0);
    }
    // The parent must give up its own write end first, or the read loop would never see the end of
    // the pipe. The reading comes before waitpid because a child with more output than the pipe
    // holds would otherwise block in write while the parent waited for it.
    close(pipe_fds[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], chunk, sizeof(chunk))) > 0) {
        out.append(chunk, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    std::vector<std::string> rows = Lines(out);
    // The order matters: after a failed fork there is no child to wait for, and `status` means
    // something only once waitpid has filled it. The row shows the raw wait status, so on Linux a
    // child that exits with 2 is reported as 512.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        rows.push_back("the child did not end normally: status " + std::to_string(status));
    }
    return rows;
}

// Gives each test two small files to work on, an environment with neither spool nor property store
// set, and a capture of the log. It also compares the open descriptors before and after the test
// body, so a call that leaks one on a failure path fails the test even when its result and lines
// are right.
class PlatformFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        spool_env_.Unset();
        store_env_.Unset();
        property_host_reset();
        WriteFile(file_, "42\n");
        WriteFile(records_, "voltage 4100\n");
        // Taken last, so that whatever the members and the set-up hold open counts as already
        // there and is not reported as a leak.
        fds_before_ = OpenFds();
    }
    // Runs after the test body's locals are gone but before the fixture's members are destroyed. A
    // body that opens a descriptor or stream must therefore close it itself before it returns.
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    // Declared first because the two paths after it are built from it, and members are initialised
    // in the order they are declared.
    TempDir dir_;
    const std::string file_ = dir_.Join("attr");
    const std::string records_ = dir_.Join("records");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    ScopedEnv store_env_{PROPERTY_HOST_FILE_ENV};
    LogCapture log_;
    std::vector<int> fds_before_;
};

int FillOne(void *obj, void *, int) {
    // The callback's convention is the reverse of the bool: 0 when the value was written, 1 when
    // it was not.
    return BmsBigDataWriteInt(false, obj, "level", 80) ? 0 : 1;
}

// A send and a report of one event: both fail alike when the spool cannot be written.
std::vector<Call> TelemetryCalls() {
    // Static because its address is used after this function has returned, when the table is run.
    // It also lets the lambda name it without a capture.
    static int data = 0;
    return {
        {"BmsBigDataSend",
         [] {
             // The object is destroyed whether or not the send worked, as a failed send leaves it
             // with the caller. The send runs with debug on, yet the expected row has the error
             // line alone.
             void *obj = BmsBigDataCreate(false, 901001);
             const bool sent = BmsBigDataSend(true, obj);
             BmsBigDataDestroy(false, obj);
             return R(sent);
         }},
        {"BmsBigDataReport", [] { return R(BmsBigDataReport(false, 901001, FillOne, &data, 0)); }},
    };
}
// In the order of TelemetryCalls, so a test that appends those calls to its table appends these
// rows at the same place in its expected list.
const std::vector<std::string> kTelemetryFailed = {
    "BmsBigDataSend: false | E bms_bigdata: plovex send failed",
    "BmsBigDataReport: false | E bms_bigdata: plovex send failed",
};

// --- Descriptors exhausted ----------------------------------------------------------------------

TEST_F(PlatformFailureTest, NoDescriptorLeft_EveryOpenFailsWithItsLine) {
    const std::string store = dir_.Join("build.prop");
    // Written before the limit is lowered, because the child could not open a file to write it
    // afterwards. The parent reads it again at the end to show that the refused set changed
    // nothing.
    WriteFile(store, "some.name=value\n");
    const std::vector<std::string> rows = InChild([&] {
        // Every descriptor from 0 up is beyond the limit: no new one can be made.
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // Lowering the soft limit leaves descriptors that are already open usable, so the child
        // can still send its rows through the pipe. Only making a new descriptor fails, since even
        // number 0 is outside the limit.
        limit.rlim_cur = 0;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return std::vector<std::string>{"setrlimit failed"};
        }
        std::vector<Call> calls = {
            {"BmsFileReadBuffer",
             [&] {
                 char buf[8] = {};
                 return R(BmsFileReadBuffer(file_.c_str(), buf, 4));
             }},
            {"BmsFileWriteBuffer", [&] { return R(BmsFileWriteBuffer(file_.c_str(), "7", 1)); }},
            {"BmsFileReadInt",
             [&] {
                 // The failed read is expected to overwrite this with 0, and the summary line then
                 // reports the same 0 with ret=0.
                 int value = kUntouched;
                 const bool ok = BmsFileReadInt(true, file_.c_str(), &value);
                 return R(ok) + " value=" + std::to_string(value);
             }},
            {"BmsFileReadTypeInt",
             [&] {
                 int value = kUntouched;
                 return R(BmsFileReadTypeInt(true, records_.c_str(), "voltage", &value));
             }},
            {"BmsFileOpenRoStream",
             [&] {
                 FILE *stream = BmsFileOpenRoStream(true, file_.c_str());
                 // Called with null here, as the open has failed. The expected row has no second
                 // line, so closing a null stream must stay silent even with debug on.
                 BmsFileCloseStream(true, stream);
                 return std::string(stream != nullptr ? "stream" : "null");
             }},
            {"BmsIoctlOpen",
             [&] {
                 // Here the path itself resolves and the open fails after that, so the expected
                 // value is -1. Where the path is refused first, the variable keeps its 7777.
                 int fd = kUntouched;
                 const bool ok = BmsIoctlOpen(true, file_.c_str(), &fd);
                 return R(ok) + " fd=" + std::to_string(fd);
             }},
            {"BmsPollOpen",
             [&] {
                 int fd = kUntouched;
                 const bool ok = BmsPollOpen(true, file_.c_str(), &fd);
                 return R(ok) + " fd=" + std::to_string(fd);
             }},
            {"BmsSocketOpen",
             [&] {
                 int fd = kUntouched;
                 const bool ok = BmsSocketOpen(true, &fd);
                 return R(ok) + " fd=" + std::to_string(fd);
             }},
            // What needs no descriptor goes on.
            {"BmsFileCheckExist", [&] { return R(BmsFileCheckExist(false, file_.c_str())); }},
            {"BmsThreadCreate",
             [] {
                 pthread_t tid;
                 const int created =
                     BmsThreadCreate(&tid, [](void *) -> void * { return nullptr; });
                 // `tid` holds a thread only when creation gave 0, so the join depends on it. The
                 // expected row is "0 joined=0".
                 return std::to_string(created) +
                        (created == 0 ? " joined=" + std::to_string(BmsThreadJoin(tid)) : "");
             }},
        };
        // Set with plain setenv and not undone, since the environment belongs to the child. RunAll
        // starts later, so both variables are in force for the whole table and not just for the
        // calls added after them.
        setenv(PROPERTY_HOST_FILE_ENV, store.c_str(), 1);
        // The store cannot be opened: it reads as unset, and a set is refused without a line.
        calls.push_back(
            {"BmsPropertyGetValue", [] {
                 // The buffer is PROPERTY_VALUE_MAX bytes long, and its size is the len=92 in the
                 // expected line. The get succeeds with the fallback because an unreadable store
                 // counts as one without the property.
                 char value[PROPERTY_VALUE_MAX] = {};
                 return R(BmsPropertyGetValue("some.name", value, sizeof(value), "fallback")) +
                        " value=" + value;
             }});
        calls.push_back(
            {"BmsPropertySetValue", [] { return R(BmsPropertySetValue("some.name", "new")); }});
        setenv(PLOVEX_SPOOL_ENV, dir_.Join("spool").c_str(), 1);
        for (const Call &call : TelemetryCalls()) {
            calls.push_back(call);
        }
        return RunAll(log_, calls);
    });
    std::vector<std::string> expected = {
        "BmsFileReadBuffer: false | E bms_file: file " + file_ + " open failed",
        "BmsFileWriteBuffer: false | E bms_file: file " + file_ + " open failed",
        "BmsFileReadInt: false value=0 | E bms_file: file " + file_ +
            " open failed | I bms_file: read int 0 from file " + file_ + ", ret=0",
        "BmsFileReadTypeInt: false | E bms_file: file " + records_ + " open failed",
        "BmsFileOpenRoStream: null | E bms_file: file " + file_ + " open failed",
        "BmsIoctlOpen: false fd=-1 | E bms_ioctl: file " + file_ + " open failed",
        "BmsPollOpen: false fd=-1 | E bms_poll: file " + file_ + " open failed",
        "BmsSocketOpen: false fd=-1 | E bms_socket: socket open failed",
        "BmsFileCheckExist: true",
        "BmsThreadCreate: 0 joined=0",
        "BmsPropertyGetValue: true value=fallback | I bms_property: get property "
        "some.name=fallback len=92",
        "BmsPropertySetValue: false",
    };
    expected.insert(expected.end(), kTelemetryFailed.begin(), kTelemetryFailed.end());
    EXPECT_EQ(rows, expected);
    // Checked in the parent, where the lowered limit does not apply and the file can be opened.
    EXPECT_EQ(ReadFile(store), "some.name=value\n");
}

// --- No room for a thread -----------------------------------------------------------------------

// The address space the process has mapped, in bytes (VmSize).
size_t MappedBytes() {
    // Finds a line such as "VmSize:   12345 kB". The seven characters of the label are skipped,
    // strtoull passes over the blanks and stops at the unit, and 12345 kB becomes 12641280 bytes.
    // A status without the line gives 0, which the caller treats as a failure to set the limit.
    std::istringstream status(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 7, "VmSize:") == 0) {
            return static_cast<size_t>(strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
        }
    }
    return 0;
}

TEST_F(PlatformFailureTest, NoAddressSpaceForAThread_CreateFailsWithItsLine) {
#ifdef BMS_TEST_UNDER_EMULATOR
    GTEST_SKIP() << "qemu-user maps the guest's memory inside a reservation of its own, so "
                    "RLIMIT_AS does not bind a guest thread's stack";
#endif
    const std::vector<std::string> rows = InChild([&] {
        // Room for small allocations, none for a thread's stack.
        const size_t mapped = MappedBytes();
        // One MiB above what is mapped already. The rows, strings and log lines fit in that, but a
        // thread's default stack, commonly 8 MiB on Linux, does not. The figure is measured in the
        // child because it depends on what this process has mapped.
        const rlimit limit = {mapped + (1 << 20), mapped + (1 << 20)};
        if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            return std::vector<std::string>{"setrlimit failed"};
        }
        return RunAll(log_, {{"BmsThreadCreate", [] {
                                  pthread_t tid;
                                  const int created = BmsThreadCreate(
                                      &tid, [](void *) -> void * { return nullptr; });
                                  // Should the creation succeed after all, the thread is still
                                  // joined and the row reads "0", so the test fails on the
                                  // comparison and not on a thread left running.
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
    // The type is checked as well as the name: an ordinary file called /dev/full would take the
    // writes and the expected failures would not come.
    if (stat(full.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    // The telemetry calls at the end of the table write to the spool, so this makes them meet the
    // full device too.
    spool_env_.Set(full);
    std::vector<Call> calls = {
        {"BmsFileWriteBuffer", [&] { return R(BmsFileWriteBuffer(full.c_str(), "7", 1)); }},
        {"BmsFileWriteStr", [&] { return R(BmsFileWriteStr(true, full.c_str(), "text")); }},
        {"BmsFileWriteInt", [&] { return R(BmsFileWriteInt(true, full.c_str(), -7)); }},
        {"BmsFileWriteStrInt",
         [&] { return R(BmsFileWriteStrInt(true, full.c_str(), "word", 5)); }},
        {"BmsFileWriteStrStr", [&] { return R(BmsFileWriteStrStr(true, full.c_str(), "a", "b")); }},
        // Reading it gives zeros; opening it works.
        {"BmsFileReadBuffer",
         [&] {
             // The '#' marks tell bytes that were read from bytes that were not touched. Three
             // zeros have to arrive and the fourth mark has to remain, which shows that no more
             // than the 3 bytes asked for were stored.
             char buf[4] = {'#', '#', '#', '#'};
             const bool ok = BmsFileReadBuffer(full.c_str(), buf, 3);
             return R(ok) +
                    " zeros=" + R(buf[0] == 0 && buf[1] == 0 && buf[2] == 0 && buf[3] == '#');
         }},
        {"BmsIoctlOpen",
         [&] {
             int fd = -1;
             const bool ok = BmsIoctlOpen(false, full.c_str(), &fd);
             // The open works on this device, so the descriptor has to be closed here or TearDown
             // would report it.
             BmsIoctlClose(false, fd);
             return R(ok);
         }},
    };
    for (const Call &call : TelemetryCalls()) {
        calls.push_back(call);
    }
    // The plain buffer write takes no debug argument and gives the error line alone. The others
    // add their summary after it, where ret=0 is the false result printed as a number.
    std::vector<std::string> expected = {
        "BmsFileWriteBuffer: false | E bms_file: file /dev/full write failed",
        "BmsFileWriteStr: false | E bms_file: file /dev/full write failed | I bms_file: write str "
        "text to file /dev/full, ret=0",
        "BmsFileWriteInt: false | E bms_file: file /dev/full write failed | I bms_file: write int "
        "-7 to file /dev/full, ret=0",
        "BmsFileWriteStrInt: false | E bms_file: file /dev/full write failed | I bms_file: write "
        "strint word 5 to file /dev/full, ret=0",
        "BmsFileWriteStrStr: false | E bms_file: file /dev/full write failed | I bms_file: write "
        "strstr a b to file /dev/full, ret=0",
        "BmsFileReadBuffer: true zeros=true",
        "BmsIoctlOpen: true",
    };
    expected.insert(expected.end(), kTelemetryFailed.begin(), kTelemetryFailed.end());
    EXPECT_EQ(RunAll(log_, calls), expected);
}

// --- A directory where a file was expected ------------------------------------------------------

TEST_F(PlatformFailureTest, DirectoryForAFile_EachCallFailsAtItsStepOrActsOnTheDirectory) {
    const std::string dir = dir_.Join("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    struct stat status;
    // A directory's own size differs between filesystems, so the number expected from
    // BmsFileGetSize is taken from stat and not written into the table.
    ASSERT_EQ(stat(dir.c_str(), &status), 0);
    const char *d = dir.c_str();
    // A directory cannot be opened for writing, so the telemetry calls fail at the open, where
    // /dev/full fails them at the write.
    spool_env_.Set(dir);
    std::vector<Call> calls = {
        // Opened for reading, then the read fails.
        {"BmsFileReadBuffer",
         [&] {
             // On Linux a directory can be opened read-only, and it is the read that is refused.
             // That is why the expected line says "read failed" and not "open failed".
             char buf[8] = {};
             return R(BmsFileReadBuffer(d, buf, 4));
         }},
        {"BmsFileReadInt",
         [&] {
             int value = kUntouched;
             const bool ok = BmsFileReadInt(true, d, &value);
             return R(ok) + " value=" + std::to_string(value);
         }},
        {"BmsFileReadTypeInt",
         [&] {
             int value = kUntouched;
             return R(BmsFileReadTypeInt(true, d, "voltage", &value));
         }},
        {"BmsPollRead",
         [&] {
             int fd = -1;
             char buf[8] = {};
             const bool opened = BmsPollOpen(false, d, &fd);
             // Both steps are shown in the row: "true false" means that the open worked and the
             // read did not. The read is skipped if nothing was opened.
             const bool read = opened && BmsPollRead(true, fd, buf, 4);
             BmsPollClose(false, fd);
             return R(opened) + " " + R(read);
         }},
        {"BmsFileReadStream",
         [&] {
             FILE *stream = BmsFileOpenRoStream(true, d);
             char buf[8] = {};
             // `buf` stands in for a line when there is no stream, so a failed open would show as
             // "null line". That keeps it apart from the expected "stream null", where the stream
             // opens and reading from it gives nothing.
             const char *line = stream != nullptr ? BmsFileReadStream(true, stream, buf, 8) : buf;
             BmsFileCloseStream(true, stream);
             return std::string(stream != nullptr ? "stream " : "null ") +
                    (line != nullptr ? "line" : "null");
         }},
        // Not opened for writing at all.
        {"BmsFileWriteBuffer", [&] { return R(BmsFileWriteBuffer(d, "7", 1)); }},
        {"BmsFileWriteStr", [&] { return R(BmsFileWriteStr(true, d, "text")); }},
        {"BmsIoctlOpen",
         [&] {
             int fd = kUntouched;
             const bool ok = BmsIoctlOpen(true, d, &fd);
             return R(ok) + " fd=" + std::to_string(fd);
         }},
        // It exists and has a size, but is not unlinked.
        {"BmsFileGetSize", [&] { return std::to_string(BmsFileGetSize(d)); }},
        {"BmsFileCheckExist", [&] { return R(BmsFileCheckExist(true, d)); }},
        {"BmsFileDelete",
         [&] {
             const bool deleted = BmsFileDelete(true, d);
             // Looks at the directory again after the call, since a false result alone would not
             // show that it is still there.
             return R(deleted) + " exists=" + R(Exists(dir));
         }},
    };
    for (const Call &call : TelemetryCalls()) {
        calls.push_back(call);
    }
    // A store that is a directory reads as unset and refuses sets.
    calls.push_back({"BmsPropertySetValue", [&] {
                         // The store variable is set and unset inside the call, so the other rows
                         // of the table run without a store. The row carries the result of the
                         // set, then that of the get; with a null default the get has nothing to
                         // fall back on and is expected to give false.
                         store_env_.Set(dir);
                         const bool set = BmsPropertySetValue("some.name", "v");
                         char value[PROPERTY_VALUE_MAX] = {};
                         const bool got =
                             BmsPropertyGetValue("some.name", value, sizeof(value), nullptr);
                         store_env_.Unset();
                         return R(set) + " " + R(got);
                     }});
    std::vector<std::string> expected = {
        "BmsFileReadBuffer: false | E bms_file: file " + dir + " read failed",
        "BmsFileReadInt: false value=0 | E bms_file: file " + dir +
            " read failed | I bms_file: read int 0 from file " + dir + ", ret=0",
        "BmsFileReadTypeInt: false | E bms_file: file " + dir + " read failed",
        "BmsPollRead: true false | E bms_poll: file read failed",
        "BmsFileReadStream: stream null",
        "BmsFileWriteBuffer: false | E bms_file: file " + dir + " open failed",
        "BmsFileWriteStr: false | E bms_file: file " + dir +
            " open failed | I bms_file: write str text to file " + dir + ", ret=0",
        "BmsIoctlOpen: false fd=-1 | E bms_ioctl: file " + dir + " open failed",
        "BmsFileGetSize: " + std::to_string(status.st_size),
        "BmsFileCheckExist: true | I bms_file: check file " + dir + " exist, ret=1",
        "BmsFileDelete: false exists=true | E bms_file: file " + dir +
            " unlink failed | I bms_file: delete file " + dir + ", ret=0",
    };
    expected.insert(expected.end(), kTelemetryFailed.begin(), kTelemetryFailed.end());
    // Added after the telemetry rows because its call was added after the telemetry calls.
    expected.push_back("BmsPropertySetValue: false false");
    EXPECT_EQ(RunAll(log_, calls), expected);
}

// --- An attribute that disappears ---------------------------------------------------------------

TEST_F(PlatformFailureTest, AttributeGoneBetweenTwoCalls_TheSecondFindsNoFile) {
    int fd = -1;
    // The descriptor and the stream have to be opened here, ahead of the table, because the table
    // removes the file before it reads through them.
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
             // Keeps its 7777: the missing path is refused before an open is tried, unlike the
             // open failures that set -1.
             int opened = kUntouched;
             const bool ok = BmsIoctlOpen(true, file_.c_str(), &opened);
             return R(ok) + " fd=" + std::to_string(opened);
         }},
        // What was opened before keeps the file it opened.
        {"BmsPollRead",
         [&] {
             // Four bytes are asked for and the file has three, "42\n", so a short read has to
             // count as success. The buffer starts as zeros, which ends the text for printing.
             char buf[8] = {};
             const bool ok = BmsPollRead(false, fd, buf, 4);
             return R(ok) + " " + buf;
         }},
        {"BmsFileReadStream",
         [&] {
             char buf[8] = {};
             const char *line = BmsFileReadStream(false, stream, buf, sizeof(buf));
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
    EXPECT_EQ(RunAll(log_, calls), expected);
    // Both were opened by the test body, so they are closed here, before TearDown compares the
    // descriptors.
    BmsPollClose(false, fd);
    BmsFileCloseStream(false, stream);
}

// Removed and put back while it is being read: the path may vanish before it is resolved or
// between its resolution and the open, and every read still ends in one of the documented ways.
TEST_F(PlatformFailureTest, AttributeComingAndGoing_EveryReadEndsInADocumentedWay) {
    const std::string away = dir_.Join("away");
    std::atomic<bool> done{false};
    std::thread mover([&] {
        // `done` is looked at only after both renames, so the file is back under its own name when
        // the thread ends. The reader needs no lock: it is meant to run into the moments when the
        // path is missing.
        while (!done.load()) {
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
        // Seven bytes at most are read into eight zeroed ones, so the result can be compared as a
        // string whatever its length.
        char buf[8] = {};
        const bool ok = BmsFileReadBuffer(file_.c_str(), buf, 7);
        const LogLines lines = log_.Take();
        // A read counts as whole only with the full content and no line at all, and as a failure
        // only with exactly one of the two known lines. Anything else, such as success with an
        // empty buffer, goes to `other`, of which the first five are kept to keep the message
        // short.
        if (ok && lines.empty() && std::string(buf) == "42\n") {
            ++read;
        } else if (!ok && lines == invalid_line) {
            ++invalid;
        } else if (!ok && lines == open_line) {
            ++open_failed;
        } else if (other.size() < 5) {
            other.push_back(R(ok) + " \"" + buf + "\" " + ::testing::PrintToString(lines));
        }
    }
    done.store(true);
    mover.join();
    EXPECT_EQ(other, std::vector<std::string>{});
    // The count also covers unexpected outcomes beyond the five that `other` holds.
    EXPECT_EQ(read + invalid + open_failed, kReads);
    // How the reads divide depends on timing, so the numbers are printed and not checked: a run in
    // which one kind never occurs still passes.
    std::cout << "reads: " << read << " whole, " << invalid << " unresolved, " << open_failed
              << " gone between resolution and open\n";
}

// --- A loop of symbolic links -------------------------------------------------------------------

TEST_F(PlatformFailureTest, SymbolicLinkLoop_EveryPathIsInvalidUnderItsFamilysTag) {
    const std::string a = dir_.Join("loop_a");
    const std::string b = dir_.Join("loop_b");
    const std::string self = dir_.Join("self");
    // The first two links point at each other and the third at itself. The loop below also tries
    // "loop_a/below", where the cycle lies in a parent directory and not in the last part of the
    // path.
    ASSERT_EQ(symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(symlink(self.c_str(), self.c_str()), 0);
    for (const std::string &loop : {a, self, a + "/below"}) {
        SCOPED_TRACE(loop);
        const char *p = loop.c_str();
        spool_env_.Set(loop);
        std::vector<Call> calls = {
            {"BmsFileReadBuffer",
             [&] {
                 char buf[8] = {};
                 return R(BmsFileReadBuffer(p, buf, 4));
             }},
            {"BmsFileWriteBuffer", [&] { return R(BmsFileWriteBuffer(p, "7", 1)); }},
            {"BmsFileGetSize", [&] { return std::to_string(BmsFileGetSize(p)); }},
            {"BmsFileCheckExist", [&] { return R(BmsFileCheckExist(true, p)); }},
            {"BmsFileDelete", [&] { return R(BmsFileDelete(true, p)); }},
            {"BmsFileReadInt",
             [&] {
                 int value = kUntouched;
                 const bool ok = BmsFileReadInt(true, p, &value);
                 return R(ok) + " value=" + std::to_string(value);
             }},
            {"BmsFileWriteStr", [&] { return R(BmsFileWriteStr(true, p, "text")); }},
            {"BmsFileReadTypeInt",
             [&] {
                 int value = kUntouched;
                 return R(BmsFileReadTypeInt(true, p, "voltage", &value));
             }},
            {"BmsFileOpenRoStream",
             [&] {
                 return std::string(BmsFileOpenRoStream(true, p) != nullptr ? "stream" : "null");
             }},
            {"BmsIoctlOpen",
             [&] {
                 // Stays 7777, because a path that cannot be resolved is refused before the open,
                 // just as a missing one is.
                 int fd = kUntouched;
                 const bool ok = BmsIoctlOpen(true, p, &fd);
                 return R(ok) + " fd=" + std::to_string(fd);
             }},
            {"BmsPollOpen",
             [&] {
                 int fd = kUntouched;
                 const bool ok = BmsPollOpen(true, p, &fd);
                 return R(ok) + " fd=" + std::to_string(fd);
             }},
        };
        for (const Call &call : TelemetryCalls()) {
            calls.push_back(call);
        }
        calls.push_back({"BmsPropertySetValue", [&] {
                             // Set for the length of this call alone, so that in the next round
                             // the rows before it run without a store again.
                             store_env_.Set(loop);
                             const bool set = BmsPropertySetValue("some.name", "v");
                             char value[PROPERTY_VALUE_MAX] = {};
                             const bool got =
                                 BmsPropertyGetValue("some.name", value, sizeof(value), nullptr);
                             store_env_.Unset();
                             return R(set) + " " + R(got);
                         }});
        // The family's tag stands in front of this shared ending: bms_file, bms_ioctl or bms_poll.
        // The telemetry rows do not use it, as a spool that cannot be opened is reported there as
        // a failed send.
        const std::string invalid = ": file " + loop + " is invalid";
        std::vector<std::string> expected = {
            "BmsFileReadBuffer: false | E bms_file" + invalid,
            "BmsFileWriteBuffer: false | E bms_file" + invalid,
            "BmsFileGetSize: 0 | E bms_file" + invalid,
            "BmsFileCheckExist: false | E bms_file" + invalid + " | I bms_file: check file " +
                loop + " exist, ret=0",
            "BmsFileDelete: false | E bms_file" + invalid + " | I bms_file: delete file " + loop +
                ", ret=0",
            "BmsFileReadInt: false value=0 | E bms_file" + invalid +
                " | I bms_file: read int 0 from file " + loop + ", ret=0",
            "BmsFileWriteStr: false | E bms_file" + invalid +
                " | I bms_file: write str text to file " + loop + ", ret=0",
            "BmsFileReadTypeInt: false | E bms_file" + invalid,
            "BmsFileOpenRoStream: null | E bms_file" + invalid,
            "BmsIoctlOpen: false fd=7777 | E bms_ioctl" + invalid,
            "BmsPollOpen: false fd=7777 | E bms_poll" + invalid,
        };
        expected.insert(expected.end(), kTelemetryFailed.begin(), kTelemetryFailed.end());
        expected.push_back("BmsPropertySetValue: false false");
        EXPECT_EQ(RunAll(log_, calls), expected);
    }
    // The links are still there: nothing followed them to remove anything.
    EXPECT_TRUE(Exists(a) && Exists(b) && Exists(self));
}

}  // namespace
}  // namespace bms::test

// No call of the library allocates heap memory, on success or on failure, but where a platform
// object is made on the caller's behalf: the stream of BmsFileOpenRoStream, the event object
// inside the telemetry library, the thread of BmsThreadCreate. Every allocation of the calling
// thread during a call is counted, whoever makes it: the library, a platform library or the C
// library for them. The log lines are written by the default logger to a discarded standard
// error, as in a service, so formatting them is counted too.
#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <fcntl.h>
#include <plovex_host.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <bms/bms.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/heap_count.h"
#include "support/private_mounts.h"

namespace bms::test {
namespace {

// Standard error on /dev/null for the scope.
class DiscardedStderr {
  public:
    // The original descriptor is duplicated before anything else, because the dup2 below closes
    // descriptor 2 and the copy in saved_ is then the only way back to it.
    DiscardedStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        // Descriptor 2 now refers to /dev/null by itself, so the descriptor from open is not
        // needed and would otherwise stay open for the whole scope.
        close(null);
    }
    ~DiscardedStderr() {
        // dup2 closes the /dev/null end of descriptor 2 and puts the saved one back in a single
        // step; only then can the copy go.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    // A copy would restore and close the same saved_ twice, the second time perhaps closing a
    // descriptor that had since been given to something else.
    DiscardedStderr(const DiscardedStderr &) = delete;
    DiscardedStderr &operator=(const DiscardedStderr &) = delete;

  private:
    int saved_;
};

// The allocations of the calling thread while `call` runs.
template <typename Call>
size_t AllocationsOf(Call call) {
    // Counting starts here, after `call` has been copied into the parameter, and the number is
    // read before the object goes out of scope. Whatever a row does outside this function, such as
    // making files or objects, is not counted.
    const HeapCount count;
    call();
    return count.allocations();
}

// One row: what it tries, and a body that sets up, measures the call with AllocationsOf and
// cleans up, returning the count.
struct Case {
    // Points at a string literal in the tables below, so a row owns no text.
    const char *what;
    // Building or copying a std::function may itself allocate. That does no harm, since the table
    // is built before any row runs and the count begins only inside the body.
    std::function<size_t()> run;
};

// Each row's count, named, for every row that allocated.
std::vector<std::string> Allocating(const std::vector<Case> &cases) {
    // The strings built here do allocate, but between the measured calls. A row named ReadBuffer
    // that counted 2 is reported as "ReadBuffer: 2"; collecting all rows first lets one run name
    // each offender instead of stopping at the first.
    std::vector<std::string> found;
    for (const Case &c : cases) {
        const size_t count = c.run();
        if (count != 0) {
            found.push_back(std::string(c.what) + ": " + std::to_string(count));
        }
    }
    return found;
}

// Static storage, so the pointer that the thread function returns stays valid after the thread has
// ended, for whoever reads the result at the join.
int g_thread_result = 0;
void *Nothing(void *) {
    return &g_thread_result;
}

// Fill function for the report that goes through: it writes one integer into the object it is
// handed and turns the writer's true into 0, its false into 1. The other two arguments are not
// used.
int FillEvent(void *obj, void *, int) {
    return BmsBigDataWriteInt(true, obj, "level", 80) ? 0 : 1;
}
// Fill function for the report that is given up: the nonzero result is the opposite of what
// FillEvent returns when its write succeeds, and the object is left untouched.
int Abandon(void *, void *, int) {
    return 1;
}

// Gives each test fresh files, an empty set of host properties and both environment variables
// unset, so that no row depends on what the surrounding environment or an earlier test left
// behind.
class AllocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests pass when a count is zero, so a build in which allocations go unseen would
        // pass them all. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(HeapCountingWorks()) << "this build cannot see allocations";
        property_host_reset();
        store_.Unset();
        spool_.Unset();
        // The content is a plain number, so the integer reader has something to parse on its
        // success path.
        WriteFile(value_, "42\n");
        // The name looked up later, beta, stands on the second line, so finding it means getting
        // past a record that does not match.
        WriteFile(records_, "alpha 1\nbeta 2\n");
        // A name with no number after it: the lookup of alpha finds its record but no value to go
        // with it.
        WriteFile(bad_records_, "alpha\n");
        ASSERT_TRUE(MakeSocketFile(socket_));
    }
    void TearDown() override { property_host_reset(); }

    // Must stay the first member: the path members below are initialized in declaration order and
    // call Join on it. Destruction runs the other way, so the directory outlives the strings
    // naming its files.
    TempDir dir_;
    ScopedEnv store_{"BMS_PROPERTY_FILE"};
    ScopedEnv spool_{"BMS_TELEMETRY_SPOOL"};
    const std::string value_ = dir_.Join("value");
    const std::string records_ = dir_.Join("records");
    const std::string bad_records_ = dir_.Join("bad_records");
    const std::string socket_ = dir_.Join("socket");
    // Never created, so each call given this path for reading meets a file that is not there.
    const std::string missing_ = dir_.Join("missing");
    // 1 + 4096 = 4097 characters, more than the 4096 bytes, terminator included, that Linux takes
    // as a path.
    const std::string too_long_ = "/" + std::string(4096, 'x');
};

TEST_F(AllocTest, CallsThatAllocateNothingOnSuccessOrFailure) {
    const char *value = value_.c_str();
    const char *records = records_.c_str();
    const char *missing = missing_.c_str();
    const char *dir = dir_.path().c_str();
    char buf[128] = {};
    int number = 0;
    // The bodies capture by reference and run later, in table order, from Allocating. They share
    // buf, number and the files, so a row can see what an earlier one left there.
    const std::vector<Case> cases = {
        // Files.
        {"ReadBuffer", [&] { return AllocationsOf([&] { BmsFileReadBuffer(value, buf, 32); }); }},
        {"ReadBuffer, missing file",
         [&] { return AllocationsOf([&] { BmsFileReadBuffer(missing, buf, 32); }); }},
        {"ReadBuffer, path too long",
         [&] { return AllocationsOf([&] { BmsFileReadBuffer(too_long_.c_str(), buf, 32); }); }},
        {"ReadBuffer, null and negative length",
         [&] {
             return AllocationsOf([&] {
                 BmsFileReadBuffer(nullptr, buf, 32);
                 BmsFileReadBuffer(value, buf, -1);
             });
         }},
        {"ReadBuffer, a directory: read fails",
         [&] { return AllocationsOf([&] { BmsFileReadBuffer(dir, buf, 32); }); }},
        {"ReadBuffer, a socket: open fails",
         [&] { return AllocationsOf([&] { BmsFileReadBuffer(socket_.c_str(), buf, 32); }); }},
        {"WriteBuffer", [&] { return AllocationsOf([&] { BmsFileWriteBuffer(value, "42", 2); }); }},
        {"WriteBuffer, /dev/full: write fails",
         [&] { return AllocationsOf([&] { BmsFileWriteBuffer("/dev/full", "42", 2); }); }},
        {"WriteBuffer, a directory: open fails",
         [&] { return AllocationsOf([&] { BmsFileWriteBuffer(dir, "42", 2); }); }},
        {"GetSize, existing and missing",
         [&] {
             return AllocationsOf([&] {
                 BmsFileGetSize(value);
                 BmsFileGetSize(missing);
             });
         }},
        {"CheckExist, existing and missing",
         [&] {
             return AllocationsOf([&] {
                 BmsFileCheckExist(true, value);
                 BmsFileCheckExist(true, missing);
             });
         }},
        {"Delete, existing and missing",
         [&] {
             // The file has to exist for the first delete to succeed. The path string and the
             // writing of the file may allocate, so both come before the count.
             const std::string doomed = dir_.Join("doomed");
             WriteFile(doomed, "x");
             return AllocationsOf([&] {
                 BmsFileDelete(true, doomed.c_str());
                 BmsFileDelete(true, missing);
             });
         }},
        {"ReadStr, existing and missing",
         [&] {
             return AllocationsOf([&] {
                 BmsFileReadStr(true, value, buf, 32);
                 BmsFileReadStr(true, missing, buf, 32);
             });
         }},
        {"ReadInt, existing, missing, null value",
         [&] {
             return AllocationsOf([&] {
                 // This row reads the shared file while it still holds a number; the WriteStrInt
                 // and WriteStrStr rows further down are given words for the same file, so they
                 // belong after it.
                 BmsFileReadInt(true, value, &number);
                 BmsFileReadInt(true, missing, &number);
                 BmsFileReadInt(true, value, nullptr);
             });
         }},
        {"WriteStr, WriteInt",
         [&] {
             return AllocationsOf([&] {
                 BmsFileWriteStr(true, value, "42");
                 BmsFileWriteStr(true, value, nullptr);
                 BmsFileWriteInt(true, value, 42);
                 BmsFileWriteInt(true, missing, 42);
             });
         }},
        {"WriteStrInt, WriteStrStr, fitting and too long",
         [&] {
             return AllocationsOf([&] {
                 BmsFileWriteStrInt(true, value, "level", 42);
                 // One word of 34 characters. The WriteStrStr call below reaches a similar length
                 // with two words of 19 and 14, so the overlong case is tried with the length in
                 // one argument and spread over both.
                 BmsFileWriteStrInt(true, value, "a-word-far-too-long-for-the-buffer", 42);
                 BmsFileWriteStrStr(true, value, "mode", "fast");
                 BmsFileWriteStrStr(true, value, "a-word-far-too-long", "for-the-buffer");
             });
         }},
        {"ReadTypeInt, found, not found, malformed, missing",
         [&] {
             return AllocationsOf([&] {
                 BmsFileReadTypeInt(true, records, "beta", &number);
                 // No record has this name, so the search has to run to the end of the file.
                 BmsFileReadTypeInt(true, records, "gamma", &number);
                 BmsFileReadTypeInt(true, bad_records_.c_str(), "alpha", &number);
                 BmsFileReadTypeInt(true, missing, "alpha", &number);
             });
         }},
        {"OpenRoStream, missing and null",
         [&] {
             return AllocationsOf([&] {
                 BmsFileOpenRoStream(true, missing);
                 BmsFileOpenRoStream(true, nullptr);
             });
         }},
        {"ReadStream and CloseStream, bad arguments",
         [&] {
             return AllocationsOf([&] {
                 BmsFileReadStream(true, nullptr, buf, 8);
                 // The stream is a real one here, which leaves the length of 0 as the bad
                 // argument; the call above has it the other way round.
                 BmsFileReadStream(true, stdin, buf, 0);
                 BmsFileCloseStream(true, nullptr);
             });
         }},
        // Descriptors.
        {"IoctlOpen and IoctlClose",
         [&] {
             int fd = -1;
             return AllocationsOf([&] {
                 BmsIoctlOpen(true, value, &fd);
                 BmsIoctlClose(true, fd);
                 BmsIoctlOpen(true, missing, &fd);
                 // A literal -1 rather than fd, so the close gets a bad descriptor whatever the
                 // failed open above left in the variable.
                 BmsIoctlClose(true, -1);
             });
         }},
        {"PollOpen, PollRead, PollClose",
         [&] {
             int fd = -1;
             return AllocationsOf([&] {
                 BmsPollOpen(true, value, &fd);
                 BmsPollRead(true, fd, buf, 32);
                 // Has to come before the close: the descriptor is still good, so the negative
                 // length is the only thing wrong with the call.
                 BmsPollRead(true, fd, buf, -1);
                 BmsPollClose(true, fd);
                 BmsPollOpen(true, missing, &fd);
                 BmsPollRead(true, -1, buf, 32);
                 BmsPollClose(true, -1);
             });
         }},
        {"PollRead, a directory: read fails",
         [&] {
             // Linux lets a directory be opened read-only but fails a read on it with EISDIR.
             // Opening it here directly gets a valid descriptor whose read fails, with the open
             // and close kept out of the count.
             const int fd = open(dir, O_RDONLY | O_CLOEXEC);
             const size_t count = AllocationsOf([&] { BmsPollRead(true, fd, buf, 32); });
             close(fd);
             return count;
         }},
        {"Socket open, flags, close, and on a bad descriptor",
         [&] {
             int fd = -1;
             return AllocationsOf([&] {
                 // Whether the machine lets this process have the socket or not.
                 if (BmsSocketOpen(true, &fd)) {
                     BmsSocketSetCloseOnExec(true, fd);
                     BmsSocketSetNonblock(true, fd);
                     BmsSocketClose(true, fd);
                 }
                 BmsSocketOpen(true, nullptr);
                 BmsSocketSetCloseOnExec(true, -1);
                 BmsSocketSetNonblock(true, -1);
                 BmsSocketClose(true, -1);
             });
         }},
        // Properties, in the process's own store.
        {"PropertyGetValue, set, unset, default, null, len 0",
         [&] {
             // Stored before counting starts, so that only the query is measured and not the
             // property store's own work.
             property_set("bms.alloc.level", "80");
             return AllocationsOf([&] {
                 BmsPropertyGetValue("bms.alloc.level", buf, sizeof(buf), nullptr);
                 BmsPropertyGetValue("bms.alloc.unset", buf, sizeof(buf), nullptr);
                 // The default has 14 characters and the length given is 4, so it cannot fit
                 // whole.
                 BmsPropertyGetValue("bms.alloc.unset", buf, 4, "a-long-default");
                 BmsPropertyGetValue(nullptr, buf, sizeof(buf), nullptr);
                 BmsPropertyGetValue("bms.alloc.level", buf, 0, nullptr);
             });
         }},
        {"PropertySetValue, taken, refused, null",
         [&] {
             return AllocationsOf([&] {
                 BmsPropertySetValue("ro.bms.alloc", "1");
                 // A property whose name starts with ro. can be set once. The first call is
                 // therefore the one taken and this one the one refused, which relies on the reset
                 // in SetUp.
                 BmsPropertySetValue("ro.bms.alloc", "2");
                 BmsPropertySetValue("bms.alloc", nullptr);
             });
         }},
        {"the mode queries, unset and set",
         [&] {
             const auto queries = [] {
                 BmsPropertyIsNormalMode();
                 BmsPropertyIsFactoryMode();
                 BmsPropertyIsChargerMode();
                 BmsPropertyIsRecoveryMode();
                 BmsPropertyIsRootMode();
                 BmsPropertyIsCommercialVersion();
                 BmsPropertyIsDemoVersion();
                 BmsPropertyIsDeviceUnLocked();
             };
             // The unset state is measured first, because the ro. properties set below cannot be
             // changed or removed again within the test.
             size_t count = AllocationsOf(queries);
             // Only the first element spells out std::pair; that fixes the element type of the
             // list and the remaining braces convert to it.
             for (const auto &[name, text] : {std::pair{"ro.runmode", "normal"},
                                              {"ro.bootmode", "charger"},
                                              {"ro.image", "recoveryimage"},
                                              {"ro.debuggable", "1"},
                                              {"persist.sys.oxr.debug.on", "0"},
                                              {"oxr.sys.vendor", "none"},
                                              {"oxr.sys.country", "demo"},
                                              {"ro.boot.verifiedbootstate", "ORANGE"}}) {
                 property_set(name, text);
             }
             // Both passes are added up, so the row is reported if either of them allocated.
             return count + AllocationsOf(queries);
         }},
        // Telemetry: everything that makes no object, and what is done with one that is there.
        {"BigData refusals and a failed create",
         [&] {
             // Armed just before the counted calls, of which BmsBigDataCreate is the first and so
             // the one to meet the failure. No object comes out of this row, which is why it
             // destroys none.
             plovex_host_fail_call(PLOVEX_HOST_CREATE, 1);
             const int data = 0;
             return AllocationsOf([&] {
                 BmsBigDataCreate(true, 901001);
                 BmsBigDataWriteString(true, nullptr, "model", "abc");
                 BmsBigDataWriteInt(true, nullptr, "level", 1);
                 BmsBigDataWriteLong(true, nullptr, "level", 1);
                 BmsBigDataWriteFloat(true, nullptr, "temp", 1.5f);
                 BmsBigDataWriteArrayInt(true, nullptr, "cells", &data, 1);
                 BmsBigDataSend(true, nullptr);
                 BmsBigDataDestroy(true, nullptr);
                 BmsBigDataReport(true, 901001, nullptr, nullptr, 0);
             });
         }},
        {"BigData writes the telemetry library refuses",
         [&] {
             // Making the object may allocate, so it is done outside the count; it is destroyed
             // only after the count has been taken.
             void *obj = BmsBigDataCreate(false, 901001);
             const int cells[] = {1, 2};
             const size_t count = AllocationsOf([&] {
                 BmsBigDataWriteString(true, obj, "", "abc");
                 BmsBigDataWriteInt(true, obj, "", 1);
                 BmsBigDataWriteLong(true, obj, "", 1);
                 // Here it is the value that is refused: 1.0f / 0.0f is infinity in IEEE
                 // arithmetic.
                 BmsBigDataWriteFloat(true, obj, "temp", 1.0f / 0.0f);
                 BmsBigDataWriteArrayInt(true, obj, "", cells, 2);
             });
             BmsBigDataDestroy(false, obj);
             return count;
         }},
        {"BigDataSend with telemetry off, and Destroy",
         [&] {
             void *obj = BmsBigDataCreate(false, 901001);
             // Filled ahead of the count, so that sending and destroying are measured on an object
             // that holds data. Telemetry is off because SetUp unset the spool variable.
             BmsBigDataWriteInt(false, obj, "level", 80);
             return AllocationsOf([&] {
                 BmsBigDataSend(true, obj);
                 BmsBigDataDestroy(true, obj);
             });
         }},
        // Threads.
        {"ThreadPrintIds, ThreadCreate refused",
         [&] {
             pthread_t tid;
             return AllocationsOf([&] {
                 BmsThreadPrintIds("main");
                 BmsThreadPrintIds(nullptr);
                 BmsThreadCreate(nullptr, Nothing);
                 BmsThreadCreate(&tid, nullptr);
             });
         }},
        {"ThreadJoin, a finished thread and the caller itself",
         [&] {
             pthread_t tid;
             // Started with pthread_create directly and outside the count, since starting a thread
             // may allocate and only the join is under test.
             pthread_create(&tid, nullptr, Nothing, nullptr);
             return AllocationsOf([&] {
                 BmsThreadJoin(tid);
                 BmsThreadJoin(pthread_self());
             });
         }},
    };
    // Declared after the table and before the rows run, so it covers each measured call.
    // GoogleTest prints its failures to standard output, so the check below is still seen.
    const DiscardedStderr quiet;
    const std::vector<std::string> allocating = Allocating(cases);
    EXPECT_TRUE(allocating.empty()) << ::testing::PrintToString(allocating);
}

// The life of each handle made on the caller's behalf: only the step that makes the platform
// object, or first fills it, may allocate, and what it allocated is given back by the step that
// ends it.
struct Step {
    const char *what;
    // A permission, not an expectation: a step marked true that allocates nothing passes as well.
    bool may_allocate;
    std::function<void()> run;
};

// The steps run in order and hand the handle on through variables of the test, so each step relies
// on the ones before it and the last one ends the handle.
struct Life {
    const char *what;
    bool to_spool;  // telemetry on, set before counting: the environment has a heap of its own
    std::vector<Step> steps;
    // False for a thread: the C library keeps a finished thread's stack and thread data for the
    // next thread it starts.
    bool given_back;
};

TEST_F(AllocTest, HandlesMadeForTheCallerAllocateOnlyForThemselvesAndGiveItBack) {
    // The steps capture these variables by reference and read them when they run, not when the
    // table is built; that is how a stream or object made by one step reaches the next.
    FILE *stream = nullptr;
    void *obj = nullptr;
    char line[64] = {};
    pthread_t tid;
    const int cells[] = {4100, 4120};
    const std::string lines = dir_.Join("lines");
    // 13 bytes in all, so little that a stream buffer holds the whole file once filled. The reads
    // after the first thus have no cause for a new buffer.
    WriteFile(lines, "first\nsecond\n");
    const std::string spool = dir_.Join("spool");

    const std::vector<Life> lives = {
        {"a stream",
         false,
         {{"BmsFileOpenRoStream", true, [&] { stream = BmsFileOpenRoStream(true, lines.c_str()); }},
          {"the first BmsFileReadStream: the stream's buffer", true,
           [&] { BmsFileReadStream(true, stream, line, sizeof(line)); }},
          {"the next BmsFileReadStream", false,
           [&] { BmsFileReadStream(true, stream, line, sizeof(line)); }},
          {"BmsFileReadStream at the end", false,
           [&] { BmsFileReadStream(true, stream, line, sizeof(line)); }},
          {"BmsFileCloseStream", false, [&] { BmsFileCloseStream(true, stream); }}},
         true},
        {"an event object, telemetry off",
         false,
         {{"BmsBigDataCreate", true, [&] { obj = BmsBigDataCreate(true, 901001); }},
          {"the writers", true,
           [&] {
               BmsBigDataWriteInt(true, obj, "level", 80);
               // This value needs more than 32 bits, so the call really uses the width of the long
               // writer.
               BmsBigDataWriteLong(true, obj, "charged", 1234567890123L);
               BmsBigDataWriteFloat(true, obj, "temp", 36.5f);
               BmsBigDataWriteString(true, obj, "model", "abc");
               BmsBigDataWriteArrayInt(true, obj, "cells", cells, 2);
           }},
          {"BmsBigDataSend", false, [&] { BmsBigDataSend(true, obj); }},
          {"BmsBigDataDestroy", false, [&] { BmsBigDataDestroy(true, obj); }}},
         true},
        {"an event object sent to a spool",
         true,
         {{"BmsBigDataCreate and a writer", true,
           [&] {
               obj = BmsBigDataCreate(true, 901001);
               BmsBigDataWriteInt(true, obj, "level", 80);
           }},
          {"BmsBigDataSend: the packets, inside the telemetry library", true,
           [&] { BmsBigDataSend(true, obj); }},
          {"BmsBigDataDestroy", false, [&] { BmsBigDataDestroy(true, obj); }}},
         true},
        {"a report sent to a spool",
         true,
         {{"BmsBigDataReport", true, [&] { BmsBigDataReport(true, 901001, FillEvent, line, 0); }}},
         true},
        {"a report abandoned by its fill function",
         false,
         {{"BmsBigDataReport", true, [&] { BmsBigDataReport(true, 901001, Abandon, line, 0); }}},
         true},
        {"a thread",
         false,
         {{"BmsThreadCreate", true, [&] { BmsThreadCreate(&tid, Nothing); }},
          {"BmsThreadJoin", false, [&] { BmsThreadJoin(tid); }}},
         false},
    };
    const DiscardedStderr quiet;
    for (const Life &life : lives) {
        // Nothing unsets the variable between lives, so a life that needs telemetry off has to
        // stand before the first one with to_spool set.
        if (life.to_spool) {
            spool_.Set(spool);
        }
        // A new count for each life, so that what one life keeps, as the thread may, is not
        // charged to the next.
        const HeapCount count;
        for (const Step &step : life.steps) {
            // The counter runs on through the whole life, so a step's own share is the difference:
            // 3 before and 3 after passes, 3 before and 4 after fails a step that may not
            // allocate.
            const size_t before = count.allocations();
            step.run();
            if (!step.may_allocate) {
                EXPECT_EQ(count.allocations(), before) << life.what << ": " << step.what;
            }
        }
        EXPECT_TRUE(count.followed()) << life.what;
        if (life.given_back) {
            // Looked at only after the last step, so a failure names the life but not the step
            // that kept the memory.
            EXPECT_EQ(count.live(), 0u) << life.what << ": not freed by the end";
        }
    }
    spool_.Unset();
}

// The fixed device paths, emulated in a child with mounts of its own.
TEST_F(AllocTest, ZoneAndDiagnosticCallsAllocateNothing) {
    // The child's return value comes back as the status: 0 for a pass, 1 for a failure,
    // kSkippedStatus when the devices could not be emulated.
    const int status = RunInChild([] {
        // Before /dev is covered.
        const DiscardedStderr quiet;
        std::string why;
        // The order matters: the || stops at the first failure, so nothing is emulated unless the
        // private mounts are in place, and `why` is printed for the step that failed.
        if (!EnterPrivateMounts(&why) || !EmulateThermalZones({"cpu", "Battery"}, &why) ||
            !EmulateDiagnosticDevice(&why)) {
            // Standard error is discarded by now, so what the child has to say goes to standard
            // output.
            printf("no emulated device paths: %s\n", why.c_str());
            // Flushed by hand, so that the message does not depend on how the child process ends.
            fflush(stdout);
            return kSkippedStatus;
        }
        // The starting values 0, -1 and false all differ from the expected 30001, 1 and true, so a
        // call that leaves its result untouched is caught by the check at the end.
        int temp = 0;
        int found = -1;
        bool written = false;
        const std::string too_long(600, 'x');
        const std::vector<Case> cases = {
            {"TzGetTemp, a zone and a missing one",
             [&] {
                 return AllocationsOf([&] {
                     // The missing zone is tried first, so the successful read of zone 1 is the
                     // last call to be given temp, and its value is what the final check sees.
                     BmsTzGetTemp(true, 7, &temp);
                     BmsTzGetTemp(true, 1, &temp);
                     BmsTzGetTemp(true, 1, nullptr);
                 });
             }},
            {"TzGetNo, found, not found, null",
             [&] {
                 return AllocationsOf([&] {
                     BmsTzGetNo(true, "gpu");
                     // The zones were set up as cpu and Battery, numbered from 0, so the expected
                     // answer is 1. The capital letter differs from the name asked for, so the
                     // match must ignore case.
                     found = BmsTzGetNo(true, "battery");
                     BmsTzGetNo(true, nullptr);
                 });
             }},
            {"DmdWriteStr and DmdWriteInfo, written and refused",
             [&] {
                 return AllocationsOf([&] {
                     written = BmsDmdWriteStr(true, "record");
                     BmsDmdWriteStr(true, nullptr);
                     BmsDmdWriteInfo(true, "battery", 901001, "cell 3 low");
                     BmsDmdWriteInfo(true, nullptr, 1, "x");
                     BmsDmdWriteInfo(true, "battery", 1, too_long.c_str());
                 });
             }},
        };
        const std::vector<std::string> allocating = Allocating(cases);
        for (const std::string &row : allocating) {
            printf("allocated: %s\n", row.c_str());
        }
        // The success paths were the ones taken.
        if (temp != 30001 || found != 1 || !written) {
            printf("the emulated paths were not read: temp %d, zone %d, written %d\n", temp, found,
                   written);
        }
        fflush(stdout);
        return allocating.empty() && temp == 30001 && found == 1 && written ? 0 : 1;
    });
    // Checked before the comparison with 0, so that a machine without private mounts skips the
    // test instead of failing it.
    if (status == kSkippedStatus) {
        GTEST_SKIP() << "the machine gives this process no mounts of its own (see above)";
    }
    EXPECT_EQ(status, 0) << "see the calls above";
}

}  // namespace
}  // namespace bms::test

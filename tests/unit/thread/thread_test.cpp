// The thread family: workers started and joined for real, failures through real limits, and the
// identity line.
#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bms/thread.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

const char kTag[] = "bms_thread";

// What the started function saw. Start routines take nothing but a null argument, so the
// record is shared.
std::atomic<int> g_runs{0};
std::atomic<bool> g_null_argument{false};
std::atomic<bool> g_other_thread{false};
pthread_t g_creator;

void *Record(void *argument) {
    g_null_argument = argument == nullptr;
    g_other_thread = !pthread_equal(pthread_self(), g_creator);
    ++g_runs;
    return reinterpret_cast<void *>(0x1234);
}

// Threads of this process, counted by the kernel.
int ThreadCount() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The identity line as it must read for the calling thread: "%x" of the handle's low 32 bits.
std::string IdentityLine(const std::string &label, pthread_t handle) {
    char line[128];
    snprintf(line, sizeof(line), "%s: pid=%d, tid=0x%x\n", label.c_str(), getpid(),
             static_cast<unsigned int>(static_cast<uint64_t>(handle) & 0xffffffffu));
    return line;
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_runs = 0;
        g_null_argument = false;
        g_other_thread = false;
        g_creator = pthread_self();
    }

    LogCapture log_;
};

TEST_F(ThreadTest, CreateAndJoin_RunTheFunctionOnceOnANewThreadWithANullArgument) {
    pthread_t tid;
    ASSERT_EQ(BmsThreadCreate(&tid, Record), 0);
    EXPECT_EQ(BmsThreadJoin(tid), 0);
    EXPECT_EQ(g_runs, 1);
    EXPECT_TRUE(g_null_argument);
    EXPECT_TRUE(g_other_thread);
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(ThreadTest, Create_RefusesNullArgumentsAndStartsNothing) {
    pthread_t tid;
    struct Case {
        pthread_t *tid;
        void *(*fn)(void *);
    };
    const Case cases[] = {{nullptr, Record}, {&tid, nullptr}, {nullptr, nullptr}};
    const int threads = ThreadCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tid == nullptr ? "null tid" : "tid") +
                     (c.fn == nullptr ? ", null fn" : ", fn"));
        EXPECT_EQ(BmsThreadCreate(c.tid, c.fn), -1);
        EXPECT_EQ(log_.Take(), LogLines{Error(kTag, "tid or fn is null\n")});
        EXPECT_EQ(ThreadCount(), threads);
    }
    EXPECT_EQ(g_runs, 0);
}

// The platform's answer for a handle it cannot join comes back as it is, without a line.
TEST_F(ThreadTest, Join_PassesThePlatformsResultThroughUnchanged) {
    EXPECT_EQ(BmsThreadJoin(pthread_self()), EDEADLK);

    // A detached thread cannot be joined; it is kept running until then, so its handle stays
    // valid for the attempt.
    static std::atomic<bool> release{false};
    static std::atomic<bool> finished{false};
    release = false;
    finished = false;
    pthread_t tid;
    ASSERT_EQ(BmsThreadCreate(&tid,
                              [](void *) -> void * {
                                  while (!release) {
                                      usleep(1000);
                                  }
                                  finished = true;
                                  return nullptr;
                              }),
              0);
    ASSERT_EQ(pthread_detach(tid), 0);
    EXPECT_EQ(BmsThreadJoin(tid), EINVAL);
    release = true;
    while (!finished) {
        usleep(1000);
    }
    EXPECT_EQ(log_.Take(), LogLines{});
}

// Where the platform cannot start another thread. RLIMIT_NPROC binds a user without privilege,
// so a root test drops to an unprivileged user in the child first.
TEST_F(ThreadTest, Create_FailsWhenTheProcessLimitForbidsAnotherThread) {
    const int status = RunInChild([&] {
        if (!DropPrivileges()) {
            return 3;
        }
        const rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) {
            return 4;
        }
        pthread_t tid;
        int mismatches = BmsThreadCreate(&tid, Record) != -1;
        const LogLines expected = {Error(kTag, "thread create fail\n")};
        const LogLines lines = log_.Take();
        EXPECT_EQ(lines, expected);
        mismatches += lines != expected;
        mismatches += g_runs != 0;
        return mismatches;
    });
    EXPECT_EQ(status, 0) << "3: cannot drop root to an unprivileged user; 4: setrlimit failed; "
                            "otherwise the result or lines differ (see above)";
}

TEST_F(ThreadTest, PrintIds_WritesTheIdentityOfTheCallingThread) {
    BmsThreadPrintIds("main");
    EXPECT_EQ(log_.Take(), LogLines{Info(kTag, IdentityLine("main", pthread_self()))});

    // From a worker: the same process, the worker's own handle.
    static pthread_t worker_handle;
    pthread_t tid;
    ASSERT_EQ(BmsThreadCreate(&tid,
                              [](void *) -> void * {
                                  worker_handle = pthread_self();
                                  BmsThreadPrintIds("worker thread");
                                  return nullptr;
                              }),
              0);
    ASSERT_EQ(BmsThreadJoin(tid), 0);
    const std::string expected = IdentityLine("worker thread", worker_handle);
    EXPECT_NE(expected, IdentityLine("worker thread", pthread_self()));
    EXPECT_EQ(log_.Take(), LogLines{Info(kTag, expected)});

    BmsThreadPrintIds(nullptr);
    EXPECT_EQ(log_.Take(), LogLines{Error(kTag, "s is null\n")});
}

}  // namespace
}  // namespace bms::test

// Every family at once from 16 threads, for a bounded number of rounds: the same attribute
// files, the same properties, events created and reported in parallel, kernel event sockets
// opened and closed, threads started and joined. Under ThreadSanitizer (the tsan preset) a data
// race fails it; in every build no call may fail, no descriptor stay open, no property set be
// lost, no log line be lost or cut, and every spool line must be a whole packet.
//
// The fixed device paths (thermal zones, the diagnostic device) need the test bed, mounts of the
// binary's own: they have a stress test of their own, stress_device_test.cpp.
#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <plovex.h>
#include <plovex_host.h>
#include <pthread.h>

#include <bms/bms.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/spool.h"
#include "support/stress.h"

namespace bms::test {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 40;
// Each thread sets its own properties under this many names, and one that all share; with the
// read-only one and the mode properties they fit the private store's 512 names.
constexpr int kKeysPerThread = 8;
// The lines each round of each thread writes whatever `debug` says: six property lines (three
// sets or reads of its own, three mode queries) and the thread identity.
constexpr size_t kInfoLinesPerRound = 7;

constexpr int kPlainEvent = 1000;
constexpr int kReportEvent = 2000;

std::atomic<int> g_workers_run{0};

void *Worker(void *) {
    g_workers_run.fetch_add(1, std::memory_order_relaxed);
    BmsThreadPrintIds("worker");
    return nullptr;
}

struct ReportData {
    int thread;
    int round;
};

int FillReport(void *obj, void *data, int len) {
    const ReportData *report = static_cast<const ReportData *>(data);
    return BmsBigDataWriteInt(false, obj, "round", len) &&
                   BmsBigDataWriteInt(false, obj, "thread", report->thread)
               ? 0
               : 1;
}

// The parameters a plain event of `thread` carries, `round` apart.
std::string BigText(int thread) {
    return std::string(1500 + 37 * thread, static_cast<char>('a' + thread));
}

const int kCells[] = {4100, 4120, -4090, 0};

SpoolParams PlainEventParams(int thread, int round) {
    return {SpoolParam::String("text", BigText(thread)), SpoolParam::Integer("round", round),
            SpoolParam::Integer("thread", thread), SpoolParam::Float("half", 0.5f),
            SpoolParam::Array("cells", {4100, 4120, -4090, 0})};
}

std::string OwnKey(int thread, int key) {
    return "stress.t" + std::to_string(thread) + ".k" + std::to_string(key);
}

std::string OwnValue(int round) {
    return "r" + std::to_string(round);
}

enum class Store { kPrivate, kFile };

void PrintTo(Store store, std::ostream *os) {
    *os << (store == Store::kPrivate ? "the private store" : "a store file");
}

class StressTest : public ::testing::TestWithParam<Store> {
  protected:
    void SetUp() override {
        WriteFile(attr_, "5");
        WriteFile(pair_, "w 0");
        WriteFile(records_, "voltage 4100\ncurrent -350\ncapacity 87\n");
        WriteFile(lines_, "one\ntwo\nthree\n");
        spool_env_.Set(spool_);
        property_host_reset();
        if (GetParam() == Store::kFile) {
            store_env_.Set(dir_.Join("build.prop"));
        } else {
            store_env_.Unset();
        }
        ASSERT_TRUE(BmsPropertySetValue("ro.runmode", "normal"));
        ASSERT_TRUE(BmsPropertySetValue("oxr.sys.vendor", "demo"));
        int fd = -1;
        socket_ok_ = BmsSocketOpen(false, &fd);
        if (socket_ok_) {
            BmsSocketClose(false, fd);
        }
        plovex_host_reset();
        live_before_ = plovex_host_live_objects();
        g_workers_run.store(0);
        fds_before_ = OpenFds();
    }

    // One round of every family, on the files and properties every thread shares.
    void Round(int thread, int round, Faults *f) {
        const char digit = static_cast<char>('0' + (thread + round) % 10);
        const auto check = [&](bool holds, const char *what) {
            f->Check(holds, thread, round, what);
        };

        // Raw and text values on one attribute, one byte long whatever is written, so any
        // interleaving reads back a digit.
        check(BmsFileWriteInt(false, attr_.c_str(), digit - '0'), "BmsFileWriteInt");
        int value = -1;
        check(BmsFileReadInt(false, attr_.c_str(), &value) && value >= 0 && value <= 9,
              "BmsFileReadInt");
        check(BmsFileWriteBuffer(attr_.c_str(), &digit, 1), "BmsFileWriteBuffer");
        char byte[2] = {};
        check(BmsFileReadBuffer(attr_.c_str(), byte, 1) && byte[0] >= '0' && byte[0] <= '9',
              "BmsFileReadBuffer");
        check(BmsFileWriteStr(false, attr_.c_str(), "7"), "BmsFileWriteStr");
        char text[2] = {};
        check(BmsFileReadStr(false, attr_.c_str(), text, 1) && text[0] >= '0' && text[0] <= '9',
              "BmsFileReadStr");
        check(BmsFileGetSize(attr_.c_str()) == 1, "BmsFileGetSize");
        check(BmsFileCheckExist(false, attr_.c_str()), "BmsFileCheckExist");
        // Three bytes whatever is written; only the last one differs.
        check(round % 2 == 0 ? BmsFileWriteStrInt(false, pair_.c_str(), "w", digit - '0')
                             : BmsFileWriteStrStr(false, pair_.c_str(), "w", "x"),
              "BmsFileWriteStrInt/StrStr");
        char pair[4] = {};
        check(BmsFileReadBuffer(pair_.c_str(), pair, 3) && pair[0] == 'w' && pair[1] == ' ' &&
                  ((pair[2] >= '0' && pair[2] <= '9') || pair[2] == 'x'),
              "BmsFileReadBuffer of the composed text");
        int current = 0;
        check(BmsFileReadTypeInt(false, records_.c_str(), "current", &current) && current == -350,
              "BmsFileReadTypeInt");
        FILE *stream = BmsFileOpenRoStream(false, lines_.c_str());
        check(stream != nullptr, "BmsFileOpenRoStream");
        if (stream != nullptr) {
            std::string read;
            char line[16] = {};
            while (BmsFileReadStream(false, stream, line, sizeof(line)) != nullptr) {
                read += line;
            }
            check(read == "one\ntwo\nthree\n", "BmsFileReadStream");
            BmsFileCloseStream(false, stream);
        }
        const std::string own =
            dir_.Join("t" + std::to_string(thread) + "r" + std::to_string(round));
        WriteFile(own, "x");
        check(BmsFileDelete(false, own.c_str()) && !Exists(own), "BmsFileDelete");

        // Descriptors handed out and closed.
        int fd = -1;
        check(BmsIoctlOpen(false, attr_.c_str(), &fd), "BmsIoctlOpen");
        BmsIoctlClose(false, fd);
        fd = -1;
        const bool polled = BmsPollOpen(false, attr_.c_str(), &fd);
        check(polled, "BmsPollOpen");
        if (polled) {
            char attr[2] = {};
            check(BmsPollRead(false, fd, attr, 1) && attr[0] >= '0' && attr[0] <= '9',
                  "BmsPollRead");
            BmsPollClose(false, fd);
        }
        if (socket_ok_) {
            fd = -1;
            const bool opened = BmsSocketOpen(false, &fd);
            check(opened, "BmsSocketOpen");
            if (opened) {
                check(BmsSocketSetCloseOnExec(false, fd), "BmsSocketSetCloseOnExec");
                check(BmsSocketSetNonblock(false, fd), "BmsSocketSetNonblock");
                BmsSocketClose(false, fd);
            }
        }

        // Properties: a name of the thread's own, read back at once, and one all threads set.
        const std::string key = OwnKey(thread, round % kKeysPerThread);
        check(BmsPropertySetValue(key.c_str(), OwnValue(round).c_str()), "BmsPropertySetValue");
        char property[PROPERTY_VALUE_MAX] = {};
        check(BmsPropertyGetValue(key.c_str(), property, sizeof(property), nullptr) &&
                  property == OwnValue(round),
              "BmsPropertyGetValue of the thread's own name");
        const std::string shared = "t" + std::to_string(thread) + "r" + std::to_string(round);
        check(BmsPropertySetValue("stress.shared", shared.c_str()), "BmsPropertySetValue shared");
        check(BmsPropertyIsNormalMode(), "BmsPropertyIsNormalMode");
        check(!BmsPropertyIsFactoryMode(), "BmsPropertyIsFactoryMode");
        check(BmsPropertyIsDemoVersion(), "BmsPropertyIsDemoVersion");

        // Telemetry, step by step and in one report.
        void *obj = BmsBigDataCreate(false, kPlainEvent + thread);
        check(obj != nullptr, "BmsBigDataCreate");
        if (obj != nullptr) {
            check(BmsBigDataWriteString(false, obj, "text", BigText(thread).c_str()) &&
                      BmsBigDataWriteInt(false, obj, "round", round) &&
                      BmsBigDataWriteLong(false, obj, "thread", thread) &&
                      BmsBigDataWriteFloat(false, obj, "half", 0.5f) &&
                      BmsBigDataWriteArrayInt(false, obj, "cells", kCells, 4),
                  "BmsBigDataWrite...");
            check(BmsBigDataSend(false, obj), "BmsBigDataSend");
            BmsBigDataDestroy(false, obj);
        }
        ReportData report{thread, round};
        check(BmsBigDataReport(false, kReportEvent + thread, FillReport, &report, round),
              "BmsBigDataReport");

        // A thread started and joined.
        pthread_t tid;
        check(BmsThreadCreate(&tid, Worker) == 0 && BmsThreadJoin(tid) == 0,
              "BmsThreadCreate/Join");
        BmsThreadPrintIds("stress");
    }

    TempDir dir_;
    const std::string attr_ = dir_.Join("attr");
    const std::string pair_ = dir_.Join("pair");
    const std::string records_ = dir_.Join("records");
    const std::string lines_ = dir_.Join("lines");
    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    ScopedEnv store_env_{PROPERTY_HOST_FILE_ENV};
    bool socket_ok_ = false;
    long live_before_ = 0;
    std::vector<int> fds_before_;
};

INSTANTIATE_TEST_SUITE_P(Stores, StressTest, ::testing::Values(Store::kPrivate, Store::kFile),
                         [](const ::testing::TestParamInfo<Store> &param) {
                             return param.param == Store::kPrivate ? "PrivateStore" : "StoreFile";
                         });

TEST_P(StressTest, EveryFamilyFromSixteenThreadsAtOnce) {
    if (!socket_ok_) {
        std::cout << "note: the kernel refused the uevent socket here; sockets left out\n";
    }
    const StressRun run = RunStress(
        kThreads, kRounds, [&](int thread, int round, Faults *f) { Round(thread, round, f); });

    for (const Faults &faults : run.faults) {
        EXPECT_EQ(faults.count(), 0) << ::testing::PrintToString(faults.first());
    }
    EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open";
    EXPECT_EQ(plovex_host_live_objects(), live_before_) << "an event object was not destroyed";
    EXPECT_EQ(g_workers_run.load(), kThreads * kRounds);
    EXPECT_EQ(run.other_lines, kThreads * kRounds);

    // Every line whole, under a family's tag, and none an error; none lost.
    const std::set<std::string> tags = {"bms_file",    "bms_ioctl", "bms_poll",
                                        "bms_socket",  "bms_tz",    "bms_property",
                                        "bms_bigdata", "bms_dmd",   "bms_thread"};
    for (int t = 0; t < kThreads; ++t) {
        size_t info = 0;
        for (const LogLine &line : run.lines[static_cast<size_t>(t)]) {
            EXPECT_EQ(line.priority, ANDROID_LOG_INFO) << ::testing::PrintToString(line);
            EXPECT_TRUE(tags.count(line.tag) == 1) << ::testing::PrintToString(line);
            EXPECT_TRUE(!line.text.empty() && line.text.back() == '\n' &&
                        line.text.find('\n') == line.text.size() - 1)
                << ::testing::PrintToString(line);
            info += line.priority == ANDROID_LOG_INFO ? 1 : 0;
        }
        EXPECT_EQ(info, kInfoLinesPerRound * kRounds) << "thread " << t;
    }

    // No property set lost: each name holds the value of its last set.
    for (int t = 0; t < kThreads; ++t) {
        for (int key = 0; key < kKeysPerThread; ++key) {
            int last = key;
            while (last + kKeysPerThread < kRounds) {
                last += kKeysPerThread;
            }
            char value[PROPERTY_VALUE_MAX] = {};
            EXPECT_TRUE(BmsPropertyGetValue(OwnKey(t, key).c_str(), value, sizeof(value), nullptr));
            EXPECT_EQ(std::string(value), OwnValue(last)) << OwnKey(t, key);
        }
    }
    // The shared name holds the last value of one of the threads.
    char shared[PROPERTY_VALUE_MAX] = {};
    EXPECT_TRUE(BmsPropertyGetValue("stress.shared", shared, sizeof(shared), nullptr));
    std::set<std::string> last_values;
    for (int t = 0; t < kThreads; ++t) {
        last_values.insert("t" + std::to_string(t) + "r" + std::to_string(kRounds - 1));
    }
    EXPECT_EQ(last_values.count(shared), 1u) << shared;

    // Every spool line a whole packet, every event there once with what it was given.
    const Spool spool = ReadSpool(spool_);
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), static_cast<size_t>(2 * kThreads * kRounds));
    std::map<std::pair<uint32_t, int64_t>, int> seen;
    for (const SpoolEvent &event : spool.events) {
        const int number = static_cast<int>(event.number);
        ASSERT_GE(event.params.size(), 2u);
        const int64_t round = event.params[number < kReportEvent ? 1 : 0].integer;
        ++seen[{event.number, round}];
        if (number >= kPlainEvent && number < kPlainEvent + kThreads) {
            EXPECT_EQ(event.params, PlainEventParams(number - kPlainEvent, static_cast<int>(round)))
                << "event " << number;
        } else if (number >= kReportEvent && number < kReportEvent + kThreads) {
            EXPECT_EQ(event.params,
                      (SpoolParams{SpoolParam::Integer("round", round),
                                   SpoolParam::Integer("thread", number - kReportEvent)}))
                << "event " << number;
        } else {
            ADD_FAILURE() << "an event nobody sent: " << number;
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ((seen[{kPlainEvent + t, round}]), 1) << "event " << kPlainEvent + t;
            EXPECT_EQ((seen[{kReportEvent + t, round}]), 1) << "event " << kReportEvent + t;
        }
    }
}

}  // namespace
}  // namespace bms::test

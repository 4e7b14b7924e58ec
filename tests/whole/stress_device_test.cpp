// The fixed device paths from 16 threads at once, on the test bed's emulated /sys and /dev: zones
// found and missed, temperatures read, diagnostic records written. Under ThreadSanitizer (the
// tsan preset) a data race fails it; in every build each call gives its result and exactly its
// lines, and no descriptor is left open.
#include <bms/dmd.h>
#include <bms/tz.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/stress.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 40;
constexpr int kZones = 3;

class DeviceStressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bed_.ok()) {
            GTEST_SKIP() << bed_.why();
        }
        bed_.AddZone(0, "cpu\n", "41000\n");
        bed_.AddZone(1, "battery\n", "30500\n");
        bed_.AddZone(2, "usb\n", "28000\n");
        bed_.AddDiagnosticDevice();
        fds_before_ = OpenFds();
    }

    Testbed bed_;
    std::vector<int> fds_before_;
};

TEST_F(DeviceStressTest, ZonesAndRecordsFromSixteenThreadsAtOnce) {
    const StressRun run = RunStress(kThreads, kRounds, [](int thread, int round, Faults *f) {
        const auto check = [&](bool holds, const char *what) {
            f->Check(holds, thread, round, what);
        };
        check(BmsTzGetNo(false, "Battery") == 1, "BmsTzGetNo of a zone");
        check(BmsTzGetNo(false, "gpu") == -1, "BmsTzGetNo of no zone");
        int temp = 0;
        check(BmsTzGetTemp(false, round % kZones, &temp) && temp == (round % kZones == 0   ? 41000
                                                                     : round % kZones == 1 ? 30500
                                                                                           : 28000),
              "BmsTzGetTemp");
        check(BmsDmdWriteInfo(false, "stress", thread, "round"), "BmsDmdWriteInfo");
        check(BmsDmdWriteStr(false, "stress"), "BmsDmdWriteStr");
    });
    for (const Faults &faults : run.faults) {
        EXPECT_EQ(faults.count(), 0) << ::testing::PrintToString(faults.first());
    }
    const std::vector<int> fds = OpenFds();
    EXPECT_EQ(fds, fds_before_) << "a descriptor was left open: " << DescribeFds(fds);

    // Each round: the zone found, and one line for each zone the miss found missing.
    LogLines round_lines = {Info("bms_tz", "find tz type Battery in tzn 1\n")};
    for (int zone = kZones; zone < 32; ++zone) {
        round_lines.push_back(
            Error("bms_file", "file " + ZonePath(zone, "type") + " is invalid\n"));
    }
    LogLines expected;
    for (int round = 0; round < kRounds; ++round) {
        expected.insert(expected.end(), round_lines.begin(), round_lines.end());
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(run.lines[static_cast<size_t>(t)], expected) << "thread " << t;
    }
    // Every record was written whole at the start of the device.
    EXPECT_EQ(bed_.ReadDevice("vqr").compare(0, 6, "stress"), 0) << bed_.ReadDevice("vqr");
}

}  // namespace
}  // namespace bms::test

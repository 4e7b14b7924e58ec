// The base of the telemetry tests: a spool of the test's own, named in the environment, clean
// host controls of the telemetry library, and a check that every event object is gone at the end.
#pragma once

#include <errno.h>
#include <plovex.h>
#include <plovex_host.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/spool.h"

namespace bms::test {

class TelemetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        spool_env_.Set(spool_);
        plovex_host_reset();
        live_before_ = plovex_host_live_objects();
    }
    void TearDown() override {
        plovex_host_reset();
        EXPECT_EQ(plovex_host_live_objects(), live_before_) << "an event object was not destroyed";
    }

    Spool Read() const { return ReadSpool(spool_); }

    // The last event of the spool; fails the test when the spool breaks its form or is empty.
    SpoolEvent LastEvent() const {
        const Spool spool = Read();
        EXPECT_EQ(spool.errors, std::vector<std::string>{});
        EXPECT_FALSE(spool.events.empty());
        return spool.events.empty() ? SpoolEvent{} : spool.events.back();
    }

    // Runs `body` in a child in which the spool is `full_spool_`, on a tmpfs of `size` bytes
    // with `room` of them left (see RunOnFullFilesystem). The test is skipped where the machine
    // gives it no mounts of its own.
    void OnFullSpool(size_t size, size_t room,
                     const std::function<void(const FullFilesystem &)> &body) {
        ASSERT_TRUE(mkdir(full_dir_.c_str(), 0755) == 0 || errno == EEXIST);
        const int status =
            RunOnFullFilesystem(full_dir_, size, room, [&](const FullFilesystem &fs) {
                spool_env_.Set(full_spool_);
                body(fs);
            });
        if (status == kSkippedStatus) {
            GTEST_SKIP() << "no filesystem of the test's own to fill (the reason is above)";
        }
        EXPECT_EQ(status, 0) << "the child's failures are above";
    }

    TempDir dir_;
    const std::string spool_ = dir_.Join("spool");
    const std::string full_dir_ = dir_.Join("full");
    const std::string full_spool_ = full_dir_ + "/spool";
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    long live_before_ = 0;
};

}  // namespace bms::test

// The base of the telemetry tests: a spool of the test's own, named in the environment, clean
// host controls of the telemetry library, and a check that every event object is gone at the end.
#pragma once

#include <plovex.h>
#include <plovex_host.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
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

    TempDir dir_;
    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    long live_before_ = 0;
};

}  // namespace bms::test

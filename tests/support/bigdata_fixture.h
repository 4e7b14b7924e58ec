// The fixture of the telemetry family's tests: the telemetry base with the log captured, event
// objects made without the family's lines, and the family's lines.
#pragma once

#include <plovex.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {

inline const char kBigDataTag[] = "bms_bigdata";

inline LogLine BigDataInfo(const std::string &text) {
    return Info(kBigDataTag, text);
}
inline LogLine BigDataError(const std::string &text) {
    return Error(kBigDataTag, text);
}

inline constexpr long kBeyond32Bits = (1L << 32) + 1;

// Each test also captures the log.
class BigDataTest : public TelemetryTest {
  protected:
    void TearDown() override {
        for (void *obj : objects_) {
            plovex_destroy_eventobj(obj);
        }
        TelemetryTest::TearDown();
    }

    // An event object made without the family's lines, destroyed at the end of the test.
    void *Object(uint32_t number = 1) {
        void *obj = plovex_create_eventobj(number);
        EXPECT_NE(obj, nullptr);
        objects_.push_back(obj);
        return obj;
    }

    // Sends `obj` straight through the library and returns the event the spool received.
    SpoolEvent Sent(void *obj) {
        EXPECT_GE(plovex_send_event(obj), 1);
        return LastEvent();
    }

    LogCapture log_;

  private:
    std::vector<void *> objects_;
};

}  // namespace bms::test

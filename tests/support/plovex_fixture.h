// The fixture of the host telemetry library's tests: the telemetry base, event objects that
// destroy themselves, and setter calls as data.
#pragma once

#include <plovex.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {

struct Destroy {
    void operator()(void *obj) const { plovex_destroy_eventobj(obj); }
};
using Event = std::unique_ptr<void, Destroy>;

inline Event Create(uint32_t number) {
    Event event(plovex_create_eventobj(number));
    EXPECT_NE(event, nullptr);
    return event;
}

// One setter call of a test case.
struct Call {
    enum Op { kString, kInteger, kFloat, kFill } op;
    std::string name;
    std::string text;
    int64_t integer = 0;
    float real = 0;
};

inline Call SetString(std::string name, std::string text) {
    return {Call::kString, std::move(name), std::move(text)};
}
inline Call SetInteger(std::string name, int64_t value) {
    return {Call::kInteger, std::move(name), "", value};
}
inline Call SetFloat(std::string name, float value) {
    return {Call::kFloat, std::move(name), "", 0, value};
}
inline Call Fill(std::string name, int64_t value) {
    return {Call::kFill, std::move(name), "", value};
}

inline int Apply(void *obj, const Call &call) {
    switch (call.op) {
        case Call::kString:
            return plovex_set_param_string_v2(obj, call.name.c_str(), call.text.c_str());
        case Call::kInteger:
            return plovex_set_param_integer_v2(obj, call.name.c_str(), call.integer);
        case Call::kFloat:
            return plovex_set_param_float_v2(obj, call.name.c_str(), call.real);
        case Call::kFill:
            return plovex_fill_array_param_integer_v2(obj, call.name.c_str(), call.integer);
    }
    return -1;
}

class PlovexTest : public TelemetryTest {
  protected:
    // The one event of the spool; fails the test when there is not exactly one.
    SpoolEvent OnlyEvent() const {
        EXPECT_EQ(Read().events.size(), 1u);
        return LastEvent();
    }
};

}  // namespace bms::test

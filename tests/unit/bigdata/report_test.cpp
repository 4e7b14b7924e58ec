// A whole report in one call over the host telemetry library (src/bigdata/report.cpp): the
// steps' lines, and the object made and destroyed once on every path.
#include <limits.h>
#include <math.h>
#include <plovex.h>
#include <plovex_host.h>
#include <stdint.h>
#include <unistd.h>

#include <bms/bigdata.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bigdata_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/log_capture.h"
#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// --- BmsBigDataReport ------------------------------------------------------------------------

// What a fill function saw and what it does: the caller's data of the tests.
struct Fill {
    // Returned by the fill once its write has succeeded: 0 lets the report go on to the send,
    // while the tests use 1 and -3 to abandon it.
    int result = 0;
    // Goes to the write call inside the fill and is separate from the debug argument of
    // BmsBigDataReport. A test that expects no INFO lines has to turn both off.
    bool debug = true;
    // Stays 0 when the report is refused or the create fails, which proves that the fill was never
    // reached.
    int calls = 0;
    int len = 0;
    void *obj = nullptr;
    // Taken inside the fill, because the object is gone again by the time BmsBigDataReport
    // returns.
    long live = 0;
};

// Records its arguments before it writes, so they can be checked even when the write fails. A
// failed write returns -1 whatever result holds. It dereferences data at once, so it relies on the
// report refusing a null data first.
int FillOneString(void *obj, void *data, int len) {
    Fill *fill = static_cast<Fill *>(data);
    ++fill->calls;
    fill->obj = obj;
    fill->len = len;
    fill->live = plovex_host_live_objects();
    if (!BmsBigDataWriteString(fill->debug, obj, "model", "abc")) {
        return -1;
    }
    return fill->result;
}

TEST_F(BigDataTest, Report_WritesTheLinesOfEachStepInOrder) {
    Fill fill;
    EXPECT_TRUE(BmsBigDataReport(true, kBeyond32Bits, FillOneString, &fill, 7));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex create succ, event=4294967297\n"),
                                     BigDataInfo("plovex write succ, string model:abc\n"),
                                     BigDataInfo("plovex send 1 packets succ\n"),
                                     BigDataInfo("plovex destroy succ\n")}));
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 1u);
    // The spooled number is 1, the low 32 bits of 4294967297 (2^32 + 1), while the create line
    // above shows the whole value.
    EXPECT_EQ(spool.events[0].number, 1u);
    EXPECT_EQ(spool.events[0].params, SpoolParams{Param::String("model", "abc")});
}

TEST_F(BigDataTest, Report_DestroysTheObjectExactlyOnceOnEveryPath) {
    const std::string create = "plovex create succ, event=5\n";
    const std::string destroy = "plovex destroy succ\n";
    const std::string write = "plovex write succ, string model:abc\n";
    struct Case {
        const char *what;
        int fill_result;
        plovex_host_op fail;  // PLOVEX_HOST_OP_COUNT: nothing fails
        bool sent;
        LogLines debug_lines;
        // With debug off the INFO lines disappear but the ERROR lines stay, so only the failing
        // cases expect anything here.
        LogLines quiet_lines;
        // Counts attempts, not successes: the case whose send fails still expects 1.
        unsigned long sends;
        // 0 only where the create fails, since there is then no object to destroy; an abandoned
        // fill and a failed send still expect 1.
        unsigned long destroys;
    };
    const Case cases[] = {
        {"sent",
         0,
         PLOVEX_HOST_OP_COUNT,
         true,
         {BigDataInfo(create), BigDataInfo(write), BigDataInfo("plovex send 1 packets succ\n"),
          BigDataInfo(destroy)},
         {},
         1,
         1},
        {"fill abandons with 1",
         1,
         PLOVEX_HOST_OP_COUNT,
         false,
         {BigDataInfo(create), BigDataInfo(write), BigDataInfo(destroy)},
         {},
         0,
         1},
        {"fill abandons with -3",
         -3,
         PLOVEX_HOST_OP_COUNT,
         false,
         {BigDataInfo(create), BigDataInfo(write), BigDataInfo(destroy)},
         {},
         0,
         1},
        {"send fails",
         0,
         PLOVEX_HOST_SEND,
         false,
         {BigDataInfo(create), BigDataInfo(write), BigDataError("plovex send failed\n"),
          BigDataInfo(destroy)},
         {BigDataError("plovex send failed\n")},
         1,
         1},
        {"create fails",
         0,
         PLOVEX_HOST_CREATE,
         false,
         {BigDataError("plovex create failed, event=5\n")},
         {BigDataError("plovex create failed, event=5\n")},
         0,
         0},
    };
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (debug ? ", debug" : ""));
            // The call counts below are per case, so the host library must start afresh each time;
            // a failure armed for one case must not reach the next either.
            plovex_host_reset();
            if (c.fail != PLOVEX_HOST_OP_COUNT) {
                // Armed after the reset and before the report, so that the first call of the
                // chosen operation is the one that fails.
                ASSERT_EQ(plovex_host_fail_call(c.fail, 1), 0);
            }
            Fill fill;
            fill.result = c.fill_result;
            fill.debug = debug;
            EXPECT_EQ(BmsBigDataReport(debug, 5, FillOneString, &fill, 0), c.sent);
            EXPECT_EQ(log_.Take(), debug ? c.debug_lines : c.quiet_lines);
            // Without an object there is nothing to fill, so a failed create must skip the fill.
            EXPECT_EQ(fill.calls, c.fail == PLOVEX_HOST_CREATE ? 0 : 1);
            EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_SEND), c.sends);
            EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), c.destroys);
            // Compared with the fixture's starting count rather than with 0, so that only objects
            // left over by this report matter.
            EXPECT_EQ(plovex_host_live_objects(), live_before_);
        }
    }
}

TEST_F(BigDataTest, Report_RefusesANullFillOrDataAndCreatesNothing) {
    Fill fill;
    EXPECT_FALSE(BmsBigDataReport(true, 5, nullptr, &fill, 1));
    // Debug is off here and on in the call above, yet both log the same line: the refusal is an
    // error and does not depend on debug.
    EXPECT_FALSE(BmsBigDataReport(false, 5, FillOneString, nullptr, 1));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataError("cb or data is null\n"),
                                     BigDataError("cb or data is null\n")}));
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_CREATE), 0u);
    EXPECT_EQ(fill.calls, 0);
}

TEST_F(BigDataTest, Report_HandsTheLiveObjectDataAndLenToTheFillUnchanged) {
    // The length means nothing to the report itself, so zero, a negative number and the largest
    // int must all arrive as given and none may be refused.
    for (const int len : {0, -5, INT_MAX}) {
        Fill fill;
        fill.debug = false;
        EXPECT_TRUE(BmsBigDataReport(false, 9, FillOneString, &fill, len));
        EXPECT_EQ(fill.calls, 1);
        EXPECT_EQ(fill.len, len);
        EXPECT_NE(fill.obj, nullptr);
        // Exactly one more than at the start: the object exists while the fill runs, and the
        // report has made no second one.
        EXPECT_EQ(fill.live, live_before_ + 1);
    }
    // One event for each of the three lengths, as the spool gathers them over the loop.
    EXPECT_EQ(Read().events.size(), 3u);
}

}  // namespace
}  // namespace bms::test

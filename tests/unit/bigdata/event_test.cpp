// An event object made, sent and destroyed over the host telemetry library
// (src/bigdata/event.cpp): results, exact lines, and what the spool receives.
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

// --- BmsBigDataCreate ------------------------------------------------------------------------

TEST_F(BigDataTest, Create_NarrowsTheNumberForTheLibraryAndLogsItWhole) {
    // `created` is the number the library should hold, the low 32 bits of `event`, while `line`
    // prints the full long.
    struct Case {
        long event;
        uint32_t created;
        const char *line;
    };
    // 4294967297 is 2^32 + 1, so it narrows to 1; -1 keeps all its low bits set and becomes
    // UINT32_MAX; LONG_MIN + 7 has only bit 63 and the low three bits set, which leaves 7.
    const Case cases[] = {
        {901001, 901001u, "plovex create succ, event=901001\n"},
        {kBeyond32Bits, 1u, "plovex create succ, event=4294967297\n"},
        {-1, UINT32_MAX, "plovex create succ, event=-1\n"},
        {LONG_MIN + 7, 7u, "plovex create succ, event=-9223372036854775801\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        for (const bool debug : {false, true}) {
            void *obj = BmsBigDataCreate(debug, c.event);
            ASSERT_NE(obj, nullptr);
            // Success is logged only with debug on. Take also empties the capture, so each pass
            // sees only its own lines.
            EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo(c.line)} : LogLines{});
            EXPECT_EQ(Sent(obj).number, c.created);
            plovex_destroy_eventobj(obj);
        }
    }
}

// The failure is armed again on each pass, because an armed failure is used up by the call it
// hits. The number would narrow to 1, so the line also proves that the message is built from the
// caller's long.
TEST_F(BigDataTest, Create_FailureLogsTheWholeNumberWhateverTheFlag) {
    for (const bool debug : {false, true}) {
        ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_CREATE, 1), 0);
        EXPECT_EQ(BmsBigDataCreate(debug, kBeyond32Bits), nullptr);
        EXPECT_EQ(log_.Take(), LogLines{BigDataError("plovex create failed, event=4294967297\n")});
    }
}

// --- BmsBigDataSend and BmsBigDataDestroy ----------------------------------------------------

TEST_F(BigDataTest, Send_ReportsThePacketsAndKeepsTheObject) {
    // The same object is sent twice, which works only if a send leaves it alive with its
    // parameters.
    void *obj = Object(42);
    ASSERT_EQ(plovex_set_param_string_v2(obj, "log", std::string(3000, 'x').c_str()), 0);
    EXPECT_TRUE(BmsBigDataSend(true, obj));
    EXPECT_TRUE(BmsBigDataSend(false, obj));
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 2u);
    // The packet count comes from what the spool received, so the logged number is checked against
    // the library's real split and not against a constant.
    const size_t packets = spool.events[0].packets;
    EXPECT_GT(packets, 1u);
    EXPECT_EQ(log_.Take(),
              LogLines{BigDataInfo("plovex send " + std::to_string(packets) + " packets succ\n")});
}

// A send that returns 0 packets counts as success: only a failure of the library makes the call
// false, and the debug line then reports 0.
TEST_F(BigDataTest, Send_ZeroPacketsWithTelemetryOffIsASuccess) {
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    off.Unset();
    void *obj = Object();
    EXPECT_TRUE(BmsBigDataSend(true, obj));
    EXPECT_TRUE(BmsBigDataSend(false, obj));
    EXPECT_EQ(log_.Take(), LogLines{BigDataInfo("plovex send 0 packets succ\n")});
    EXPECT_FALSE(Exists(spool_));
}

// Each pass fails in two ways: first the spool variable names a directory, which cannot be written
// as a file, then the library is told to refuse the next send. Both give the same single line,
// with debug on or off.
TEST_F(BigDataTest, Send_FailureIsAnErrorWhateverTheFlag) {
    void *obj = Object();
    for (const bool debug : {false, true}) {
        {
            ScopedEnv directory(PLOVEX_SPOOL_ENV);
            directory.Set(dir_.path());
            EXPECT_FALSE(BmsBigDataSend(debug, obj));
        }
        ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 1), 0);
        EXPECT_FALSE(BmsBigDataSend(debug, obj));
        EXPECT_EQ(log_.Take(), (LogLines{BigDataError("plovex send failed\n"),
                                         BigDataError("plovex send failed\n")}));
    }
    EXPECT_FALSE(BmsBigDataSend(true, nullptr));
    EXPECT_EQ(log_.Take(), LogLines{BigDataError("obj is null\n")});
    // Two passes of two failed sends make four; the null object was turned away before the library
    // was called.
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_SEND), 4u);
}

// What a service sees when the spool's filesystem fills up: the send that runs out of room
// fails, and the one acknowledged after the room is back reaches the spool whole.
TEST_F(BigDataTest, Send_OnAFullFilesystemFailsAndTheNextAcknowledgedEventIsKept) {
    const std::string text(1500, 'x');  // two packets a send
    OnFullSpool(16 * 1024, 4096, [&](const FullFilesystem &fs) {
        void *obj = Object(901001);
        ASSERT_EQ(plovex_set_param_string_v2(obj, "text", text.c_str()), 0);
        size_t acknowledged = 0;
        // The bound of ten keeps the loop finite if the filesystem never fills; the error line
        // expected below would then be missing and fail the test.
        while (acknowledged < 10 && BmsBigDataSend(false, obj)) {
            ++acknowledged;
        }
        // Debug is off, so the sends that succeeded left no line and the one that ran out of room
        // left exactly one.
        EXPECT_EQ(log_.Take(), LogLines{BigDataError("plovex send failed\n")});
        // Removing the filler gives the filesystem its room back, so the same object can be sent
        // again.
        ASSERT_EQ(unlink(fs.filler.c_str()), 0);
        EXPECT_TRUE(BmsBigDataSend(true, obj));
        ++acknowledged;
        EXPECT_EQ(log_.Take(), LogLines{BigDataInfo("plovex send 2 packets succ\n")});

        const Spool spool = ReadSpool(full_spool_);
        EXPECT_EQ(spool.errors, std::vector<std::string>{});
        // The failed send must not show up as an event, nor as a read error above: with three
        // sends acknowledged before the failure, the spool holds four events after the last one.
        EXPECT_EQ(spool.events.size(), acknowledged);
        for (const SpoolEvent &event : spool.events) {
            EXPECT_EQ(event.params, SpoolParams{Param::String("text", text)});
        }
    });
}

// The objects are made with the library's own call, so that the log holds only what the destroy
// writes.
TEST_F(BigDataTest, Destroy_FreesTheObjectAndRefusesNull) {
    for (const bool debug : {false, true}) {
        void *obj = plovex_create_eventobj(1);
        ASSERT_NE(obj, nullptr);
        BmsBigDataDestroy(debug, obj);
        EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo("plovex destroy succ\n")} : LogLines{});
    }
    // Back to the count from before the test: the destroy really released both objects and did not
    // merely log it.
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    BmsBigDataDestroy(true, nullptr);
    EXPECT_EQ(log_.Take(), LogLines{BigDataError("obj is null\n")});
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), 2u);
}

// The whole path of a service with debug off: all steps succeed without a line, and the parameters
// arrive in the order they were written. Int and long both reach the spool as integers.
TEST_F(BigDataTest, StepByStep_AnEventWithEveryTypeReachesTheSpool) {
    void *obj = BmsBigDataCreate(false, 901001);
    ASSERT_NE(obj, nullptr);
    const int cells[] = {1, 2, 3};
    EXPECT_TRUE(BmsBigDataWriteInt(false, obj, "level", 80));
    EXPECT_TRUE(BmsBigDataWriteLong(false, obj, "volt", 4200));
    EXPECT_TRUE(BmsBigDataWriteFloat(false, obj, "temp", 36.5f));
    EXPECT_TRUE(BmsBigDataWriteString(false, obj, "model", "abc"));
    EXPECT_TRUE(BmsBigDataWriteArrayInt(false, obj, "cells", cells, 3));
    EXPECT_TRUE(BmsBigDataSend(false, obj));
    BmsBigDataDestroy(false, obj);
    EXPECT_EQ(log_.Take(), LogLines{});

    EXPECT_EQ(Read().events.size(), 1u);
    const SpoolEvent sent = LastEvent();
    EXPECT_EQ(sent.number, 901001u);
    EXPECT_EQ(sent.params, (SpoolParams{Param::Integer("level", 80), Param::Integer("volt", 4200),
                                        Param::Float("temp", 36.5f), Param::String("model", "abc"),
                                        Param::Array("cells", {1, 2, 3})}));
}

}  // namespace
}  // namespace bms::test

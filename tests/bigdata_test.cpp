// The telemetry family over the host telemetry library: results, exact lines, and what the
// spool receives.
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

#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/log_capture.h"
#include "support/spool.h"
#include "support/telemetry_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// Calls the BmsBigData functions against a host plovex library and checks the result, the exact
// log lines and the event in the spool together. Host controls make a chosen library call fail and
// count the calls that arrived. Success lines are expected with the debug flag alone, error lines
// with or without it. Take() empties the captured log, so a list compared later holds just the
// lines written since. Objects made directly through the library add no family line.
const char kTag[] = "bms_bigdata";

LogLine BigDataInfo(const std::string &text) {
    return Info(kTag, text);
}
LogLine BigDataError(const std::string &text) {
    return Error(kTag, text);
}

// 4294967297: its low 32 bits are 1, so a number cut to 32 bits shows as 1 and a whole one does
// not. The shift needs a 64-bit long.
constexpr long kBeyond32Bits = (1L << 32) + 1;

// Each test also captures the log.
class BigDataTest : public TelemetryTest {
  protected:
    // Objects are released before the base class tears down. A test that destroys an object itself
    // must not take it from Object(), or it would be freed twice.
    void TearDown() override {
        for (void *obj : objects_) {
            plovex_destroy_eventobj(obj);
        }
        TelemetryTest::TearDown();
    }

    // An event object made without the family's lines, destroyed at the end of the test.
    void *Object(uint32_t number = 1) {
        // EXPECT rather than ASSERT, as a function that returns a value cannot use the ASSERT
        // macros.
        void *obj = plovex_create_eventobj(number);
        EXPECT_NE(obj, nullptr);
        objects_.push_back(obj);
        return obj;
    }

    // Sends `obj` straight through the library and returns the event the spool received.
    SpoolEvent Sent(void *obj) {
        // The return is a packet count, so at least 1 means that the event left. The object stays
        // alive afterwards.
        EXPECT_GE(plovex_send_event(obj), 1);
        return LastEvent();
    }

    LogCapture log_;

  private:
    std::vector<void *> objects_;
};

// --- BmsBigDataCreate ------------------------------------------------------------------------

TEST_F(BigDataTest, Create_NarrowsTheNumberForTheLibraryAndLogsItWhole) {
    struct Case {
        long event;
        uint32_t created;
        const char *line;
    };
    // Narrowing keeps the low 32 bits: -1 becomes 4294967295, and LONG_MIN + 7 has its top bit and
    // the low bits of 7 set, so 7 remains. The log prints the long before that cut, which is why
    // the two columns can differ.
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
            EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo(c.line)} : LogLines{});
            EXPECT_EQ(Sent(obj).number, c.created);
            plovex_destroy_eventobj(obj);
        }
    }
}

TEST_F(BigDataTest, Create_FailureLogsTheWholeNumberWhateverTheFlag) {
    for (const bool debug : {false, true}) {
        ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_CREATE, 1), 0);
        EXPECT_EQ(BmsBigDataCreate(debug, kBeyond32Bits), nullptr);
        EXPECT_EQ(log_.Take(), LogLines{BigDataError("plovex create failed, event=4294967297\n")});
    }
}

// --- The scalar writers ----------------------------------------------------------------------

// One writer call with what it sets and the two lines it may write.
struct WriteCase {
    const char *what;
    std::function<bool(bool debug, void *obj)> write;
    // The library setter to make fail; the int and long writers share the integer one.
    plovex_host_op op;
    Param param;
    std::string succ;
    std::string failed;
};

TEST_F(BigDataTest, Writers_SetTheValueAndLogEachOutcome) {
    // Several values expose a wrong conversion. -80 widened without its sign would arrive as
    // 4294967216, and 4294971496 is 2^32 + 4200, so a cut to 32 bits would arrive as 4200. Floats
    // near 1.5e10 are multiples of 1024, and 15000000512 is the one that 1.5e10f rounds to; 36.5
    // is exact.
    const WriteCase cases[] = {
        {"string",
         [](bool debug, void *obj) { return BmsBigDataWriteString(debug, obj, "model", "abc"); },
         PLOVEX_HOST_SET_STRING, Param::String("model", "abc"),
         "plovex write succ, string model:abc\n", "plovex write failed, string model:abc\n"},
        {"int, sign-extended",
         [](bool debug, void *obj) { return BmsBigDataWriteInt(debug, obj, "level", -80); },
         PLOVEX_HOST_SET_INTEGER, Param::Integer("level", -80),
         "plovex write succ, int level:-80\n", "plovex write failed, int level:-80\n"},
        {"int minimum",
         [](bool debug, void *obj) { return BmsBigDataWriteInt(debug, obj, "low", INT_MIN); },
         PLOVEX_HOST_SET_INTEGER, Param::Integer("low", INT_MIN),
         "plovex write succ, int low:-2147483648\n", "plovex write failed, int low:-2147483648\n"},
        {"long beyond 32 bits",
         [](bool debug, void *obj) { return BmsBigDataWriteLong(debug, obj, "volt", 4294971496L); },
         PLOVEX_HOST_SET_INTEGER, Param::Integer("volt", 4294971496L),
         "plovex write succ, long volt:4294971496\n",
         "plovex write failed, long volt:4294971496\n"},
        {"long minimum",
         [](bool debug, void *obj) { return BmsBigDataWriteLong(debug, obj, "low", LONG_MIN); },
         PLOVEX_HOST_SET_INTEGER, Param::Integer("low", LONG_MIN),
         "plovex write succ, long low:-9223372036854775808\n",
         "plovex write failed, long low:-9223372036854775808\n"},
        {"float",
         [](bool debug, void *obj) { return BmsBigDataWriteFloat(debug, obj, "temp", 36.5f); },
         PLOVEX_HOST_SET_FLOAT, Param::Float("temp", 36.5f),
         "plovex write succ, float temp:36.500000\n",
         "plovex write failed, float temp:36.500000\n"},
        {"float, its exact value through double",
         [](bool debug, void *obj) { return BmsBigDataWriteFloat(debug, obj, "big", 1.5e10f); },
         PLOVEX_HOST_SET_FLOAT, Param::Float("big", 1.5e10f),
         "plovex write succ, float big:15000000512.000000\n",
         "plovex write failed, float big:15000000512.000000\n"},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool debug : {false, true}) {
            void *obj = Object();
            EXPECT_TRUE(c.write(debug, obj));
            EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo(c.succ)} : LogLines{});
            EXPECT_EQ(Sent(obj).params, SpoolParams{c.param});

            // A second object keeps the refused write apart from the value just stored. The
            // failure count starts at the arming, so 1 means the next call although this setter
            // has already been called, and that call uses the failure up.
            void *refusing = Object();
            ASSERT_EQ(plovex_host_fail_call(c.op, 1), 0);
            EXPECT_FALSE(c.write(debug, refusing));
            EXPECT_EQ(log_.Take(), LogLines{BigDataError(c.failed)});
            EXPECT_EQ(Sent(refusing).params, SpoolParams{});
        }
    }
}

// No failure is armed here: the library itself turns away NaN, an empty name and a name one
// character over PLOVEX_NAME_MAX. The lines repeat the bad argument as given, so the empty name
// leaves "int :5".
TEST_F(BigDataTest, Writers_ValuesTheLibraryRefusesAreLoggedAsFailures) {
    void *obj = Object();
    EXPECT_FALSE(BmsBigDataWriteFloat(true, obj, "temp", NAN));
    EXPECT_FALSE(BmsBigDataWriteInt(true, obj, "", 5));
    const std::string long_name(PLOVEX_NAME_MAX + 1, 'n');
    EXPECT_FALSE(BmsBigDataWriteString(false, obj, long_name.c_str(), "v"));
    EXPECT_EQ(log_.Take(),
              (LogLines{BigDataError("plovex write failed, float temp:nan\n"),
                        BigDataError("plovex write failed, int :5\n"),
                        BigDataError("plovex write failed, string " + long_name + ":v\n")}));
}

TEST_F(BigDataTest, Writers_RefuseNullsWithTheirOwnMessageAndCallNothing) {
    void *obj = Object();
    const int values[] = {1};
    // Writers that take a pointer value name three arguments; int, long and float come by value,
    // so their message names two.
    const std::string both = "obj or para or value is null\n";
    const std::string pair = "obj or para is null\n";
    struct Case {
        const char *what;
        std::function<bool()> write;
        std::string line;
    };
    // The last row passes count 0 with null values and is still refused: the null check comes
    // before the count is looked at. The lambdas refer to obj and values, so they must run inside
    // this test.
    const Case cases[] = {
        {"string obj", [&] { return BmsBigDataWriteString(true, nullptr, "p", "v"); }, both},
        {"string para", [&] { return BmsBigDataWriteString(true, obj, nullptr, "v"); }, both},
        {"string value", [&] { return BmsBigDataWriteString(true, obj, "p", nullptr); }, both},
        {"int obj", [&] { return BmsBigDataWriteInt(true, nullptr, "p", 1); }, pair},
        {"int para", [&] { return BmsBigDataWriteInt(true, obj, nullptr, 1); }, pair},
        {"long para", [&] { return BmsBigDataWriteLong(true, obj, nullptr, 1); }, pair},
        {"float obj", [&] { return BmsBigDataWriteFloat(true, nullptr, "p", 1); }, pair},
        {"array obj", [&] { return BmsBigDataWriteArrayInt(true, nullptr, "p", values, 1); }, both},
        {"array para", [&] { return BmsBigDataWriteArrayInt(true, obj, nullptr, values, 1); },
         both},
        {"array values", [&] { return BmsBigDataWriteArrayInt(true, obj, "p", nullptr, 1); }, both},
        {"array values, count 0",
         [&] { return BmsBigDataWriteArrayInt(false, obj, "p", nullptr, 0); }, both},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(log_.Take(), LogLines{BigDataError(c.line)}) << c.what;
    }
    for (const plovex_host_op op : {PLOVEX_HOST_SET_STRING, PLOVEX_HOST_SET_INTEGER,
                                    PLOVEX_HOST_SET_FLOAT, PLOVEX_HOST_FILL_ARRAY}) {
        EXPECT_EQ(plovex_host_calls(op), 0u) << "op " << op;
    }
}

// --- BmsBigDataWriteArrayInt -----------------------------------------------------------------

TEST_F(BigDataTest, WriteArrayInt_AppendsEveryElementInOrderAndLogsEach) {
    void *obj = Object();
    const int first[] = {3, -2};
    const int second[] = {INT_MAX};
    EXPECT_TRUE(BmsBigDataWriteArrayInt(true, obj, "cells", first, 2));
    // This call adds to the array already stored under the name rather than replacing it, giving
    // one parameter with three elements. It runs without the flag, so the log holds the two lines
    // of the first call.
    EXPECT_TRUE(BmsBigDataWriteArrayInt(false, obj, "cells", second, 1));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex write succ, array[0] cells:3\n"),
                                     BigDataInfo("plovex write succ, array[1] cells:-2\n")}));
    EXPECT_EQ(Sent(obj).params, SpoolParams{Param::Array("cells", {3, -2, INT_MAX})});
}

TEST_F(BigDataTest, WriteArrayInt_StopsAtARefusedElementAndKeepsTheOnesBefore) {
    void *obj = Object();
    const int values[] = {10, 20, 30, 40};
    // The third fill fails: 10 and 20 are in, 30 is refused and 40 is not tried. That makes 3
    // library calls, as the refused one counts, and the two stored elements stay in the event
    // without being rolled back.
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_FILL_ARRAY, 3), 0);
    EXPECT_FALSE(BmsBigDataWriteArrayInt(true, obj, "cells", values, 4));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex write succ, array[0] cells:10\n"),
                                     BigDataInfo("plovex write succ, array[1] cells:20\n"),
                                     BigDataError("plovex write failed, array[2] cells:30\n")}));
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_FILL_ARRAY), 3u);
    EXPECT_EQ(Sent(obj).params, SpoolParams{Param::Array("cells", {10, 20})});
}

TEST_F(BigDataTest, WriteArrayInt_CountBelowOneSetsAndLogsNothing) {
    void *obj = Object();
    const int values[] = {1, 2};
    // A count below one is a success that leaves not even an empty array in the event. A negative
    // count read as unsigned would become billions of elements and run past the two given.
    for (const int count : {0, -1, INT_MIN}) {
        EXPECT_TRUE(BmsBigDataWriteArrayInt(true, obj, "cells", values, count)) << count;
    }
    EXPECT_EQ(log_.Take(), LogLines{});
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_FILL_ARRAY), 0u);
    EXPECT_EQ(Sent(obj).params, SpoolParams{});
}

// --- BmsBigDataSend and BmsBigDataDestroy ----------------------------------------------------

TEST_F(BigDataTest, Send_ReportsThePacketsAndKeepsTheObject) {
    void *obj = Object(42);
    // Set through the library, so no write line joins the expected log. At 3000 characters the
    // value needs more than one packet.
    ASSERT_EQ(plovex_set_param_string_v2(obj, "log", std::string(3000, 'x').c_str()), 0);
    EXPECT_TRUE(BmsBigDataSend(true, obj));
    EXPECT_TRUE(BmsBigDataSend(false, obj));
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 2u);
    // Taken from the spool instead of a fixed number, so the test does not depend on how the
    // library splits a value. Two events from one object show that sending does not use it up.
    const size_t packets = spool.events[0].packets;
    EXPECT_GT(packets, 1u);
    EXPECT_EQ(log_.Take(),
              LogLines{BigDataInfo("plovex send " + std::to_string(packets) + " packets succ\n")});
}

TEST_F(BigDataTest, Send_ZeroPacketsWithTelemetryOffIsASuccess) {
    // Without the spool variable the library sends nothing and reports 0 packets. The family has
    // to take 0 as success, or a send with telemetry off would be logged as an error.
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    off.Unset();
    void *obj = Object();
    EXPECT_TRUE(BmsBigDataSend(true, obj));
    EXPECT_TRUE(BmsBigDataSend(false, obj));
    EXPECT_EQ(log_.Take(), LogLines{BigDataInfo("plovex send 0 packets succ\n")});
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(BigDataTest, Send_FailureIsAnErrorWhateverTheFlag) {
    void *obj = Object();
    for (const bool debug : {false, true}) {
        {
            // A directory cannot be written as the spool file, so this send fails inside the
            // library. The block ends the setting before the second send, whose failure is the
            // armed one.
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
    // Two passes with two failing sends each make 4; the null object was turned away before the
    // library.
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
        // Quiet sends leave just the failure in the log. The limit of 10 ends the loop when the
        // spool does not fill, and the missing error line then fails the test.
        while (acknowledged < 10 && BmsBigDataSend(false, obj)) {
            ++acknowledged;
        }
        EXPECT_EQ(log_.Take(), LogLines{BigDataError("plovex send failed\n")});
        ASSERT_EQ(unlink(fs.filler.c_str()), 0);
        EXPECT_TRUE(BmsBigDataSend(true, obj));
        ++acknowledged;
        EXPECT_EQ(log_.Take(), LogLines{BigDataInfo("plovex send 2 packets succ\n")});

        const Spool spool = ReadSpool(full_spool_);
        EXPECT_EQ(spool.errors, std::vector<std::string>{});
        // A failed send must leave no event and no broken record. With 2 sends accepted before the
        // failure, the later one makes 3, and the spool must read back exactly 3 events.
        EXPECT_EQ(spool.events.size(), acknowledged);
        for (const SpoolEvent &event : spool.events) {
            EXPECT_EQ(event.params, SpoolParams{Param::String("text", text)});
        }
    });
}

TEST_F(BigDataTest, Destroy_FreesTheObjectAndRefusesNull) {
    for (const bool debug : {false, true}) {
        // Made through the library and kept out of objects_, as teardown would otherwise free it a
        // second time.
        void *obj = plovex_create_eventobj(1);
        ASSERT_NE(obj, nullptr);
        BmsBigDataDestroy(debug, obj);
        EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo("plovex destroy succ\n")} : LogLines{});
    }
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    BmsBigDataDestroy(true, nullptr);
    EXPECT_EQ(log_.Take(), LogLines{BigDataError("obj is null\n")});
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), 2u);
}

// The flag is off throughout, so any line at all fails the test. The object is gone before the
// spool is read, so the event has to stand on its own. Int and long both arrive as integers, and
// the parameters keep the order of the writes.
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

// --- BmsBigDataReport ------------------------------------------------------------------------

// What a fill function saw and what it does: the caller's data of the tests.
struct Fill {
    // Returned when the write succeeds: 0 lets the report go on to send, and a nonzero value
    // abandons it, as 1 and -3 show below.
    int result = 0;
    bool debug = true;
    int calls = 0;
    int len = 0;
    void *obj = nullptr;
    long live = 0;
};

// data has to point to a Fill. What was received is recorded before the write, so a call is
// counted even when the write fails, and a failed write gives -1, which abandons the report.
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
    // The fill's own write line falls between create and send, and destroy comes last, after the
    // packets are out. Event 4294967297 is logged whole and arrives in the spool as 1.
    EXPECT_TRUE(BmsBigDataReport(true, kBeyond32Bits, FillOneString, &fill, 7));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex create succ, event=4294967297\n"),
                                     BigDataInfo("plovex write succ, string model:abc\n"),
                                     BigDataInfo("plovex send 1 packets succ\n"),
                                     BigDataInfo("plovex destroy succ\n")}));
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 1u);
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
        LogLines quiet_lines;
        unsigned long sends;
        unsigned long destroys;
    };
    // Once create has succeeded, each way out has one destroy: after a send, after a nonzero fill
    // result of either sign, after a failed send. When create fails there is no object, so neither
    // fill nor destroy runs.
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
            // Starts the call counts from 0 again, before the new failure is armed. Without it the
            // second pass of "sent" would count 2 sends instead of 1.
            plovex_host_reset();
            if (c.fail != PLOVEX_HOST_OP_COUNT) {
                ASSERT_EQ(plovex_host_fail_call(c.fail, 1), 0);
            }
            Fill fill;
            fill.result = c.fill_result;
            fill.debug = debug;
            EXPECT_EQ(BmsBigDataReport(debug, 5, FillOneString, &fill, 0), c.sent);
            EXPECT_EQ(log_.Take(), debug ? c.debug_lines : c.quiet_lines);
            EXPECT_EQ(fill.calls, c.fail == PLOVEX_HOST_CREATE ? 0 : 1);
            EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_SEND), c.sends);
            EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), c.destroys);
            EXPECT_EQ(plovex_host_live_objects(), live_before_);
        }
    }
}

// Null data is refused even though a fill might not need it. The check comes before create, so
// there is no object to release and the fill is not called.
TEST_F(BigDataTest, Report_RefusesANullFillOrDataAndCreatesNothing) {
    Fill fill;
    EXPECT_FALSE(BmsBigDataReport(true, 5, nullptr, &fill, 1));
    EXPECT_FALSE(BmsBigDataReport(false, 5, FillOneString, nullptr, 1));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataError("cb or data is null\n"),
                                     BigDataError("cb or data is null\n")}));
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_CREATE), 0u);
    EXPECT_EQ(fill.calls, 0);
}

TEST_F(BigDataTest, Report_HandsTheLiveObjectDataAndLenToTheFillUnchanged) {
    // len is handed on without a range check, so a fill has to judge it itself. A live count of
    // one above the start in each pass also shows that the earlier passes released their objects.
    for (const int len : {0, -5, INT_MAX}) {
        Fill fill;
        fill.debug = false;
        EXPECT_TRUE(BmsBigDataReport(false, 9, FillOneString, &fill, len));
        EXPECT_EQ(fill.calls, 1);
        EXPECT_EQ(fill.len, len);
        EXPECT_NE(fill.obj, nullptr);
        EXPECT_EQ(fill.live, live_before_ + 1);
    }
    EXPECT_EQ(Read().events.size(), 3u);
}

}  // namespace
}  // namespace bms::test

// bmsctl event (calls/bigdata.cpp): typed parameters in one report, what is refused before
// anything is created, and telemetry that is off.
#include <plovex_host.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/spool.h"

namespace bms::test {
namespace {

// Pins down how one argument is split: the name ends at the first '=', the type letter at the ':'
// after it, and the rest is the value untouched, so "model=s:a=b:c" gives a string "a=b:c". An
// empty array, "none=a:", is accepted but writes nothing, so it shows up neither in the log nor in
// the report.
TEST_F(BmsctlEventTest, EventSendsTypedParametersInOneReport) {
    const Outcome run = Bmsctl({"--debug", "event", "901001", "level=i:80", "volt=l:4200",
                                "temp=f:36.5", "model=s:a=b:c", "cells=a:1,-2,3", "none=a:"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string lines;
    for (const char *text :
         {"plovex create succ, event=901001\n", "plovex write succ, int level:80\n",
          "plovex write succ, long volt:4200\n", "plovex write succ, float temp:36.500000\n",
          "plovex write succ, string model:a=b:c\n", "plovex write succ, array[0] cells:1\n",
          "plovex write succ, array[1] cells:-2\n", "plovex write succ, array[2] cells:3\n",
          "plovex send 1 packets succ\n", "plovex destroy succ\n"}) {
        lines += Line(run, 'I', "bms_bigdata", text);
    }
    // Compares the whole of stderr, so a missing, extra or reordered line fails, including any
    // line for "none".
    EXPECT_EQ(run.err, lines);

    const Spool spool = ReadSpool(spool_);
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    // An ASSERT, because events[0] is read below.
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(spool.events[0].number, 901001u);
    // The spool keeps "i" and "l" alike as Integer; only the log lines above tell int from long.
    EXPECT_EQ(spool.events[0].params,
              (SpoolParams{SpoolParam::Integer("level", 80), SpoolParam::Integer("volt", 4200),
                           SpoolParam::Float("temp", 36.5f), SpoolParam::String("model", "a=b:c"),
                           SpoolParam::Array("cells", {1, -2, 3})}));
}

// Status 2 marks a bad argument, as against 1 when the library refuses a value or the send fails.
TEST_F(BmsctlEventTest, EventRefusesMalformedArgumentsBeforeCreatingAnything) {
    // The two numeric limits: 99999999999999999999 does not fit in 64 bits, and 2147483648 is one
    // more than the largest 32-bit int.
    const std::vector<std::vector<std::string>> cases = {
        {"event"},
        {"event", "x"},
        {"event", "99999999999999999999"},
        {"event", "1", "level"},
        {"event", "1", "level=i80"},
        {"event", "1", "level=q:1"},
        {"event", "1", "level=i:2147483648"},
        {"event", "1", "level=i:"},
        {"event", "1", "temp=f:3x"},
        {"event", "1", "cells=a:1,,2"},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.err.find("bms_bigdata"), std::string::npos) << run.err;
    }
    // One check after the loop covers each case, since they all share the fixture's spool path.
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(BmsctlEventTest, EventFailsWhenTheLibraryRefusesOrTheSendFails) {
    // "nan" parses as a float, so the refusal comes from the library's write. By then "ok" has
    // been accepted, yet the report must not be sent without "temp".
    Outcome run = Bmsctl({"event", "1", "ok=i:1", "temp=f:nan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex write failed, float temp:nan\n"));
    EXPECT_FALSE(Exists(spool_));

    // A directory cannot be opened as a spool file, and the event has no parameters, so the send
    // is the step that fails.
    ScopedEnv directory(PLOVEX_SPOOL_ENV);
    directory.Set(dir_.path());
    run = Bmsctl({"event", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex send failed\n"));
}

// Telemetry off is not a failure: the report succeeds, and bmsctl (over the host platform, which
// knows its transport) says that it went nowhere and what turns it on. Its arguments are checked
// all the same.
TEST_F(BmsctlEventTest, WithTelemetryOffTheEventIsCheckedAndTheUserWarned) {
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    // An empty variable must count as off, just like an unset one.
    for (const bool empty : {false, true}) {
        if (empty) {
            off.Set("");
        } else {
            off.Unset();
        }
        Outcome run = Bmsctl({"event", "901001", "level=i:80"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kHostPlatform ? "bmsctl: event: telemetry is off, so nothing was "
                                           "recorded: set " PLOVEX_SPOOL_ENV " to a spool file\n"
                                         : "");
        // Status 2 without the warning shows that the arguments are checked before telemetry is
        // reported as off.
        run = Bmsctl({"event", "901001", "level=i:x"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("telemetry is off"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(spool_));
}

// What strtof can read without losing it to an infinity or to 0 is sent, a subnormal included;
// a written infinity is the library's to refuse.
TEST_F(BmsctlEventTest, FloatsAreSentUnlessTheyOverflowOrUnderflow) {
    // 1e-40 is below the smallest normal float, about 1.18e-38, and strtof may set ERANGE for it,
    // so that error alone cannot mean refusal. The zeros with exponent -999 are exact zeros, not
    // underflow, and "max" rounds to the largest finite float.
    Outcome run = Bmsctl({"event", "7", "small=f:1e-40", "hex=f:0x1p-3", "zero=f:-0.0e-999",
                          "spaced=f: 0", "hexzero=f:0x0.0p-999", "max=f:3.4028234e38"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Spool spool = ReadSpool(spool_);
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(
        spool.events[0].params,
        (SpoolParams{SpoolParam::Float("small", 1e-40f), SpoolParam::Float("hex", 0.125f),
                     SpoolParam::Float("zero", -0.0f), SpoolParam::Float("spaced", 0.0f),
                     SpoolParam::Float("hexzero", 0.0f), SpoolParam::Float("max", 3.4028234e38f)}));

    run = Bmsctl({"event", "7", "temp=f:inf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex write failed, float temp:inf\n"));
}

}  // namespace
}  // namespace bms::test

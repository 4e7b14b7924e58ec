// The parameter writers over the host telemetry library (src/bigdata/params.cpp): results,
// exact lines, and what the spool receives.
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

// --- The scalar writers ----------------------------------------------------------------------

// One writer call with what it sets and the two lines it may write.
struct WriteCase {
    const char *what;
    // Takes the flag and the object as arguments, so one case can run on a fresh object for each
    // flag and outcome.
    std::function<bool(bool debug, void *obj)> write;
    // The library call behind the writer, which the test makes fail. Int and long share
    // PLOVEX_HOST_SET_INTEGER.
    plovex_host_op op;
    Param param;
    // Expected only with debug on, whereas `failed` is expected with either flag.
    std::string succ;
    std::string failed;
};

TEST_F(BigDataTest, Writers_SetTheValueAndLogEachOutcome) {
    // The values are chosen to expose a lossy conversion. 4294971496 is 2^32 + 4200, so a cut to
    // 32 bits would give 4200. Floats near 1.5e10 are 1024 apart, and the nearest one is
    // 15000000512, which the line must print in full.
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
            // A new object for each pass, so the event sent holds this one parameter and nothing
            // from an earlier case.
            void *obj = Object();
            EXPECT_TRUE(c.write(debug, obj));
            EXPECT_EQ(log_.Take(), debug ? LogLines{BigDataInfo(c.succ)} : LogLines{});
            EXPECT_EQ(Sent(obj).params, SpoolParams{c.param});

            // A second object takes the refused write: had the first been reused, its stored value
            // would hide whether the failure left anything behind.
            void *refusing = Object();
            // Armed just before the write, so the very next call of this operation fails; the
            // success half of the following pass is not affected.
            ASSERT_EQ(plovex_host_fail_call(c.op, 1), 0);
            EXPECT_FALSE(c.write(debug, refusing));
            EXPECT_EQ(log_.Take(), LogLines{BigDataError(c.failed)});
            // The event can still be sent after a refused write, only without the parameter.
            EXPECT_EQ(Sent(refusing).params, SpoolParams{});
        }
    }
}

// Here the library itself refuses, with no failure armed: a NaN, an empty name, and a name one
// character over PLOVEX_NAME_MAX. The writers pass these on and report the outcome, so the lines
// carry the odd values as given, such as "int :5" for the empty name.
TEST_F(BigDataTest, Writers_ValuesTheLibraryRefusesAreLoggedAsFailures) {
    void *obj = Object();
    EXPECT_FALSE(BmsBigDataWriteFloat(true, obj, "temp", NAN));
    EXPECT_FALSE(BmsBigDataWriteInt(true, obj, "", 5));
    const std::string long_name(PLOVEX_NAME_MAX + 1, 'n');
    // Debug is off for this one, and its failure is logged all the same.
    EXPECT_FALSE(BmsBigDataWriteString(false, obj, long_name.c_str(), "v"));
    EXPECT_EQ(log_.Take(),
              (LogLines{BigDataError("plovex write failed, float temp:nan\n"),
                        BigDataError("plovex write failed, int :5\n"),
                        BigDataError("plovex write failed, string " + long_name + ":v\n")}));
}

TEST_F(BigDataTest, Writers_RefuseNullsWithTheirOwnMessageAndCallNothing) {
    void *obj = Object();
    const int values[] = {1};
    // Writers that take the value through a pointer name it in the message too; the scalar ones,
    // whose value cannot be null, use the shorter text.
    const std::string both = "obj or para or value is null\n";
    const std::string pair = "obj or para is null\n";
    struct Case {
        const char *what;
        std::function<bool()> write;
        std::string line;
    };
    // One argument is null in each case. The last one has a count of 0, which alone would be a
    // success, so it shows that the null check comes before the count is looked at.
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
    // No setter was reached, so the refusals come from the writers' own checks and not from the
    // library.
    for (const plovex_host_op op : {PLOVEX_HOST_SET_STRING, PLOVEX_HOST_SET_INTEGER,
                                    PLOVEX_HOST_SET_FLOAT, PLOVEX_HOST_FILL_ARRAY}) {
        EXPECT_EQ(plovex_host_calls(op), 0u) << "op " << op;
    }
}

// --- BmsBigDataWriteArrayInt -----------------------------------------------------------------

TEST_F(BigDataTest, WriteArrayInt_AppendsEveryElementInOrderAndLogsEach) {
    // Two calls with the same name extend one array: {3, -2} and then {INT_MAX} arrive as three
    // elements. The second call runs with debug off and adds no lines.
    void *obj = Object();
    const int first[] = {3, -2};
    const int second[] = {INT_MAX};
    EXPECT_TRUE(BmsBigDataWriteArrayInt(true, obj, "cells", first, 2));
    EXPECT_TRUE(BmsBigDataWriteArrayInt(false, obj, "cells", second, 1));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex write succ, array[0] cells:3\n"),
                                     BigDataInfo("plovex write succ, array[1] cells:-2\n")}));
    EXPECT_EQ(Sent(obj).params, SpoolParams{Param::Array("cells", {3, -2, INT_MAX})});
}

// The third fill is refused, so 10 and 20 are stored, 30 is logged as the failure and 40 is never
// tried. The call returns false but does not undo the first two, so a caller that sends anyway
// sends a shortened array.
TEST_F(BigDataTest, WriteArrayInt_StopsAtARefusedElementAndKeepsTheOnesBefore) {
    void *obj = Object();
    const int values[] = {10, 20, 30, 40};
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_FILL_ARRAY, 3), 0);
    EXPECT_FALSE(BmsBigDataWriteArrayInt(true, obj, "cells", values, 4));
    EXPECT_EQ(log_.Take(), (LogLines{BigDataInfo("plovex write succ, array[0] cells:10\n"),
                                     BigDataInfo("plovex write succ, array[1] cells:20\n"),
                                     BigDataError("plovex write failed, array[2] cells:30\n")}));
    // Three calls for four values: the writer stops at the refusal.
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_FILL_ARRAY), 3u);
    EXPECT_EQ(Sent(obj).params, SpoolParams{Param::Array("cells", {10, 20})});
}

// With a valid pointer, a count of zero or less is an empty write that succeeds, even with debug
// on. INT_MIN guards against a count handled as unsigned, which would turn it into a huge length
// and read past `values`.
TEST_F(BigDataTest, WriteArrayInt_CountBelowOneSetsAndLogsNothing) {
    void *obj = Object();
    const int values[] = {1, 2};
    for (const int count : {0, -1, INT_MIN}) {
        EXPECT_TRUE(BmsBigDataWriteArrayInt(true, obj, "cells", values, count)) << count;
    }
    EXPECT_EQ(log_.Take(), LogLines{});
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_FILL_ARRAY), 0u);
    // The parameter is absent altogether; no empty array named "cells" is created.
    EXPECT_EQ(Sent(obj).params, SpoolParams{});
}

}  // namespace
}  // namespace bms::test

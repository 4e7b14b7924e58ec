// The host telemetry library's event objects (platform/plovex/event.cpp, encode.cpp): what a
// send carries, read back by the test's own decoder, and the calls it refuses.
#include <errno.h>
#include <float.h>
#include <locale.h>
#include <math.h>
#include <plovex.h>
#include <plovex_host.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/plovex_fixture.h"
#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// --- What a send carries ---------------------------------------------------------------------

TEST_F(PlovexTest, SendCarriesEveryNameTypeAndValueInFirstSetOrder) {
    // Three characters of two, three and four bytes in UTF-8, so each multi-byte length has to
    // pass through the encoder and the decoder unchanged.
    const std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    struct Case {
        const char *what;
        std::vector<Call> calls;
        SpoolParams expected;
    };
    // Each row gives the calls in order and the parameters expected back, also in order. A name
    // holds the place of its first set: level 80, model "abc", then level 81 must read back as
    // level 81 followed by model "abc", with no second level. A change of type keeps the place
    // too, so a float set over the string "mode" still comes before "n".
    const Case cases[] = {
        {"no parameters", {}, {}},
        {"one of each type",
         {SetString("model", "abc"), SetInteger("level", 80), SetFloat("temp", 36.5f),
          Fill("cells", 1), Fill("cells", 2), Fill("cells", 3)},
         {Param::String("model", "abc"), Param::Integer("level", 80), Param::Float("temp", 36.5f),
          Param::Array("cells", {1, 2, 3})}},
        {"setting a name again replaces its value where it stands",
         {SetInteger("level", 80), SetString("model", "abc"), SetInteger("level", 81)},
         {Param::Integer("level", 81), Param::String("model", "abc")}},
        {"and its type",
         {SetString("mode", "x"), SetInteger("n", 1), SetFloat("mode", 2.5f)},
         {Param::Float("mode", 2.5f), Param::Integer("n", 1)}},
        {"an append to a scalar starts a new array",
         {SetInteger("cells", 9), Fill("cells", 4), Fill("cells", 5)},
         {Param::Array("cells", {4, 5})}},
        {"a scalar takes an array's place",
         {Fill("cells", 4), SetString("cells", "none")},
         {Param::String("cells", "none")}},
        {"64-bit integers whole",
         {SetInteger("min", INT64_MIN), SetInteger("max", INT64_MAX), Fill("a", INT64_MIN),
          Fill("a", -1), Fill("a", INT64_MAX)},
         {Param::Integer("min", INT64_MIN), Param::Integer("max", INT64_MAX),
          Param::Array("a", {INT64_MIN, -1, INT64_MAX})}},
        {"floats exactly",
         {SetFloat("tenth", 0.1f), SetFloat("neg", -273.15f), SetFloat("max", FLT_MAX),
          SetFloat("denormal", 1e-45f), SetFloat("zero", 0.0f)},
         {Param::Float("tenth", 0.1f), Param::Float("neg", -273.15f), Param::Float("max", FLT_MAX),
          Param::Float("denormal", 1e-45f), Param::Float("zero", 0.0f)}},
        {"strings byte for byte, escapes and all",
         {SetString("quote", "say \"hi\"\\"), SetString("lines", "a\nb\r\tc"),
          SetString("control", "\x01\x1f\x7f"), SetString("utf8", utf8), SetString("empty", "")},
         {Param::String("quote", "say \"hi\"\\"), Param::String("lines", "a\nb\r\tc"),
          Param::String("control", "\x01\x1f\x7f"), Param::String("utf8", utf8),
          Param::String("empty", "")}},
        {"names escaped as well", {SetInteger("a\"b\\c\nd", 1)}, {Param::Integer("a\"b\\c\nd", 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with no spool file, because OnlyEvent below expects a single event and
        // would otherwise meet the sends of earlier rows.
        unlink(spool_.c_str());
        Event event = Create(901001);
        for (const Call &call : c.calls) {
            // A refused call ends the whole test here, since the comparison below would only
            // repeat the failure in a less readable form.
            ASSERT_EQ(Apply(event.get(), call), 0) << call.name;
        }
        // A send returns the number of packets it wrote, and every row is small enough for one.
        EXPECT_EQ(plovex_send_event(event.get()), 1);
        const SpoolEvent sent = OnlyEvent();
        EXPECT_EQ(sent.number, 901001u);
        // The comparison covers order, type and value together; the raw JSON is printed on a
        // mismatch to show whether the encoding or the decoding is at fault.
        EXPECT_EQ(sent.params, c.expected) << sent.json;
    }
}

TEST_F(PlovexTest, EventNumberIsCarriedAsAnUnsigned32BitNumber) {
    // The last two values have the top bit set: taken as signed 32-bit numbers they would come
    // back as -2147483648 and -1. The spool is not removed between sends, so all five events
    // collect in it and are read in one go.
    for (const uint32_t number : {0u, 1u, 901001u, 0x80000000u, UINT32_MAX}) {
        Event event = Create(number);
        EXPECT_EQ(plovex_send_event(event.get()), 1);
    }
    const Spool spool = Read();
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // reader's messages.
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    std::vector<uint32_t> numbers;
    for (const SpoolEvent &event : spool.events) {
        numbers.push_back(event.number);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0u, 1u, 901001u, 0x80000000u, UINT32_MAX}));
}

TEST_F(PlovexTest, ObjectStaysValidAfterASendAndEachSendIsItsOwn) {
    Event event = Create(7);
    ASSERT_EQ(plovex_set_param_integer_v2(event.get(), "a", 1), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    // The append comes after the first send, so it tests two things: the object still accepts
    // parameters, and what was already sent does not change.
    ASSERT_EQ(plovex_fill_array_param_integer_v2(event.get(), "b", 2), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    // This has to stop the test on a mismatch, because the lines below index both events.
    ASSERT_EQ(spool.events.size(), 2u);
    // Packets are joined by their send id. With a shared id, these two one-packet sends would look
    // like the same packet written twice instead of two events.
    EXPECT_NE(spool.events[0].send, spool.events[1].send);
    // The first event lacks "b", while the second has "a" as well, because sending does not clear
    // the parameters set before it.
    EXPECT_EQ(spool.events[0].params, SpoolParams{Param::Integer("a", 1)});
    EXPECT_EQ(spool.events[1].params,
              (SpoolParams{Param::Integer("a", 1), Param::Array("b", {2})}));
}

TEST_F(PlovexTest, FloatsAreWrittenWithAPointWhateverTheCallersLocale) {
    // A locale with a decimal comma, built here: the machine need not have one installed.
    const std::string locales = dir_.Join("locales");
    ASSERT_EQ(mkdir(locales.c_str(), 0755), 0);
    // The output name contains a slash, so localedef writes a directory there instead of adding to
    // the system's locale archive, which would need privileges.
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 2>/dev/null";
    if (system(build.c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    }
    // In a child: the C library keeps what it learns from LOCPATH for the life of the process.
    const int status = RunInChild([&] {
        // LOCPATH must be set before newlocale, which searches it for the locale's files.
        setenv("LOCPATH", locales.c_str(), 1);
        const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        if (comma == nullptr) {
            return 2;
        }
        // This switches the calling thread only, which is enough because the library calls below
        // run on the same thread.
        uselocale(comma);
        char check[16];
        snprintf(check, sizeof(check), "%.1f", 36.5);
        // Proves that the comma is really in force. Without this check the test could pass under a
        // locale that prints a point anyway.
        if (strcmp(check, "36,5") != 0) {
            return 3;
        }
        void *obj = plovex_create_eventobj(1);
        // A refused setter gives -1, so the child reports 4 for a failed set as well as for a
        // failed send.
        const int packets =
            plovex_set_param_float_v2(obj, "temp", 36.5f) == 0 ? plovex_send_event(obj) : -1;
        plovex_destroy_eventobj(obj);
        return packets == 1 ? 0 : 4;
    });
    ASSERT_EQ(status, 0) << "2: no locale, 3: the locale did not take, 4: the send failed";
    // The parent reads what the child left in the spool. A value written as 36,5 would not be a
    // JSON number and could not come back as 36.5.
    EXPECT_EQ(OnlyEvent().params, SpoolParams{Param::Float("temp", 36.5f)});
}

// --- Refused calls ---------------------------------------------------------------------------

TEST_F(PlovexTest, RefusedSettersReturnAnErrorAndChangeNothing) {
    Event event = Create(5);
    ASSERT_EQ(plovex_set_param_string_v2(event.get(), "kept", "yes"), 0);
    // The limit counts characters without the terminator: a name of exactly PLOVEX_NAME_MAX is
    // accepted, and one more is refused.
    const std::string longest(PLOVEX_NAME_MAX, 'n');
    const std::string too_long(PLOVEX_NAME_MAX + 1, 'n');
    struct Case {
        const char *what;
        int result;
        int expected;
    };
    // The calls run while this table is being built, from top to bottom; the loop below only
    // compares their results. Three of the refused calls aim at "kept", so a setter that touched
    // the parameter before checking its value would show up in the final send.
    const Case cases[] = {
        {"null object", plovex_set_param_integer_v2(nullptr, "a", 1), -EINVAL},
        {"null name", plovex_set_param_integer_v2(event.get(), nullptr, 1), -EINVAL},
        {"empty name", plovex_set_param_float_v2(event.get(), "", 1.0f), -EINVAL},
        {"name too long", plovex_fill_array_param_integer_v2(event.get(), too_long.c_str(), 1),
         -EINVAL},
        {"null text", plovex_set_param_string_v2(event.get(), "kept", nullptr), -EINVAL},
        {"NaN", plovex_set_param_float_v2(event.get(), "kept", NAN), -EINVAL},
        {"infinity", plovex_set_param_float_v2(event.get(), "kept", -INFINITY), -EINVAL},
        {"longest name", plovex_set_param_integer_v2(event.get(), longest.c_str(), 2), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(plovex_send_event(nullptr), -EINVAL);
    // Destroying null returns nothing to check; the test only needs to get past it.
    plovex_destroy_eventobj(nullptr);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    // Only the string set at the start and the one accepted call remain, in that order.
    EXPECT_EQ(OnlyEvent().params,
              (SpoolParams{Param::String("kept", "yes"), Param::Integer(longest, 2)}));
}

}  // namespace
}  // namespace bms::test

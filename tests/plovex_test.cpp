// The host telemetry library on its own: event objects, the JSON it sends, the packets and the
// spool file, read back by the test's own decoder.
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
#include "support/spool.h"
#include "support/telemetry_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// Lets unique_ptr free an event object through the library. unique_ptr does not call its deleter
// for null, so a failed creation held in an Event needs no special case.
struct Destroy {
    void operator()(void *obj) const { plovex_destroy_eventobj(obj); }
};
using Event = std::unique_ptr<void, Destroy>;

Event Create(uint32_t number) {
    Event event(plovex_create_eventobj(number));
    // A function that returns a value cannot use the ASSERT forms, so a null event is recorded as
    // a failure here and still handed to the caller.
    EXPECT_NE(event, nullptr);
    return event;
}

// One setter call of a test case.
struct Call {
    // `op` decides which of the value fields is used: `text` for kString, `integer` for kInteger
    // and kFill, `real` for kFloat. The helpers below fill the fields by position, so a change of
    // their order here has to be made there too.
    enum Op { kString, kInteger, kFloat, kFill } op;
    std::string name;
    std::string text;
    int64_t integer = 0;
    float real = 0;
};

Call SetString(std::string name, std::string text) {
    return {Call::kString, std::move(name), std::move(text)};
}
Call SetInteger(std::string name, int64_t value) {
    return {Call::kInteger, std::move(name), "", value};
}
Call SetFloat(std::string name, float value) {
    // The empty text and the 0 are there only to reach `real`, the last field.
    return {Call::kFloat, std::move(name), "", 0, value};
}
Call Fill(std::string name, int64_t value) {
    return {Call::kFill, std::move(name), "", value};
}

int Apply(void *obj, const Call &call) {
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
    // Reached only if `op` holds none of the four values. The switch has no default, so a compiler
    // can warn when an operation is added without a case.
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

// --- What a send carries ---------------------------------------------------------------------

TEST_F(PlovexTest, SendCarriesEveryNameTypeAndValueInFirstSetOrder) {
    // Three characters, of two, three and four bytes in UTF-8, so a cut or an escape in the middle
    // of one would show.
    const std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    struct Case {
        const char *what;
        std::vector<Call> calls;
        SpoolParams expected;
    };
    // The expected lists are compared in order. Setting level, model and then level again has to
    // give level=81 first and model second: the name keeps its first place while value and type
    // come from the last call. An append to the scalar 9 drops the 9, leaving {4, 5}. The extreme
    // integers would be rounded if they passed through a double, and the extreme floats would
    // change if they were written with too few digits.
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
        // Each case starts without a spool, because OnlyEvent expects one event and the earlier
        // cases have left theirs.
        unlink(spool_.c_str());
        Event event = Create(901001);
        for (const Call &call : c.calls) {
            ASSERT_EQ(Apply(event.get(), call), 0) << call.name;
        }
        // The result is the number of packets, not a success flag. These events are small enough
        // for one.
        EXPECT_EQ(plovex_send_event(event.get()), 1);
        const SpoolEvent sent = OnlyEvent();
        EXPECT_EQ(sent.number, 901001u);
        EXPECT_EQ(sent.params, c.expected) << sent.json;
    }
}

TEST_F(PlovexTest, EventNumberIsCarriedAsAnUnsigned32BitNumber) {
    // The last two would turn negative if the number passed through a signed 32-bit type on the
    // way to the JSON.
    for (const uint32_t number : {0u, 1u, 901001u, 0x80000000u, UINT32_MAX}) {
        Event event = Create(number);
        EXPECT_EQ(plovex_send_event(event.get()), 1);
    }
    const Spool spool = Read();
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
    // Added after the first send, so the first event must carry "a" alone and the second both. The
    // two sends also need different ids, or a reader would take their packets for one event.
    ASSERT_EQ(plovex_fill_array_param_integer_v2(event.get(), "b", 2), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 2u);
    EXPECT_NE(spool.events[0].send, spool.events[1].send);
    EXPECT_EQ(spool.events[0].params, SpoolParams{Param::Integer("a", 1)});
    EXPECT_EQ(spool.events[1].params,
              (SpoolParams{Param::Integer("a", 1), Param::Array("b", {2})}));
}

TEST_F(PlovexTest, FloatsAreWrittenWithAPointWhateverTheCallersLocale) {
    // A locale with a decimal comma, built here: the machine need not have one installed.
    const std::string locales = dir_.Join("locales");
    ASSERT_EQ(mkdir(locales.c_str(), 0755), 0);
    // The locale is built under the test's own directory, and localedef's messages are thrown away
    // because a failure merely skips the test.
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 2>/dev/null";
    if (system(build.c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    }
    // In a child: the C library keeps what it learns from LOCPATH for the life of the process.
    const int status = RunInChild([&] {
        // Has to come before newlocale, which looks up LOCPATH when it loads the locale.
        setenv("LOCPATH", locales.c_str(), 1);
        const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        if (comma == nullptr) {
            return 2;
        }
        // Switches the calling thread to the new locale, so the library's formatting in that
        // thread meets the comma.
        uselocale(comma);
        char check[16];
        // Proves that the locale is in force. Without this, a locale that did not take effect
        // would let the test pass without trying anything.
        snprintf(check, sizeof(check), "%.1f", 36.5);
        if (strcmp(check, "36,5") != 0) {
            return 3;
        }
        void *obj = plovex_create_eventobj(1);
        // A setter that fails gives -1 in place of a packet count, so a refused float and a failed
        // send both end as status 4.
        const int packets =
            plovex_set_param_float_v2(obj, "temp", 36.5f) == 0 ? plovex_send_event(obj) : -1;
        plovex_destroy_eventobj(obj);
        return packets == 1 ? 0 : 4;
    });
    ASSERT_EQ(status, 0) << "2: no locale, 3: the locale did not take, 4: the send failed";
    // The child wrote to the same spool file, so the parent can read the event and see that 36.5
    // survived.
    EXPECT_EQ(OnlyEvent().params, SpoolParams{Param::Float("temp", 36.5f)});
}

// --- Refused calls ---------------------------------------------------------------------------

TEST_F(PlovexTest, RefusedSettersReturnAnErrorAndChangeNothing) {
    Event event = Create(5);
    ASSERT_EQ(plovex_set_param_string_v2(event.get(), "kept", "yes"), 0);
    // The two lengths on either side of the limit: PLOVEX_NAME_MAX characters are accepted, one
    // more is refused.
    const std::string longest(PLOVEX_NAME_MAX, 'n');
    const std::string too_long(PLOVEX_NAME_MAX + 1, 'n');
    struct Case {
        const char *what;
        int result;
        int expected;
    };
    // The calls are made while this array is being initialised, from top to bottom, and the loop
    // below only compares their results. Several refused calls aim at "kept", so an error that
    // still replaced the value would show in the event sent at the end. NaN and infinity have no
    // form in JSON, which makes a refusal the only exact answer.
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
    plovex_destroy_eventobj(nullptr);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(OnlyEvent().params,
              (SpoolParams{Param::String("kept", "yes"), Param::Integer(longest, 2)}));
}

// --- Packets and the spool -------------------------------------------------------------------

TEST_F(PlovexTest, TelemetryOffSendsZeroPacketsAndWritesNothing) {
    // The cast gives both elements one type; a bare nullptr beside "" would leave the list without
    // a type to deduce.
    for (const char *off : {static_cast<const char *>(nullptr), ""}) {
        ScopedEnv spool(PLOVEX_SPOOL_ENV);
        if (off != nullptr) {
            spool.Set(off);
        } else {
            spool.Unset();
        }
        Event event = Create(3);
        // Long enough for several packets if telemetry were on, so a result of 0 cannot come from
        // the event being small.
        ASSERT_EQ(plovex_set_param_string_v2(event.get(), "a", std::string(5000, 'x').c_str()), 0);
        EXPECT_EQ(plovex_send_event(event.get()), 0) << (off == nullptr ? "unset" : "empty");
    }
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(PlovexTest, UnwritableSpoolGivesANegativeResultAndTheObjectSurvives) {
    struct Case {
        std::string spool;
        int expected;
    };
    const Case cases[] = {
        {dir_.path(), -EISDIR},
        {dir_.Join("missing/spool"), -ENOENT},
        {"/dev/full", -ENOSPC},
    };
    // One object goes through all the failing sends and is then sent for real, which shows that a
    // failed send neither frees nor changes it.
    Event event = Create(11);
    ASSERT_EQ(plovex_set_param_integer_v2(event.get(), "a", 1), 0);
    for (const Case &c : cases) {
        // Lives for one round of the loop, so after the loop the send goes to the fixture's own
        // spool again.
        ScopedEnv spool(PLOVEX_SPOOL_ENV);
        spool.Set(c.spool);
        EXPECT_EQ(plovex_send_event(event.get()), c.expected) << c.spool;
    }
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(OnlyEvent().params, SpoolParams{Param::Integer("a", 1)});
}

TEST_F(PlovexTest, SpoolIsCreatedForItsOwnerOnlyAndAppendedTo) {
    // With an empty umask the file's mode is exactly what the library asked for. Under a umask
    // such as 077, a library that asked for 0666 would still produce 0600 and pass. The old value
    // is put back right after the file has been created.
    const mode_t umask_before = umask(0);
    Event event = Create(1);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    umask(umask_before);
    struct stat status = {};
    ASSERT_EQ(stat(spool_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(Read().events.size(), 2u);
}

// Each send's packets: the count it reports, all but the last exactly PLOVEX_PACKET_MAX bytes,
// numbered 1 to count.
void ExpectFullPackets(const Spool &spool, const SpoolEvent &event) {
    std::vector<size_t> sizes;
    for (const SpoolPacket &packet : spool.packets) {
        // Other sends' packets may lie between these, so they are skipped. Those of this send
        // still have to appear in the order 1, 2, 3, since each index is compared with the number
        // found so far plus one.
        if (packet.send == event.send) {
            EXPECT_EQ(packet.index, sizes.size() + 1);
            EXPECT_EQ(packet.count, event.packets);
            sizes.push_back(packet.size);
        }
    }
    ASSERT_EQ(sizes.size(), event.packets);
    // Stops before the last packet, which alone may be shorter. A packet cut early would still
    // join back correctly, so only this size check catches it.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], static_cast<size_t>(PLOVEX_PACKET_MAX)) << "packet " << i + 1;
    }
    EXPECT_LE(sizes.back(), static_cast<size_t>(PLOVEX_PACKET_MAX));
}

TEST_F(PlovexTest, LargeEventIsCutIntoFullPacketsThatJoinBackIntoIt) {
    // Big enough for more than nine packets, so the width of the numbers changes on the way.
    std::string text;
    // Each piece has quotes, a backslash and a newline, all of which JSON writes as escapes. With
    // so many of them across many packets, the cuts fall in varied places and the joined text
    // still has to decode to the original.
    for (int i = 0; text.size() < 12000; ++i) {
        text += "line " + std::to_string(i) + " \"quoted\" \\ \n";
    }
    std::vector<int64_t> items;
    Event event = Create(902002);
    ASSERT_EQ(plovex_set_param_string_v2(event.get(), "log", text.c_str()), 0);
    for (int64_t i = 0; i < 1000; ++i) {
        // Runs from -500000000 up to 499002997, so the numbers vary in sign and in length.
        items.push_back(i * 1000003 - 500000000);
        ASSERT_EQ(plovex_fill_array_param_integer_v2(event.get(), "samples", items.back()), 0);
    }
    const int packets = plovex_send_event(event.get());
    EXPECT_GT(packets, 20);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 1u);
    const SpoolEvent &sent = spool.events[0];
    EXPECT_EQ(sent.packets, static_cast<size_t>(packets));
    EXPECT_EQ(sent.number, 902002u);
    EXPECT_EQ(sent.params,
              (SpoolParams{Param::String("log", text), Param::Array("samples", items)}));
    ExpectFullPackets(spool, sent);
}

TEST_F(PlovexTest, PacketIsFilledToTheLastByteBeforeASecondOneStarts) {
    // Events that grow a byte at a time across the size of one packet.
    std::vector<int> counts;
    size_t largest_single = 0;
    // The range has to begin with events that fit one packet and end with events that need two.
    // The checks on the first and last counts below confirm that it does, should the header or the
    // packet size change.
    for (size_t length = 850; length < 1100; ++length) {
        Event event = Create(1);
        ASSERT_EQ(plovex_set_param_string_v2(event.get(), "s", std::string(length, 'x').c_str()),
                  0);
        counts.push_back(plovex_send_event(event.get()));
    }
    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    // The counts and the events are matched by position, so the two lists must have equal length
    // before they are indexed together.
    ASSERT_EQ(spool.events.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        const SpoolEvent &event = spool.events[i];
        EXPECT_EQ(event.packets, static_cast<size_t>(counts[i]));
        ExpectFullPackets(spool, event);
        if (event.packets == 1) {
            for (const SpoolPacket &packet : spool.packets) {
                if (packet.send == event.send) {
                    largest_single = std::max(largest_single, packet.size);
                }
            }
        }
    }
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts.back(), 2);
    // The text grows by one byte at a time, so some length in the range must fill a single packet
    // exactly. A library that started the second packet a byte early would leave this one short of
    // the maximum.
    EXPECT_EQ(largest_single, static_cast<size_t>(PLOVEX_PACKET_MAX));
}

TEST_F(PlovexTest, ConcurrentSendersNeverMixInsideAPacket) {
    constexpr int kThreads = 8;
    constexpr int kSends = 25;
    const std::string text(2500, 'p');  // three packets a send
    // Another process sends at the same time as the threads. It is forked before they start,
    // as a child of a threaded process may not allocate, and waits for them to run.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        char start;
        // The child drops its copy of the write end. If the parent goes away without writing, the
        // read then gives 0 and the child exits instead of waiting for ever.
        close(go[1]);
        if (read(go[0], &start, 1) != 1) {
            _exit(1);
        }
        Event event(plovex_create_eventobj(100));
        plovex_set_param_string_v2(event.get(), "text", text.c_str());
        for (int i = 0; i < kSends; ++i) {
            plovex_set_param_integer_v2(event.get(), "i", i);
            plovex_send_event(event.get());
        }
        _exit(0);
    }
    close(go[0]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. `text` can
        // be shared by reference, as the threads are joined before it goes out of scope.
        threads.emplace_back([t, &text] {
            Event event(plovex_create_eventobj(static_cast<uint32_t>(t)));
            plovex_set_param_string_v2(event.get(), "text", text.c_str());
            for (int i = 0; i < kSends; ++i) {
                plovex_set_param_integer_v2(event.get(), "i", i);
                plovex_send_event(event.get());
            }
        });
    }
    // Sent once the threads have been started, so that the process and the threads write to the
    // spool at the same time.
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    for (std::thread &thread : threads) {
        thread.join();
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    // Eight threads and one process with 25 sends each make 225 events.
    ASSERT_EQ(spool.events.size(), static_cast<size_t>((kThreads + 1) * kSends));
    // Indexed by event number: 0 to 7 are the threads and 100 is the process, so 101 entries are
    // needed. Each sender's events must turn up with i = 0, 1, 2 and so on, although events of
    // different senders may come in any order between them.
    std::vector<int> next(101, 0);
    for (const SpoolEvent &event : spool.events) {
        ASSERT_LE(event.number, 100u);
        const int i = next[event.number]++;
        EXPECT_EQ(event.params, (SpoolParams{Param::String("text", text), Param::Integer("i", i)}))
            << "event " << event.number;
        EXPECT_EQ(event.packets, 3u);
    }
}

// --- A spool that runs out of room ----------------------------------------------------------

// An event of `sender` whose `seq` and text of `length` bytes a reader can check whole.
Event TextEvent(uint32_t sender, int64_t seq, size_t length) {
    // The filler letter follows from the sender, 'b' for sender 1, so bytes of one sender inside
    // another's text would show. `seq` is set first because the readers below take it from
    // params[0], and TextParams lists the two in the same order.
    Event event(plovex_create_eventobj(sender));
    if (event != nullptr) {
        plovex_set_param_integer_v2(event.get(), "seq", seq);
        plovex_set_param_string_v2(event.get(), "text",
                                   std::string(length, static_cast<char>('a' + sender)).c_str());
    }
    return event;
}

SpoolParams TextParams(uint32_t sender, int64_t seq, size_t length) {
    return {Param::Integer("seq", seq),
            Param::String("text", std::string(length, static_cast<char>('a' + sender)))};
}

// The spool's bytes; a missing spool is an empty one.
std::string SpoolContent(const std::string &spool) {
    return Exists(spool) ? ReadFile(spool) : "";
}

TEST_F(PlovexTest, SendThatRunsOutOfRoomLeavesTheSpoolAsItWasAndTheNextSendIsWhole) {
    struct Case {
        const char *what;
        size_t text;  // each send's text: 1, 3 and 10 packets
    };
    const Case cases[] = {
        {"torn inside its only packet", 600},
        {"torn after whole packets of its own", 2500},
        {"larger than the whole room", 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnFullSpool(16 * 1024, 4096, [&](const FullFilesystem &fs) {
            std::vector<int64_t> sent;
            int result = 0;
            // Sends until the first failure. The limit of 20 keeps the loop from running on if the
            // filesystem never fills, which the check after it reports.
            for (int64_t seq = 0; seq < 20 && result >= 0; ++seq) {
                // Content and free room are both taken just before the send, as they are compared
                // with the state after this one attempt.
                const std::string before = SpoolContent(full_spool_);
                const size_t room = RoomLeft(full_spool_);
                // The temporary event lives until the end of the whole expression, so it is still
                // valid during the send and is freed right after it.
                result = plovex_send_event(TextEvent(1, seq, c.text).get());
                if (result >= 0) {
                    sent.push_back(seq);
                    continue;
                }
                // Some room was left, so the send wrote part of itself before it failed.
                EXPECT_GT(room, 0u);
                EXPECT_EQ(result, -ENOSPC);
                const std::string after = SpoolContent(full_spool_);
                // The sizes are compared first for a readable message. The contents are compared
                // inside EXPECT_TRUE so that a mismatch does not print two whole spools.
                EXPECT_EQ(after.size(), before.size()) << "the failed send left bytes";
                EXPECT_TRUE(after == before) << "the failed send changed the spool";
            }
            EXPECT_LT(result, 0) << "the filesystem never filled up";

            // Removing the filler gives the filesystem room again. The event that follows has the
            // number 100, which the loop above cannot have used, and its own text length, so the
            // check below can tell it from the rest.
            ASSERT_EQ(unlink(fs.filler.c_str()), 0);
            EXPECT_EQ(plovex_send_event(TextEvent(1, 100, 300).get()), 1);
            sent.push_back(100);
            const Spool spool = ReadSpool(full_spool_);
            EXPECT_EQ(spool.errors, std::vector<std::string>{});
            std::vector<int64_t> read;
            for (const SpoolEvent &event : spool.events) {
                // An event without parameters is recorded as -1, which is not in `sent`, so it
                // fails the comparisons instead of being read out of range.
                read.push_back(event.params.empty() ? -1 : event.params[0].integer);
                EXPECT_EQ(event.params,
                          TextParams(1, read.back(), read.back() == 100 ? 300 : c.text));
            }
            EXPECT_EQ(read, sent);
        });
    }
}

// What a sender killed part-way through a packet leaves, or a spool torn before failed sends
// took their packets back: the next send must not join that line.
TEST_F(PlovexTest, SendAfterASpoolEndingInsideALineStartsALineOfItsOwn) {
    struct Case {
        const char *what;
        std::string tail;
        std::vector<std::string> errors;
    };
    // The first tail is too short to be a packet line, so it is reported as it stands. The second
    // is a proper first packet of two whose partner never comes, so the reader complains about the
    // send and not about the line.
    const Case cases[] = {
        {"a torn header", "plovex1 12", {"not a packet: plovex1 12"}},
        {"a torn payload", "plovex1 1-1 1/2 {\"event\":", {"send 1-1 lacks packets"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(spool_.c_str());
        ASSERT_EQ(plovex_send_event(TextEvent(1, 0, 10).get()), 1);
        // The old content is read in full before WriteFile is entered, so the file can be
        // rewritten with the tail added.
        WriteFile(spool_, ReadFile(spool_) + c.tail);
        ASSERT_EQ(plovex_send_event(TextEvent(1, 1, 10).get()), 1);
        const Spool spool = Read();
        EXPECT_EQ(spool.errors, c.errors);
        ASSERT_EQ(spool.events.size(), 2u);
        EXPECT_EQ(spool.events[0].params, TextParams(1, 0, 10));
        EXPECT_EQ(spool.events[1].params, TextParams(1, 1, 10));
    }
}

// Texts of 100 to `longest` bytes, spread over the sends.
size_t TextLength(int64_t seq, size_t longest) {
    // With `longest` 2400 the remainder is taken by 2301: seq 0 gives 100, 1 gives 887, 2 gives
    // 1674 and 3 gives 160. The length depends on nothing else, so a checker can work it out again
    // from the seq it reads. `longest` must be at least 100.
    return 100 + static_cast<size_t>(seq * 787) % (longest - 99);
}

// What one sender saw of its sends.
struct Outcome {
    // Sequence numbers in the order they were sent, which is also the order in which the spool is
    // expected to hold them. `failures` keeps the results themselves, so their cause can be
    // checked.
    std::vector<int64_t> acknowledged;
    std::vector<int> failures;
};

// Sends `count` events from `first` on, with texts of 100 to `longest` bytes.
void SendMany(uint32_t sender, int64_t first, int64_t count, size_t longest, Outcome *outcome) {
    for (int64_t seq = first; seq < first + count; ++seq) {
        const int result =
            plovex_send_event(TextEvent(sender, seq, TextLength(seq, longest)).get());
        // A count of 0 would mean that nothing was written, so it is put with the failures.
        if (result > 0) {
            outcome->acknowledged.push_back(seq);
        } else {
            outcome->failures.push_back(result);
        }
    }
}

TEST_F(PlovexTest, ConcurrentSendersThatRunOutOfRoomLoseNoAcknowledgedEvent) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kProcesses = 2;
    constexpr int64_t kWhileFull = 30;  // up to three packets each
    constexpr int64_t kAfter = 4;       // up to two packets each, all of which fit
    OnFullSpool(64 * 1024, 8 * 1024, [&](const FullFilesystem &fs) {
        // The processes are forked before any thread starts, and go in step with the threads:
        // all of them send while the filesystem is full, then all of them once it has room.
        int go[2];
        int done[2];
        int room[2];
        // The single bars make all three calls run, and any failure makes the sum non-zero.
        ASSERT_EQ(pipe(go) | pipe(done) | pipe(room), 0);
        std::vector<pid_t> children;
        for (uint32_t p = 0; p < kProcesses; ++p) {
            // Threads are senders 0 to 3 and processes 4 and 5, so one number can index `outcomes`
            // and `read` and pick the letter of the text.
            const uint32_t sender = kThreads + p;
            const pid_t pid = fork();
            if (pid == 0) {
                char byte = 0;
                Outcome outcome;
                if (read(go[0], &byte, 1) != 1) {
                    _exit(1);
                }
                SendMany(sender, 0, kWhileFull, 2400, &outcome);
                if (write(done[1], &byte, 1) != 1 || read(room[0], &byte, 1) != 1) {
                    _exit(1);
                }
                SendMany(sender, kWhileFull, kAfter, 1400, &outcome);
                // The child's memory is not visible to the parent, so its outcome goes through a
                // file in the test's directory. A line such as "a 12" is an acknowledged seq, and
                // "f -28" is a failure with its result.
                FILE *out = fopen(dir_.Join("outcome" + std::to_string(sender)).c_str(), "we");
                for (const int64_t seq : outcome.acknowledged) {
                    fprintf(out, "a %lld\n", static_cast<long long>(seq));
                }
                for (const int failure : outcome.failures) {
                    fprintf(out, "f %d\n", failure);
                }
                // The writes are buffered, and fclose is where they reach the file, so its result
                // decides whether the parent may rely on the list.
                _exit(fclose(out) == 0 ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        // Full size from the start: the threads hold pointers to the elements, which growing the
        // vector would make invalid.
        std::vector<Outcome> outcomes(kThreads + kProcesses);
        const auto phase = [&](int64_t first, int64_t count, size_t longest) {
            std::vector<std::thread> threads;
            for (uint32_t t = 0; t < kThreads; ++t) {
                threads.emplace_back(SendMany, t, first, count, longest, &outcomes[t]);
            }
            for (uint32_t p = 0; p < kProcesses; ++p) {
                // `first` is 0 in the first phase alone, so it also selects the pipe. The threads
                // are joined here but the processes are not: their end is learned from `done`
                // after the first phase and from waitpid after the second.
                EXPECT_EQ(write(first == 0 ? go[1] : room[1], "g", 1), 1);
            }
            for (std::thread &thread : threads) {
                thread.join();
            }
        };
        phase(0, kWhileFull, 2400);
        // The filler may go only after each process has finished its first phase. Otherwise its
        // remaining sends would find room, and the two phases would no longer be separate.
        for (uint32_t p = 0; p < kProcesses; ++p) {
            char byte = 0;
            ASSERT_EQ(read(done[0], &byte, 1), 1);
        }
        std::vector<int> full_failures;
        for (uint32_t t = 0; t < kThreads; ++t) {
            full_failures.insert(full_failures.end(), outcomes[t].failures.begin(),
                                 outcomes[t].failures.end());
            // The first phase's failures are moved out, so anything found here after the second
            // phase is a failure that happened with room available.
            outcomes[t].failures.clear();
        }
        ASSERT_EQ(unlink(fs.filler.c_str()), 0);
        phase(kWhileFull, kAfter, 1400);
        for (uint32_t t = 0; t < kThreads; ++t) {
            EXPECT_EQ(outcomes[t].failures, std::vector<int>{}) << "thread " << t << " with room";
        }
        for (uint32_t p = 0; p < kProcesses; ++p) {
            int status = -1;
            ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
            const uint32_t sender = kThreads + p;
            FILE *in = fopen(dir_.Join("outcome" + std::to_string(sender)).c_str(), "re");
            ASSERT_NE(in, nullptr);
            char kind = 0;
            long long value = 0;
            // The blank before %c skips the newline left by the line before, which would otherwise
            // be taken as the next letter.
            while (fscanf(in, " %c %lld", &kind, &value) == 2) {
                if (kind == 'a') {
                    outcomes[sender].acknowledged.push_back(value);
                } else {
                    // The process's failures all came before the room was given back.
                    full_failures.push_back(static_cast<int>(value));
                }
            }
            fclose(in);
        }
        EXPECT_FALSE(full_failures.empty()) << "the filesystem never filled up";
        // Counting the -ENOSPC results and comparing with the total shows that running out of room
        // was the sole reason for any failure.
        EXPECT_EQ(std::count(full_failures.begin(), full_failures.end(), -ENOSPC),
                  static_cast<long>(full_failures.size()));

        // Every acknowledged event is in the spool whole, and nothing else is.
        const Spool spool = ReadSpool(full_spool_);
        EXPECT_EQ(spool.errors, std::vector<std::string>{});
        std::vector<std::vector<int64_t>> read(kThreads + kProcesses);
        for (const SpoolEvent &event : spool.events) {
            ASSERT_LT(event.number, kThreads + kProcesses);
            ASSERT_EQ(event.params.size(), 2u) << event.json;
            const int64_t seq = event.params[0].integer;
            // The seq tells which phase sent the event and so which longest length applied: below
            // 30 it was 2400, from 30 on 1400.
            EXPECT_EQ(event.params, TextParams(event.number, seq,
                                               TextLength(seq, seq < kWhileFull ? 2400 : 1400)));
            read[event.number].push_back(seq);
        }
        for (uint32_t sender = 0; sender < kThreads + kProcesses; ++sender) {
            // Equality works both ways: an acknowledged event that is missing fails, and so does
            // an event in the spool whose send was reported as failed. It also checks that each
            // sender's order was kept.
            EXPECT_EQ(read[sender], outcomes[sender].acknowledged) << "sender " << sender;
        }
    });
}

// --- Host controls ---------------------------------------------------------------------------

TEST_F(PlovexTest, FailCallMakesTheNthCallOfItsOperationFailOnceAndChangeNothing) {
    struct Case {
        plovex_host_op op;
        Call call;  // for the setters
        int failure;
    };
    const Case cases[] = {
        {PLOVEX_HOST_SET_STRING, SetString("p", "v"), -EIO},
        {PLOVEX_HOST_SET_INTEGER, SetInteger("p", 4), -EIO},
        {PLOVEX_HOST_SET_FLOAT, SetFloat("p", 0.5f), -EIO},
        {PLOVEX_HOST_FILL_ARRAY, Fill("p", 6), -EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.name + " op " + std::to_string(c.op));
        unlink(spool_.c_str());
        // The call counts are checked below as exact numbers, so each case has to start them
        // afresh.
        plovex_host_reset();
        Event event = Create(1);
        ASSERT_EQ(plovex_host_fail_call(c.op, 2), 0);
        // Three copies of one call differ only in name, so the names in the sent event show which
        // of them took effect.
        Call first = c.call;
        first.name = "first";
        Call second = c.call;
        second.name = "second";
        Call third = c.call;
        third.name = "third";
        EXPECT_EQ(Apply(event.get(), first), 0);
        EXPECT_EQ(Apply(event.get(), second), c.failure);
        EXPECT_EQ(Apply(event.get(), third), 0);
        // The call that was made to fail is counted as well, so the count is 3 although two
        // parameters were set.
        EXPECT_EQ(plovex_host_calls(c.op), 3u);
        EXPECT_EQ(plovex_send_event(event.get()), 1);
        const SpoolParams params = OnlyEvent().params;
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0].name, "first");
        EXPECT_EQ(params[1].name, "third");
    }
}

TEST_F(PlovexTest, FailCallOnCreateAndSendAndItsLimits) {
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_CREATE, 1), 0);
    EXPECT_EQ(plovex_create_eventobj(1), nullptr);
    // A failed creation must leave no object behind. `live_before_` is the figure to compare with,
    // so objects from elsewhere in the process do not matter.
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    Event event = Create(2);

    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 3), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    // The third send fails and the fourth works again, so the setting is used up by one failure.
    // Three of the four events therefore reach the spool.
    EXPECT_EQ(plovex_send_event(event.get()), -EIO);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(Read().events.size(), 3u);

    // Disarmed before its turn, a failure never comes.
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 1), 0);
    // A turn of 0 takes the pending failure away, so the next send succeeds.
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 0), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);

    // Destroying returns nothing and so has no failure to show, and PLOVEX_HOST_OP_COUNT lies past
    // the last operation. Both are refused.
    EXPECT_EQ(plovex_host_fail_call(PLOVEX_HOST_DESTROY, 1), -EINVAL);
    EXPECT_EQ(plovex_host_fail_call(PLOVEX_HOST_OP_COUNT, 1), -EINVAL);
    // The counts include calls that failed: two creations, one of which gave null, and five sends,
    // four around the failure and one after disarming.
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_CREATE), 2u);
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_SEND), 5u);

    EXPECT_EQ(plovex_host_live_objects(), live_before_ + 1);
    // Destroys the object early, so that the live count and the destroy count can be checked while
    // the test still runs.
    event.reset();
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), 1u);
}

// --- Reading the spool back ------------------------------------------------------------------

// What plovex_host_read_spool reported, as text: "!line" for a line that is not a packet,
// "id=json" for a whole send, "id?" for one that is not.
std::vector<std::string> ReadBack(const std::string &path, int *result) {
    std::vector<std::string> seen;
    plovex_host_spool_reader reader = {};
    // These lambdas capture nothing, so they convert to the plain function pointers the reader
    // takes. The list they add to travels through `cookie` instead. The text is built from pointer
    // and length, so no terminating zero is relied on.
    reader.not_a_packet = [](void *cookie, const char *line, size_t length) {
        static_cast<std::vector<std::string> *>(cookie)->push_back("!" + std::string(line, length));
    };
    reader.send = [](void *cookie, const char *id, const char *json, size_t length) {
        static_cast<std::vector<std::string> *>(cookie)->push_back(
            json != nullptr ? std::string(id) + "=" + std::string(json, length)
                            : std::string(id) + "?");
    };
    reader.cookie = &seen;
    *result = plovex_host_read_spool(path.c_str(), &reader);
    return seen;
}

TEST_F(PlovexTest, ReadSpoolJoinsEachSendAsTheIndependentReaderDoes) {
    Event big = Create(5);
    ASSERT_EQ(plovex_set_param_string_v2(big.get(), "log", std::string(3000, 'x').c_str()), 0);
    // More than one packet is required here, or the joining would not be tried at all.
    ASSERT_GT(plovex_send_event(big.get()), 1);
    Event small = Create(6);
    ASSERT_EQ(plovex_send_event(small.get()), 1);
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 2u);
    // Starts as -1 so that the 0 checked at the end must have been written by the call.
    int result = -1;
    EXPECT_EQ(ReadBack(spool_, &result),
              (std::vector<std::string>{spool.events[0].send + "=" + spool.events[0].json,
                                        spool.events[1].send + "=" + spool.events[1].json}));
    EXPECT_EQ(result, 0);
}

TEST_F(PlovexTest, ReadSpoolReportsStrayLinesFirstThenEachSendWholeOrNot) {
    struct Case {
        const char *spool;
        std::vector<std::string> seen;
    };
    // Stray lines come first even when they stand after a packet: in the fourth case "!not a
    // packet" precedes "1-1?". A repeated index and packets that disagree on the count both make a
    // send incomplete, though each line is a valid packet. An index of 0, one above its count, a
    // sign, an empty id or a number too large makes the line itself stray. The count
    // 18446744073709551615 is the largest 64-bit value, so reserving space for that many packets
    // could not work.
    const Case cases[] = {
        {"", {}},
        // Out of order, and around another send: joined in index order.
        {"plovex1 1-1 2/2 de\nplovex1 1-2 1/1 {}\nplovex1 1-1 1/2 ab\n", {"1-1=abde", "1-2={}"}},
        {"plovex1 1-1 1/1 \n", {"1-1="}},
        {"plovex1 1-1 1/2 ab\nnot a packet\nplovex1 1-2 1/1 {}\n",
         {"!not a packet", "1-1?", "1-2={}"}},
        {"plovex1 1-1 1/1 a\nplovex1 1-1 1/1 a\n", {"1-1?"}},
        {"plovex1 1-1 1/2 a\nplovex1 1-1 2/3 b\n", {"1-1?"}},
        // Cut before its newline: the spool's last line is torn, though it reads as a packet.
        {"plovex1 1-1 1/1 {\"ev", {"1-1?"}},
        {"plovex1 1-1 0/1 a\nplovex1 1-1 2/1 a\nplovex1 1-1 +1/1 a\nplovex1  1/1 a\n"
         "plovex1 1-1 1/1\nplovex2 1-1 1/1 a\nplovex1 1-1 99999999999999999999999/1 a\n",
         {"!plovex1 1-1 0/1 a", "!plovex1 1-1 2/1 a", "!plovex1 1-1 +1/1 a", "!plovex1  1/1 a",
          "!plovex1 1-1 1/1", "!plovex2 1-1 1/1 a", "!plovex1 1-1 99999999999999999999999/1 a"}},
        // A count beyond what the spool holds is incomplete, without room made for it.
        {"plovex1 1-1 1/18446744073709551615 a\n", {"1-1?"}},
    };
    for (const Case &c : cases) {
        WriteFile(spool_, c.spool);
        int result = -1;
        EXPECT_EQ(ReadBack(spool_, &result), c.seen) << c.spool;
        // Damaged content is passed on through the callbacks and is no error of the reading, so
        // the result stays 0 for each case.
        EXPECT_EQ(result, 0);
    }
}

TEST_F(PlovexTest, ReadSpoolThatCannotBeReadReportsNothing) {
    int result = 0;
    EXPECT_EQ(ReadBack(dir_.Join("missing"), &result), std::vector<std::string>{});
    EXPECT_EQ(result, -ENOENT);
    // `result` still holds -ENOENT from the call before, so the different error expected next
    // shows that this call set it anew.
    EXPECT_EQ(ReadBack(dir_.path(), &result), std::vector<std::string>{});
    EXPECT_EQ(result, -EISDIR);
    // Its callbacks are null, which is enough here because a null path has to be refused before
    // anything is reported.
    const plovex_host_spool_reader reader = {};
    EXPECT_EQ(plovex_host_read_spool(nullptr, &reader), -EINVAL);
    EXPECT_EQ(plovex_host_read_spool(spool_.c_str(), nullptr), -EINVAL);
}

}  // namespace
}  // namespace bms::test

// The host telemetry library's spool reader (platform/plovex/read.cpp), against the tests' own
// independent reader of the same spool.
#include <plovex.h>
#include <plovex_host.h>
#include <stddef.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plovex_fixture.h"
#include "support/spool.h"

namespace bms::test {
namespace {

// What plovex_host_read_spool reported, as text: "!line" for a line that is not a packet,
// "id=json" for a whole send, "id?" for one that is not.
std::vector<std::string> ReadBack(const std::string &path, int *result) {
    std::vector<std::string> seen;
    plovex_host_spool_reader reader = {};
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
    ASSERT_GT(plovex_send_event(big.get()), 1);
    Event small = Create(6);
    ASSERT_EQ(plovex_send_event(small.get()), 1);
    const Spool spool = Read();
    ASSERT_EQ(spool.events.size(), 2u);
    int result = -1;
    EXPECT_EQ(ReadBack(spool_, &result),
              (std::vector<std::string>{spool.events[0].send + "=" + spool.events[0].json,
                                        spool.events[1].send + "=" + spool.events[1].json}));
    EXPECT_EQ(result, 0);
}

TEST_F(PlovexTest, ReadSpoolReportsStrayLinesFirstThenEachSendWholeOrNot) {
    // Two send ids in the writer's form, and lines that start as packets of the first.
    const std::string a(32, 'a');
    const std::string b = "0123456789abcdef0123456789abcdef";
    const std::string pa = "plovex1 " + a + " ";
    const std::string pb = "plovex1 " + b + " ";
    struct Case {
        std::string spool;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"", {}},
        // Out of order, and around another send: joined in index order.
        {pa + "2/2 \"x\":1}\n" + pb + "1/1 {}\n" + pa + "1/2 {\n", {a + "={\"x\":1}", b + "={}"}},
        {pa + "1/1 {\"s\":\"}\\\"{[\"}\n", {a + "={\"s\":\"}\\\"{[\"}"}},
        {pa + "1/2 {\n" + "not a packet\n" + pb + "1/1 {}\n",
         {"!not a packet", a + "?", b + "={}"}},
        {pa + "1/1 {}\n" + pa + "1/1 {}\n", {a + "?"}},
        {pa + "1/2 {\n" + pa + "2/3 }\n", {a + "?"}},
        // Cut before its newline: the spool's last line is torn, though it reads as a packet.
        {pa + "1/1 {\"ev", {a + "?"}},
        {pb + "1/1 {}\n" + pa + "1/1 {}", {b + "={}", a + "?"}},
        // Cut mid-payload, then ended by a later send's newline: the text is short of an
        // object. What is not one object, or is more than one, is no event either.
        {pa + "1/1 {\"event\":7,\"par\n" + pb + "1/1 {\"event\":8}\n",
         {a + "?", b + "={\"event\":8}"}},
        {pa + "1/1 {\"s\":\"}\"\n", {a + "?"}},
        {pa + "1/1 \n", {a + "?"}},
        {pa + "1/1 []\n", {a + "?"}},
        {pa + "1/1 {}{}\n", {a + "?"}},
        {pa + "1/1 {}}\n", {a + "?"}},
        // Not in the packet form: a bad index or count, an id not of 32 lower-case hex digits.
        {pa + "0/1 a\n" + pa + "2/1 a\n" + pa + "+1/1 a\n" + "plovex1  1/1 a\n" +
             pa.substr(0, pa.size() - 1) + "\n" + "plovex2 " + a + " 1/1 {}\n" + pa +
             "99999999999999999999999/1 a\n" + "plovex1 1-1 1/1 {}\n" + "plovex1 " +
             std::string(32, 'A') + " 1/1 {}\n" + "plovex1 " + a + "a 1/1 {}\n",
         {"!" + pa + "0/1 a", "!" + pa + "2/1 a", "!" + pa + "+1/1 a", "!plovex1  1/1 a",
          "!" + pa.substr(0, pa.size() - 1), "!plovex2 " + a + " 1/1 {}",
          "!" + pa + "99999999999999999999999/1 a", "!plovex1 1-1 1/1 {}",
          "!plovex1 " + std::string(32, 'A') + " 1/1 {}", "!plovex1 " + a + "a 1/1 {}"}},
        // A count beyond what the spool holds is incomplete, without room made for it.
        {pa + "1/18446744073709551615 {}\n", {a + "?"}},
    };
    for (const Case &c : cases) {
        WriteFile(spool_, c.spool);
        int result = -1;
        EXPECT_EQ(ReadBack(spool_, &result), c.seen) << c.spool;
        EXPECT_EQ(result, 0);
    }
}

TEST_F(PlovexTest, ReadSpoolThatCannotBeReadReportsNothing) {
    int result = 0;
    EXPECT_EQ(ReadBack(dir_.Join("missing"), &result), std::vector<std::string>{});
    EXPECT_EQ(result, -ENOENT);
    EXPECT_EQ(ReadBack(dir_.path(), &result), std::vector<std::string>{});
    EXPECT_EQ(result, -EISDIR);
    const plovex_host_spool_reader reader = {};
    EXPECT_EQ(plovex_host_read_spool(nullptr, &reader), -EINVAL);
    EXPECT_EQ(plovex_host_read_spool(spool_.c_str(), nullptr), -EINVAL);
}

}  // namespace
}  // namespace bms::test

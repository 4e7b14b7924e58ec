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
    struct Case {
        const char *spool;
        std::vector<std::string> seen;
    };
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

// bmsctl spool (host/spool.cpp): the host telemetry library's spool read back, whole events and
// what is not one.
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

TEST_F(BmsctlEventTest, SpoolPrintsEachEventItReceivedAsJson) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    const std::string big(2500, 'x');
    ASSERT_EQ(Bmsctl({"event", "4294967297", "log=s:" + big}).status, 0);
    ASSERT_EQ(Bmsctl({"event", "7"}).status, 0);
    const Spool spool = ReadSpool(spool_);
    ASSERT_EQ(spool.events.size(), 2u);
    EXPECT_GT(spool.events[0].packets, 1u);
    EXPECT_EQ(spool.events[0].number, 1u);

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"spool"}, std::vector<std::string>{"spool", spool_}}) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, spool.events[0].json + "\n" + spool.events[1].json + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(BmsctlEventTest, SpoolReportsWhatIsNotAWholeEvent) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    const std::string a(32, 'a');
    const std::string b(32, 'b');
    WriteFile(spool_,
              "plovex1 " + a + " 1/2 {\"event\":\nnot a packet\nplovex1 " + b + " 1/1 {}\n");
    const Outcome run = Bmsctl({"spool"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{}\n");
    EXPECT_NE(run.err.find("not a packet"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("send " + a + " is incomplete"), std::string::npos) << run.err;

    EXPECT_EQ(Bmsctl({"spool", dir_.Join("missing")}).status, 1);
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    off.Unset();
    EXPECT_EQ(Bmsctl({"spool"}).status, 2);
}

// A sender killed mid-payload leaves a torn packet, which the next send's packets follow on a
// line of their own: the torn one reads as a whole line, but its event is cut.
TEST_F(BmsctlEventTest, SpoolReportsAPacketCutMidPayloadAndFails) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    ASSERT_EQ(Bmsctl({"event", "5", "a=s:whole"}).status, 0);
    const std::string whole = ReadFile(spool_);
    const size_t payload = whole.find('{');
    ASSERT_NE(payload, std::string::npos);
    const std::string torn = whole.substr(0, payload + 10);
    WriteFile(spool_, torn);
    ASSERT_EQ(Bmsctl({"event", "6"}).status, 0);
    ASSERT_EQ(ReadFile(spool_).compare(0, torn.size() + 1, torn + "\n"), 0);

    const Outcome run = Bmsctl({"spool"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"event\":6,\"params\":[]}\n");
    EXPECT_EQ(run.err, "bmsctl: spool: send " + torn.substr(8, 32) + " is incomplete\n");

    // Cut before its last newline, the last send is torn too, though its line reads whole.
    const std::string spooled = ReadFile(spool_);
    WriteFile(spool_, spooled.substr(0, spooled.size() - 1));
    const Outcome cut = Bmsctl({"spool"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    const std::string last = spooled.substr(spooled.rfind("\nplovex1 ") + 1);
    EXPECT_EQ(cut.err, "bmsctl: spool: send " + torn.substr(8, 32) + " is incomplete\n" +
                           "bmsctl: spool: send " + last.substr(8, 32) + " is incomplete\n");
}

}  // namespace
}  // namespace bms::test

// bmsctl thread (calls/thread.cpp): the identities of the main thread and of a worker.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"

namespace bms::test {
namespace {

TEST_F(BmsctlTest, ThreadLogsTheIdentitiesOfTheMainThreadAndAWorker) {
    const Outcome run = Bmsctl({"thread"});
    EXPECT_EQ(run.status, 0);
    const std::string pid = std::to_string(run.pid);
    // The logger's prefix holds parentheses, which a pattern would take for a group.
    const auto line = [&](const std::string &label) {
        return std::regex_replace(Line(run, 'I', "bms_thread", label + ": pid=" + pid + ", tid=0x"),
                                  std::regex(R"([()])"), R"(\$&)") +
               "([0-9a-f]{1,8})\n";
    };
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.err, match, std::regex(line("main") + line("worker"))))
        << run.err;
    EXPECT_NE(match[1], match[2]) << "the worker is a thread of its own";
}

}  // namespace
}  // namespace bms::test

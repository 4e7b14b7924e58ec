// The fixture most family tests share: a fresh directory, a log capture, and the check that a
// test leaves no descriptor open.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {

class FamilyTest : public ::testing::Test {
  protected:
    void SetUp() override { fds_before_ = OpenFds(); }
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    // A file in the test directory holding `content`.
    std::string File(const std::string &name, const std::string &content) {
        const std::string path = dir_.Join(name);
        WriteFile(path, content);
        return path;
    }

    TempDir dir_;
    LogCapture log_;
    std::vector<int> fds_before_;
};

}  // namespace bms::test

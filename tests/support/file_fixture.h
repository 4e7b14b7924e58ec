// The fixture of the file family's tests: a fresh directory, a log capture, and the check that
// no descriptor is left open.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {

inline const char kFileTag[] = "bms_file";

inline LogLine FileError(const std::string &text) {
    return Error(kFileTag, text);
}
inline LogLine FileInfo(const std::string &text) {
    return Info(kFileTag, text);
}

// Every test gets a fresh directory and a log capture, and must leave no descriptor open.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override { fds_before_ = OpenFds(); }
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    // A file in the test directory holding `content`.
    std::string File(const std::string &name, const std::string &content) {
        const std::string path = dir_.Join(name);
        WriteFile(path, content);
        return path;
    }

    // A path of exactly `length` characters that realpath resolves to `target`, padded with
    // slashes, which resolution folds.
    static std::string PaddedPath(const std::string &target, size_t length) {
        const size_t slash = target.rfind('/');
        std::string path = target.substr(0, slash);
        path.append(length - target.size(), '/');
        path.append(target.substr(slash));
        return path;
    }

    TempDir dir_;
    LogCapture log_;
    std::vector<int> fds_before_;
};

}  // namespace bms::test

// The fixture of the property family's tests: a store file of the test's own, the log
// capture, the check that no descriptor is left open, and the family's lines.
#pragma once

#include <cutils/properties_host.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {

inline LogLine PropertyInfo(const std::string &text) {
    return Info("bms_property", text);
}
inline LogLine GetLine(const std::string &key, const std::string &value, unsigned int len) {
    return PropertyInfo("get property " + key + "=" + value + " len=" + std::to_string(len) + "\n");
}

// Every test reads a store file of its own, written as a device's build.prop would be.
class PropertyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fds_before_ = OpenFds();
        env_.Set(store_);
    }
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    void Props(const std::string &content) { WriteFile(store_, content); }

    TempDir dir_;
    const std::string store_ = dir_.Join("build.prop");
    ScopedEnv env_{PROPERTY_HOST_FILE_ENV};
    LogCapture log_;
    std::vector<int> fds_before_;
};

}  // namespace bms::test

// The two stores of the host libcutils, for tests that must hold for both alike: the process's
// own, and the store file that PROPERTY_HOST_FILE_ENV names.
#pragma once

#include <cutils/properties_host.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"

namespace bms::test {

enum class Store { kPrivate, kFile };

inline void PrintTo(Store store, std::ostream *os) {
    *os << (store == Store::kFile ? "a store file" : "the private store");
}

// Each test starts from an empty store of its kind and must leave no descriptor open.
class StoreTest : public ::testing::TestWithParam<Store> {
  protected:
    void SetUp() override {
        fds_before_ = OpenFds();
        property_host_reset();
        if (GetParam() == Store::kFile) {
            env_.Set(store_);
        } else {
            env_.Unset();
        }
    }
    void TearDown() override {
        property_host_reset();
        EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open";
    }

    TempDir dir_;
    const std::string store_ = dir_.Join("build.prop");
    ScopedEnv env_{PROPERTY_HOST_FILE_ENV};
    std::vector<int> fds_before_;
};

// The name of a test's store in its instantiation: "File" or "Private".
inline std::string StoreName(const ::testing::TestParamInfo<Store> &store) {
    return store.param == Store::kFile ? "File" : "Private";
}

}  // namespace bms::test

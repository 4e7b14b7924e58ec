// Sets or removes one environment variable for a scope and puts the old value back after.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>

namespace bms::test {

class ScopedEnv {
  public:
    explicit ScopedEnv(std::string name) : name_(std::move(name)) {
        const char *old = getenv(name_.c_str());
        had_value_ = old != nullptr;
        old_value_ = had_value_ ? old : "";
    }
    ~ScopedEnv() {
        if (had_value_) {
            setenv(name_.c_str(), old_value_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void Set(const std::string &value) { setenv(name_.c_str(), value.c_str(), 1); }
    void Unset() { unsetenv(name_.c_str()); }

  private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

}  // namespace bms::test

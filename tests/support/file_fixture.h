// The fixture of the file family's tests: the shared one, with the file family's lines.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/log_capture.h"

namespace bms::test {

inline const char kFileTag[] = "bms_file";

inline LogLine FileError(const std::string &text) {
    return Error(kFileTag, text);
}
inline LogLine FileInfo(const std::string &text) {
    return Info(kFileTag, text);
}

class FileTest : public FamilyTest {
  protected:
    // A path of exactly `length` characters that realpath resolves to `target`, padded with
    // slashes, which resolution folds.
    static std::string PaddedPath(const std::string &target, size_t length) {
        const size_t slash = target.rfind('/');
        std::string path = target.substr(0, slash);
        path.append(length - target.size(), '/');
        path.append(target.substr(slash));
        return path;
    }
};

}  // namespace bms::test

// What the tables of calls compare: results as text, and a value no call may write.
#pragma once

#include <string>

namespace bms::test {

// Put in every output a call is handed, to show which ones it wrote.
constexpr int kUntouched = 7777;

inline std::string R(bool result) {
    return result ? "true" : "false";
}
inline std::string R(int result) {
    return std::to_string(result);
}
inline std::string R(long result) {
    return std::to_string(result) + "L";
}
inline std::string R(const void *result) {
    return result != nullptr ? "non-null" : "null";
}

}  // namespace bms::test

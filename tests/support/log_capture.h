// Captures every line the platform log receives while an instance lives.
#pragma once

#include <android/log.h>

#include <ostream>
#include <string>
#include <vector>

namespace bms::test {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;

    bool operator==(const LogLine &other) const {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};

void PrintTo(const LogLine &line, std::ostream *os);

inline LogLine Info(std::string tag, std::string text) {
    return {ANDROID_LOG_INFO, std::move(tag), std::move(text)};
}
inline LogLine Error(std::string tag, std::string text) {
    return {ANDROID_LOG_ERROR, std::move(tag), std::move(text)};
}

using LogLines = std::vector<LogLine>;

// Installs a logger through __android_log_set_logger; the default logger returns on destruction.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines written since construction or the last Take, oldest first.
    LogLines Take();
};

}  // namespace bms::test

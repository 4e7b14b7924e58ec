/*
 * Collects log messages in one process-wide list, because the logger callback is a plain function
 * with no place for an instance. The mutex lets threads log while a test takes the lines. Two
 * LogCaptures at once would share the list, and the first destroyed would end capture for both.
 */
#include "support/log_capture.h"

#include <mutex>

namespace bms::test {
namespace {

std::mutex g_mutex;
LogLines g_lines;

void Capture(const struct __android_log_message *message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({message->priority, message->tag != nullptr ? message->tag : "",
                       message->message != nullptr ? message->message : ""});
}

}  // namespace

void PrintTo(const LogLine &line, std::ostream *os) {
    const char *priority = line.priority == ANDROID_LOG_INFO    ? "INFO"
                           : line.priority == ANDROID_LOG_ERROR ? "ERROR"
                                                                : "OTHER";
    // Newlines are shown as \n, so a failed comparison prints each line on one row.
    std::string text;
    for (char c : line.text) {
        if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    *os << priority << " " << line.tag << " \"" << text << "\"";
}

LogCapture::LogCapture() {
    // Drops lines left over from an earlier capture, before new ones can arrive.
    Take();
    __android_log_set_logger(Capture);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(nullptr);
}

LogLines LogCapture::Take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    LogLines lines;
    lines.swap(g_lines);
    return lines;
}

}  // namespace bms::test

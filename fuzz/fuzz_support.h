// What the fuzz targets share: a verdict that stops the run with the input that broke the
// contract, a scratch file of the process's own, the lines the log received, and a reader of
// the input's bytes.
#pragma once

#include <android/log.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bms::fuzz {

// Aborts with `what` when `holds` is false, so that libFuzzer keeps the input as a crash.
void Expect(bool holds, const char *what);
void Expect(bool holds, const std::string &what);

// A file in a directory of the process's own (on /dev/shm where there is one), removed at exit.
class ScratchFile {
  public:
    explicit ScratchFile(const char *name);
    const std::string &path() const { return path_; }
    // Replaces the content with exactly these bytes.
    void Write(const uint8_t *data, size_t size) const;
    void Write(const std::string &content) const;
    std::string Read() const;

  private:
    std::string path_;
};

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const LogLine &other) const {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};
using LogLines = std::vector<LogLine>;

inline LogLine Info(const char *tag, std::string text) {
    return {ANDROID_LOG_INFO, tag, std::move(text)};
}
inline LogLine Error(const char *tag, std::string text) {
    return {ANDROID_LOG_ERROR, tag, std::move(text)};
}

// Installs a logger that keeps every line instead of printing it; Take hands them over.
void CaptureLog();
LogLines TakeLog();
// "E bms_file: parse failed\n", one line each, for a verdict's message.
std::string Describe(const LogLines &lines);

// Takes the fuzzer's input apart from its front: fixed-size numbers, then the rest.
class Input {
  public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // The next byte, 0 once the input is used up.
    uint8_t Byte();
    // The next bytes as a little-endian number, missing bytes as 0.
    uint64_t Number(size_t bytes);
    // At most `max` bytes.
    std::string Bytes(size_t max);
    // The bytes up to the next `end` (dropped) or the end of the input.
    std::string Until(char end);
    std::string Rest() { return Bytes(size_); }
    bool empty() const { return size_ == 0; }

  private:
    const uint8_t *data_;
    size_t size_;
};

}  // namespace bms::fuzz

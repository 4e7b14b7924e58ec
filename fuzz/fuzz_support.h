// What the fuzz targets share: a verdict that stops the run with the input that broke the
// contract, a scratch file of the process's own, a description of log lines (captured with the
// tests' LogCapture), and a reader of the input's bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace bms::fuzz {

using test::Error;
using test::Info;
using test::LogLine;
using test::LogLines;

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

// The capture of every line the log receives, installed at the first call.
test::LogCapture &Log();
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

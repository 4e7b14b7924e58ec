// The host platform log's default logger: logcat's brief form on standard error.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <android/log.h>

#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

// Everything written to standard error while `write` runs.
template <typename Write>
std::string CapturedStderr(const TempDir &dir, Write write) {
    // The same path serves each call, so O_TRUNC has to drop what an earlier case captured before
    // this one writes.
    const std::string path = dir.Join("stderr");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    // The old standard error is kept under a spare number before dup2 replaces it. Once descriptor
    // 2 refers to the file, `file` itself is no longer needed.
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
    write();
    // Restoring descriptor 2 also closes its last reference to the capture file, so the file is
    // read back only after standard error works again.
    dup2(saved, STDERR_FILENO);
    close(saved);
    return ReadFile(path);
}

std::string Prefix(char letter, const char *tag) {
    char prefix[64];
    // The tag is padded on the right to eight columns and the process id on the left to five: with
    // id 123, "bms_tz" gives "I/bms_tz  (  123): ".
    snprintf(prefix, sizeof(prefix), "%c/%-8s(%5d): ", letter, tag, static_cast<int>(getpid()));
    return prefix;
}

TEST(Log, DefaultLoggerWritesTheBriefFormOnePriorityLetterEach) {
    TempDir dir;
    struct Case {
        int priority;
        char letter;
    };
    const Case cases[] = {{ANDROID_LOG_VERBOSE, 'V'}, {ANDROID_LOG_DEBUG, 'D'},
                          {ANDROID_LOG_INFO, 'I'},    {ANDROID_LOG_WARN, 'W'},
                          {ANDROID_LOG_ERROR, 'E'},   {ANDROID_LOG_FATAL, 'F'}};
    for (const Case &c : cases) {
        const std::string out = CapturedStderr(
            dir, [&] { __android_log_print(c.priority, "bms_file", "value %d\n", c.priority); });
        EXPECT_EQ(out, Prefix(c.letter, "bms_file") + "value " + std::to_string(c.priority) + "\n");
    }
}

TEST(Log, OneFinalNewlineEndsTheLineNeverDoubledAddedWhereMissing) {
    TempDir dir;
    struct Case {
        const char *text;
        const char *line;
    };
    const Case cases[] = {
        {"with newline\n", "with newline\n"},
        {"without newline", "without newline\n"},
        {"", "\n"},
        {"two\n\n", "two\n\n"},
        {"inner\nnewline", "inner\nnewline\n"},
    };
    for (const Case &c : cases) {
        const std::string out =
            CapturedStderr(dir, [&] { __android_log_write(ANDROID_LOG_INFO, "bms_tz", c.text); });
        EXPECT_EQ(out, Prefix('I', "bms_tz") + c.line) << c.text;
    }
}

TEST(Log, ALongMessageIsCutAtThePayloadSize) {
    TempDir dir;
    const std::string text(10000, 'x');
    const std::string out = CapturedStderr(
        dir, [&] { __android_log_print(ANDROID_LOG_ERROR, "bms_file", "%s\n", text.c_str()); });
    // The message is 10001 bytes long and its own newline lies beyond the cut. The newline
    // expected after the 4067 x's therefore has to come from the logger.
    EXPECT_EQ(out, Prefix('E', "bms_file") + std::string(4067, 'x') + "\n");
}

TEST(Log, AnInstalledLoggerGetsTheMessageAndNullRestoresTheDefault) {
    TempDir dir;
    std::string out = CapturedStderr(dir, [] {
        LogCapture capture;
        // While `capture` lives the message goes to it with its newline kept, and standard error
        // stays empty. It ends with the lambda, so the next write reaches the default logger
        // again.
        __android_log_print(ANDROID_LOG_INFO, "bms_dmd", "code %d\n", 7);
        EXPECT_EQ(capture.Take(), LogLines{Info("bms_dmd", "code 7\n")});
    });
    EXPECT_EQ(out, "");
    out = CapturedStderr(dir, [] { __android_log_write(ANDROID_LOG_ERROR, "bms_dmd", "back"); });
    EXPECT_EQ(out, Prefix('E', "bms_dmd") + "back\n");
}

}  // namespace
}  // namespace bms::test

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
    // Calls with the same `dir` share this file. O_TRUNC empties it first, so a case never reads
    // what the case before it wrote.
    const std::string path = dir.Join("stderr");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    // dup2 closes the old descriptor 2, so a duplicate has to be taken first to have something to
    // put back. `file` can be closed before `write` runs because descriptor 2 then refers to the
    // same open file.
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
    write();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return ReadFile(path);
}

// Pads the tag on the right to 8 characters and the process id on the left to 5: tag bms_tz in
// process 321 gives "I/bms_tz  (  321): ".
std::string Prefix(char letter, const char *tag) {
    char prefix[64];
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
    // An empty text still makes a line: the prefix followed by the newline that was missing.
    const Case cases[] = {
        {"with newline\n", "with newline\n"},
        {"without newline", "without newline\n"},
        {"", "\n"},
    };
    for (const Case &c : cases) {
        const std::string out =
            CapturedStderr(dir, [&] { __android_log_write(ANDROID_LOG_INFO, "bms_tz", c.text); });
        EXPECT_EQ(out, Prefix('I', "bms_tz") + c.line) << c.text;
    }
}

TEST(Log, EveryLineOfAMessageGetsThePrefixInOneWrite) {
    TempDir dir;
    const std::string p = Prefix('I', "bms_poll");
    struct Case {
        const char *text;
        std::string out;
    };
    // Just the last newline counts as the end of the message; an earlier one separates lines. So
    // "two\n\n" is the line "two" and an empty line, both with the prefix, and not three lines.
    const Case cases[] = {
        {"read 80\n from pollfd 3\n", p + "read 80\n" + p + " from pollfd 3\n"},
        {"inner\nnewline", p + "inner\n" + p + "newline\n"},
        {"two\n\n", p + "two\n" + p + "\n"},
        {"\n\n", p + "\n" + p + "\n"},
    };
    for (const Case &c : cases) {
        const std::string out =
            CapturedStderr(dir, [&] { __android_log_write(ANDROID_LOG_INFO, "bms_poll", c.text); });
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST(Log, AMessageOfManyLinesIsCutAtAWholeLineEnd) {
    TempDir dir;
    // 4000 empty lines: far more prefixes than the output has room for.
    const std::string text(4000, '\n');
    const std::string out = CapturedStderr(
        dir, [&] { __android_log_write(ANDROID_LOG_WARN, "bms_file", text.c_str()); });
    // An empty line is the prefix and a newline, the same length for all 4000. With a five-digit
    // process id that is 20 bytes, so a remainder of 0 below means that no line was cut in the
    // middle.
    const std::string line = Prefix('W', "bms_file") + "\n";
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), 4000 * line.size());
    EXPECT_EQ(out.size() % line.size(), 0u);
    EXPECT_EQ(out.substr(out.size() - line.size()), line);
}

TEST(Log, ALongMessageIsCutAtThePayloadSize) {
    TempDir dir;
    const std::string text(10000, 'x');
    const std::string out = CapturedStderr(
        dir, [&] { __android_log_print(ANDROID_LOG_ERROR, "bms_file", "%s\n", text.c_str()); });
    // The text's own newline comes after 10000 characters and is lost in the cut, so the one
    // expected here is added by the logger. The prefix does not count towards the 4067.
    EXPECT_EQ(out, Prefix('E', "bms_file") + std::string(4067, 'x') + "\n");
}

TEST(Log, AnInstalledLoggerGetsTheMessageAndNullRestoresTheDefault) {
    TempDir dir;
    std::string out = CapturedStderr(dir, [] {
        LogCapture capture;
        __android_log_print(ANDROID_LOG_INFO, "bms_dmd", "code %d\n", 7);
        EXPECT_EQ(capture.Take(), LogLines{Info("bms_dmd", "code 7\n")});
    });
    // Nothing reached standard error while `capture` lived. It ends with the lambda, so the next
    // message must come out in the default form again.
    EXPECT_EQ(out, "");
    out = CapturedStderr(dir, [] { __android_log_write(ANDROID_LOG_ERROR, "bms_dmd", "back"); });
    EXPECT_EQ(out, Prefix('E', "bms_dmd") + "back\n");
}

}  // namespace
}  // namespace bms::test

// Record files: "name value" lines looked up by name.
#include <bms/file.h>

#include <string>

#include <gtest/gtest.h>

#include "support/file_fixture.h"

namespace bms::test {
namespace {

// Each row is one small record file and one lookup. Records are tried from the top until a name
// matches; a malformed line before the match ends the search as a failure, while one after it is
// never looked at.
TEST_F(FileTest, ReadTypeInt_RecordGrammar) {
    struct Case {
        const char *what;
        std::string content;
        const char *type;
        bool found;
        int value;  // stored when found; otherwise the number in the no-match summary
        // Kept apart from found because both outcomes return false: a missing name is a normal
        // miss with a summary, a malformed record is an error with its own line.
        bool parse_failed;
    };
    // 31 characters is the longest name that parses; one more makes the record malformed, even
    // when the type asked for is the same name.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    // A miss reports the last number parsed, such as -35, or 0 if there was none. Only the first
    // 256 bytes count: 252 newlines and "x 1\n" fill them, so "late" is not found; after 250
    // newlines "a 123456" keeps "a 1234" and yields 1234; after 252 newlines only "late" fits,
    // without a number, and parsing fails. The explicit length 9 keeps the text behind the NUL in
    // the file.
    const Case cases[] = {
        {"second record", "voltage 42\ncurrent -35\n", "current", true, -35, false},
        {"case-sensitive", "voltage 42\ncurrent -35\n", "Current", false, -35, false},
        // The whole name, no more and no less: a name that begins or ends the other is another.
        {"type a prefix of the name", "voltage 42\n", "volt", false, 42, false},
        {"name a prefix of the type", "volt 42\n", "voltage", false, 42, false},
        {"a shorter name first", "volt 1\nvoltage 42\n", "voltage", true, 42, false},
        {"a longer name first", "voltage 42\nvolt 1\n", "volt", true, 1, false},
        {"first match wins", "a 1\na 2\n", "a", true, 1, false},
        {"no final newline", "a 1\nb 2", "b", true, 2, false},
        {"leading space, tail ignored", "  temp\t 36 degrees\n", "temp", true, 36, false},
        {"empty lines skipped", "\n\na 1\n\n\nb 2\n", "b", true, 2, false},
        {"empty file", "", "a", false, 0, false},
        {"only newlines", "\n\n\n", "a", false, 0, false},
        {"name only before the match", "a\nb 2\n", "b", false, 0, true},
        {"malformed after the match", "a 1\nbroken\n", "a", true, 1, false},
        {"spaces alone", "a 1\n   \nb 2\n", "b", false, 0, true},
        {"no number", "a x\n", "a", false, 0, true},
        {"31-character name", name31 + " 5\n", name31.c_str(), true, 5, false},
        {"32-character name", name32 + " 5\n", name32.c_str(), false, 0, true},
        {"number beyond int", "a 99999999999\n", "a", false, 0, true},
        {"text ends at a NUL", std::string("a 1\n\0b 2\n", 9), "b", false, 1, false},
        {"beyond byte 256", std::string(252, '\n') + "x 1\nlate 7\n", "late", false, 1, false},
        {"number cut at byte 256", std::string(250, '\n') + "a 123456\n", "a", true, 1234, false},
        {"name cut at byte 256", std::string(252, '\n') + "late 7\n", "late", false, 0, true},
    };
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " with debug" : ""));
            const std::string path = File("records", c.content);
            // No row yields -1000, so finding it afterwards proves that a failed lookup left the
            // caller's variable alone.
            int value = -1000;
            EXPECT_EQ(BmsFileReadTypeInt(debug, path.c_str(), c.type, &value), c.found);
            EXPECT_EQ(value, c.found ? c.value : -1000);
            LogLines expected;
            // A parse failure writes its line with or without debug and suppresses the summary, so
            // it is tested before debug.
            if (c.parse_failed) {
                expected.push_back(FileError("parse failed\n"));
            } else if (debug) {
                expected.push_back(FileInfo("read value " + std::to_string(c.value) + " of type " +
                                            c.type + " from file " + path +
                                            (c.found ? ", ret=1\n" : ", ret=0\n")));
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(FileTest, ReadTypeInt_ArgumentAndReadFailures) {
    const std::string path = File("records", "a 1\n");
    int value = 7;
    EXPECT_FALSE(BmsFileReadTypeInt(true, path.c_str(), nullptr, &value));
    EXPECT_FALSE(BmsFileReadTypeInt(true, path.c_str(), "a", nullptr));
    // Two identical lines, one for each call. Debug is on, yet no summary follows a refused
    // argument.
    EXPECT_EQ(log_.Take(), LogLines(2, FileError("type or value is null\n")));

    // A failed read writes only the raw line.
    const std::string missing = dir_.Join("missing");
    EXPECT_FALSE(BmsFileReadTypeInt(true, missing.c_str(), "a", &value));
    EXPECT_FALSE(BmsFileReadTypeInt(true, nullptr, "a", &value));
    // The type and value are good here, so a null path gets as far as the raw read, whose message
    // about "file or buf" is the one logged.
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + missing + " is invalid\n"),
                                     FileError("file or buf is null\n")}));
    // Checked once at the end: none of the calls that were given the variable may have changed it.
    EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace bms::test

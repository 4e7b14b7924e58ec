// Text values: strings, ints and composed texts read and written through the raw calls.
#include <limits.h>

#include <bms/file.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/file_fixture.h"

namespace bms::test {
namespace {

// Checks how text goes into and comes out of attribute files: integers parsed from a bounded read,
// strings read into the caller's buffer, and plain or two-part texts written over what a file
// already holds. Expected log lines are built next to each call. A failure gives an ERROR line
// whether or not debug is on, and debug adds an INFO summary ending in the ", ret=1" or ", ret=0"
// composed here. Taking the log empties it, so each check sees just the lines logged since the one
// before.
std::string Ret(bool ok) {
    return std::string(", ret=") + (ok ? "1" : "0") + "\n";
}

// --- BmsFileReadInt and BmsFileReadStr ---------------------------------------------------------

TEST_F(FileTest, ReadInt_FollowsAtoiAndSaturatesOutsideTheIntRange) {
    struct Case {
        std::string content;
        int value;
    };
    // Leading blanks and one sign are accepted and parsing stops at the first character that is no
    // digit, so "- 5" gives 0 because a space follows the sign. One past either limit sticks to
    // that limit: 2147483648 gives INT_MAX. In the last row 31 spaces and the "7" use up the 32
    // bytes, so the "8" is not seen and the result is 7, not 78.
    const Case cases[] = {
        {"42\n", 42},
        {"  \t-17 mV", -17},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"12345678901234567890123456789012"
         "999",
         INT_MAX},  // only the first 32 bytes count
        {std::string(31, ' ') + "7" + "8", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("content \"" + c.content + "\"");
        const std::string path = File("attr", c.content);
        // No row expects 12345, so a first call that returned true without storing anything would
        // be noticed.
        int value = 12345;
        for (const bool debug : {false, true}) {
            EXPECT_TRUE(BmsFileReadInt(debug, path.c_str(), &value));
            EXPECT_EQ(value, c.value);
            // Debug changes the log and nothing else: the result and the stored value are the same
            // in both passes.
            EXPECT_EQ(log_.Take(), debug ? LogLines{FileInfo("read int " + std::to_string(c.value) +
                                                             " from file " + path + Ret(true))}
                                         : LogLines{});
        }
    }
}

TEST_F(FileTest, ReadInt_AFailedReadStoresZeroAfterTheRawLine) {
    const std::string missing = dir_.Join("missing");
    int value = 99;
    EXPECT_FALSE(BmsFileReadInt(true, missing.c_str(), &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + missing + " is invalid\n"),
                                     FileInfo("read int 0 from file " + missing + Ret(false))}));
    // Puts a nonzero value back, so the null path has to store its own zero instead of profiting
    // from the one before.
    value = 99;
    EXPECT_FALSE(BmsFileReadInt(true, nullptr, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file or buf is null\n"),
                                     FileInfo("read int 0 from file (null)" + Ret(false))}));
    // The file is missing too, but just the null value is reported, with no raw line and no
    // summary despite debug. The pointer is therefore checked before the file is looked at.
    EXPECT_FALSE(BmsFileReadInt(true, missing.c_str(), nullptr));
    EXPECT_EQ(log_.Take(), LogLines{FileError("value is null\n")});
}

TEST_F(FileTest, ReadStr_ReadsIntoTheCallersBufferAndReportsWithDebug) {
    const std::string path = File("type", "battery\n");
    // One byte more than the len passed below. The read adds no terminator of its own, so the
    // spare zero byte is what ends the string.
    char buf[33] = {};
    EXPECT_TRUE(BmsFileReadStr(false, path.c_str(), buf, 32));
    EXPECT_STREQ(buf, "battery\n");
    EXPECT_EQ(log_.Take(), LogLines{});

    // With len 4, "battery\n" is cut to "batt", and the fifth byte stays zero to end it.
    char cut[5] = {};
    EXPECT_TRUE(BmsFileReadStr(true, path.c_str(), cut, 4));
    EXPECT_STREQ(cut, "batt");
    EXPECT_EQ(log_.Take(), LogLines{FileInfo("read str batt from file " + path + Ret(true))});

    const std::string missing = dir_.Join("missing");
    // The summary prints whatever the buffer holds even when the read failed, so the old text
    // turns up in the line with ret=0. A caller's buffer must hold readable bytes before the call.
    char untouched[4] = "old";
    EXPECT_FALSE(BmsFileReadStr(true, missing.c_str(), untouched, 3));
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + missing + " is invalid\n"),
                                     FileInfo("read str old from file " + missing + Ret(false))}));
    // A null buffer is shown as empty text, which is why the expected summary has two spaces
    // between "str" and "from".
    EXPECT_FALSE(BmsFileReadStr(true, path.c_str(), nullptr, 3));
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file or buf is null\n"),
                                     FileInfo("read str  from file " + path + Ret(false))}));
}

TEST_F(FileTest, ReadStr_TheDebugLineNeverReadsPastLen) {
    // A buffer of exactly len bytes, filled by the read: no NUL for the line to stop at.
    const std::string path = File("attr", "abcdefgh");
    // Left uninitialised on purpose of the check: all four bytes come from the read and nothing
    // after them ends the string, so the comparison below passes the length explicitly.
    char exact[4];
    EXPECT_TRUE(BmsFileReadStr(true, path.c_str(), exact, 4));
    EXPECT_EQ(std::string(exact, 4), "abcd");
    EXPECT_EQ(log_.Take(), LogLines{FileInfo("read str abcd from file " + path + Ret(true))});
}

// --- The write family ----------------------------------------------------------------------------

// Each writer against a file holding "xxxxxxxxxx": what the file holds afterwards, the result, and
// the lines with and without debug.
TEST_F(FileTest, Writers_WriteExactlyTheTextInPlaceWithTheirLines) {
    using Write = std::function<bool(bool debug, const char *file)>;
    // One row describes a writer's outcome for both debug settings. An empty error also means that
    // the call is expected to return true.
    struct Case {
        const char *what;
        Write write;
        std::string content;  // after the write; "" when nothing may be written
        std::string info;     // the summary up to " to file"; "" when there is none
        std::string error;    // the ERROR line, or ""
    };
    // Composed texts have room for 31 characters and a terminator. 29 letters, a space and "9"
    // make 31 and fit; with "10" they make 32, and the call fails before it writes anything.
    const std::string w29(29, 'w');  // with a space and one digit: 31 characters
    // Writing does not truncate: "on" over ten x leaves "onxxxxxxxx", while INT_MIN has 11
    // characters and makes the file one byte longer. Null arguments differ by writer. The plain
    // string writer still gives its summary, with "(null)", but the composing writers stop at the
    // ERROR line, so their info is empty.
    const Case cases[] = {
        {"str", [&](bool d, const char *f) { return BmsFileWriteStr(d, f, "on"); }, "onxxxxxxxx",
         "write str on", ""},
        {"empty str", [&](bool d, const char *f) { return BmsFileWriteStr(d, f, ""); },
         "xxxxxxxxxx", "write str ", ""},
        {"null str", [&](bool d, const char *f) { return BmsFileWriteStr(d, f, nullptr); },
         "xxxxxxxxxx", "write str (null)", "file or buf is null\n"},
        {"int -7", [&](bool d, const char *f) { return BmsFileWriteInt(d, f, -7); }, "-7xxxxxxxx",
         "write int -7", ""},
        {"int min", [&](bool d, const char *f) { return BmsFileWriteInt(d, f, INT_MIN); },
         "-2147483648", "write int -2147483648", ""},
        {"strint", [&](bool d, const char *f) { return BmsFileWriteStrInt(d, f, "lvl", 3); },
         "lvl 3xxxxx", "write strint lvl 3", ""},
        {"strint 31 chars",
         [&](bool d, const char *f) { return BmsFileWriteStrInt(d, f, w29.c_str(), 9); },
         w29 + " 9", "write strint " + w29 + " 9", ""},
        {"strint 32 chars",
         [&](bool d, const char *f) { return BmsFileWriteStrInt(d, f, w29.c_str(), 10); },
         "xxxxxxxxxx", "", "buf copy failed\n"},
        {"strint null", [&](bool d, const char *f) { return BmsFileWriteStrInt(d, f, nullptr, 1); },
         "xxxxxxxxxx", "", "str is null\n"},
        {"strstr", [&](bool d, const char *f) { return BmsFileWriteStrStr(d, f, "a", "bc"); },
         "a bcxxxxxx", "write strstr a bc", ""},
        {"strstr 31 chars",
         [&](bool d, const char *f) { return BmsFileWriteStrStr(d, f, w29.c_str(), "z"); },
         w29 + " z", "write strstr " + w29 + " z", ""},
        {"strstr 32 chars",
         [&](bool d, const char *f) { return BmsFileWriteStrStr(d, f, w29.c_str(), "zz"); },
         "xxxxxxxxxx", "", "buf copy failed\n"},
        {"strstr null first",
         [&](bool d, const char *f) { return BmsFileWriteStrStr(d, f, nullptr, "b"); },
         "xxxxxxxxxx", "", "str is null\n"},
        {"strstr null second",
         [&](bool d, const char *f) { return BmsFileWriteStrStr(d, f, "a", nullptr); },
         "xxxxxxxxxx", "", "str is null\n"},
    };
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " with debug" : ""));
            // The file is filled afresh for every run, because a write in place would otherwise
            // leave its text for the next one.
            const std::string path = File("attr", "xxxxxxxxxx");
            const bool ok = c.error.empty();
            EXPECT_EQ(c.write(debug, path.c_str()), ok);
            EXPECT_EQ(ReadFile(path), c.content);
            LogLines expected;
            // The ERROR line is expected first, since the raw write reports its failure before the
            // summary is logged.
            if (!c.error.empty()) {
                expected.push_back(FileError(c.error));
            }
            if (debug && !c.info.empty()) {
                expected.push_back(FileInfo(c.info + " to file " + path + Ret(ok)));
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

TEST_F(FileTest, Writers_FileFailuresGiveTheRawLineThenTheSummary) {
    // The path is built but no file is made there, so the first three calls fail on it; the last
    // check confirms that they did not create it.
    const std::string missing = dir_.Join("missing");
    const std::string invalid = "file " + missing + " is invalid\n";
    EXPECT_FALSE(BmsFileWriteInt(true, missing.c_str(), 5));
    EXPECT_FALSE(BmsFileWriteStrInt(true, missing.c_str(), "a", 5));
    EXPECT_FALSE(BmsFileWriteStrStr(true, missing.c_str(), "a", "b"));
    // /dev/full can be opened, but writing to it fails with ENOSPC. This reaches the "write
    // failed" line, which a missing file cannot do.
    EXPECT_FALSE(BmsFileWriteStr(true, "/dev/full", "1"));
    // Debug is off here, so the null path adds its ERROR line and no summary.
    EXPECT_FALSE(BmsFileWriteInt(false, nullptr, 5));
    // One check covers all five calls, so it also fixes the order: four pairs of a raw line and
    // its summary, then the single line of the call without debug.
    EXPECT_EQ(log_.Take(), (LogLines{
                               FileError(invalid),
                               FileInfo("write int 5 to file " + missing + Ret(false)),
                               FileError(invalid),
                               FileInfo("write strint a 5 to file " + missing + Ret(false)),
                               FileError(invalid),
                               FileInfo("write strstr a b to file " + missing + Ret(false)),
                               FileError("file /dev/full write failed\n"),
                               FileInfo("write str 1 to file /dev/full" + Ret(false)),
                               FileError("file or buf is null\n"),
                           }));
    // A write to a path that does not exist must not create the file.
    EXPECT_FALSE(Exists(missing));
}

}  // namespace
}  // namespace bms::test

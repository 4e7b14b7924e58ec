// bmsctl's file commands (calls/file.cpp): raw bytes, text values, records and streams.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/files.h"

namespace bms::test {
namespace {

TEST_F(BmsctlTest, RawFileCommandsDriveTheLibrary) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "100\n");

    Outcome run = Bmsctl({"read", path, "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "10\n");
    EXPECT_EQ(run.err, "");
    run = Bmsctl({"read", "-n", path, "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "10");

    run = Bmsctl({"write", path, "5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(path), "500\n");

    run = Bmsctl({"size", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "4\n");
    EXPECT_EQ(run.err, "");

    run = Bmsctl({"delete", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(run.err, "");
}

TEST_F(BmsctlTest, TextValueRecordAndStreamCommands) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "xxxxxxxxxxxx");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string content;  // of the file afterwards
        std::string err;      // the first line on standard error, if any
    };
    const Case cases[] = {
        {{"writeint", path, "-7"}, 0, "", "-7xxxxxxxxxx", ""},
        {{"readint", path}, 0, "-7\n", "-7xxxxxxxxxx", ""},
        {{"writestrint", path, "lvl", "3"}, 0, "", "lvl 3xxxxxxx", ""},
        {{"writestrstr", path, "on", "off"}, 0, "", "on offxxxxxx", ""},
        {{"writestr", path, "abc"}, 0, "", "abcoffxxxxxx", ""},
        {{"readstr", path, "5"}, 0, "abcof\n", "abcoffxxxxxx", ""},
        {{"readstr", path, "5", "-n"}, 0, "abcof", "abcoffxxxxxx", ""},
        {{"writeint", path, "x"},
         2,
         "",
         "abcoffxxxxxx",
         "bmsctl: writeint: N must be a whole number from -2147483648 to 2147483647, not 'x'\n"},
        {{"writestrint", path, std::string(29, 'w'), "10"}, 1, "", "abcoffxxxxxx", "E/bms_file"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(ReadFile(path), c.content) << c.args[0];
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.args[0];
        EXPECT_EQ(run.err.empty(), c.err.empty()) << run.err;
    }

    const std::string records = dir_.Join("records");
    WriteFile(records, "voltage 4200\ncurrent -35\n");
    Outcome run = Bmsctl({"readtype", records, "current"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "-35\n");
    EXPECT_EQ(run.err, "");
    run = Bmsctl({"readtype", records, "Current"});
    EXPECT_EQ(run.status, 1);
    run = Bmsctl({"cat", records});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "voltage 4200\ncurrent -35\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(BmsctlTest, SizeTellsAnEmptyFileFromAFailure) {
    const std::string empty = dir_.Join("empty");
    WriteFile(empty, "");
    Outcome run = Bmsctl({"size", empty});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0\n");

    run = Bmsctl({"size", dir_.Join("missing")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(BmsctlTest, FailedOperationsExitOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"read", dir_.Join("missing")},
        {"write", "/dev/full", "1"},
        {"delete", dir_.path()},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("E/bms_file"), std::string::npos) << run.err;
    }
}

// read and readstr end what they print with a newline, as getprop does, unless -n is given.
TEST_F(BmsctlTest, ReadsEndInANewlineUnlessAskedNotTo) {
    const std::string path = dir_.Join("attr");
    struct Case {
        std::string content;
        std::vector<std::string> args;  // after the command name; FILE is the test's file
        std::string out;
    };
    const Case cases[] = {
        {"abc", {"FILE"}, "abc\n"},
        {"abc", {"-n", "FILE"}, "abc"},
        {"abc", {"FILE", "-n"}, "abc"},
        {"abc", {"FILE", "2", "-n"}, "ab"},
        {"abc", {"FILE", "2"}, "ab\n"},
        {"abc\n", {"FILE"}, "abc\n"},
        {"abc\n", {"-n", "FILE"}, "abc\n"},
        {"", {"FILE"}, "\n"},
        {"", {"-n", "FILE"}, ""},
        {"abc", {"FILE", "0"}, "\n"},
        {std::string("a\0b", 3), {"FILE"}, "a\n"},
        {"two\nlines", {"FILE"}, "two\nlines\n"},
    };
    for (const char *command : {"read", "readstr"}) {
        for (const Case &c : cases) {
            WriteFile(path, c.content);
            std::vector<std::string> args = {command};
            for (const std::string &arg : c.args) {
                args.push_back(arg == "FILE" ? path : arg);
            }
            const Outcome run = Bmsctl(args);
            SCOPED_TRACE(std::string(command) + " of \"" + c.content + "\" with " +
                         std::to_string(c.args.size()) + " arguments");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
}  // namespace bms::test

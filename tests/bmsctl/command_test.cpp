// The run of a bmsctl command (command.cpp): the library's lines pass through, and a failure
// that nothing explained gets a line of bmsctl's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"
#include "support/files.h"

namespace bms::test {
namespace {

TEST_F(BmsctlTest, LibraryLinesReachStandardErrorInTheBriefForm) {
    const std::string missing = dir_.Join("missing");
    Outcome run = Bmsctl({"exists", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_file", "file " + missing + " is invalid\n"));

    const std::string present = dir_.Join("present");
    WriteFile(present, "1");
    run = Bmsctl({"--debug", "exists", present});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Line(run, 'I', "bms_file", "check file " + present + " exist, ret=1\n"));
}

// What the library reports by its result alone gets a line of bmsctl's own: exit 1, never
// silent. Where the library has said why, bmsctl adds nothing.
TEST_F(BmsctlTest, FailuresTheLibraryKeepsQuietGetALine) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"), "ro.serial=A1\n");
    const std::string records = dir_.Join("records");
    WriteFile(records, "voltage 4200\ncurrent -35\n");
    const std::string malformed = dir_.Join("malformed");
    WriteFile(malformed, "voltage x\ncurrent -35\n");
    const std::string refused =
        "refused by the property store (a ro. name already set, a name it does not take, or a "
        "value over 91 characters or with a newline)";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // "E/tag:text" for a library line
    };
    const Case cases[] = {
        {{"setprop", "ro.serial", "B2"}, "bmsctl: setprop: property 'ro.serial' " + refused},
        {{"setprop", "bad key", "1"}, "bmsctl: setprop: property 'bad key' " + refused},
        {{"setprop", "sys.long", std::string(92, 'x')},
         "bmsctl: setprop: property 'sys.long' " + refused},
        {{"setprop", "sys.newline", "a\nb"}, "bmsctl: setprop: property 'sys.newline' " + refused},
        {{"getprop", "sys.unset"},
         "bmsctl: getprop: property 'sys.unset' is not set (or is empty)"},
        {{"readtype", records, "Current"},
         "bmsctl: readtype: no line for Current in the first 256 bytes of " + records},
        {{"readtype", malformed, "current"}, "E/bms_file:parse failed"},
        {{"cat", dir_.path()}, "bmsctl: cat: reading " + dir_.path() + " failed"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.out, "");
        const bool library = c.err.rfind("E/", 0) == 0;
        EXPECT_EQ(run.err, library ? Line(run, 'E', c.err.substr(2, c.err.find(':') - 2).c_str(),
                                          c.err.substr(c.err.find(':') + 1) + "\n")
                                   : c.err + "\n");
    }
    EXPECT_EQ(ReadFile(dir_.Join("build.prop")), "ro.serial=A1\n");
}

}  // namespace
}  // namespace bms::test

// bmsctl's property commands (calls/property.cpp): getprop and setprop across processes through
// the store file, and the whole store listed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"
#include "support/files.h"

namespace bms::test {
namespace {

TEST_F(BmsctlTest, SetpropInOneProcessIsSeenByGetpropInTheNext) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    Outcome run = Bmsctl({"setprop", "sys.charge.limit", "80"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "set property sys.charge.limit=80\n"));

    run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "80\n");
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "get property sys.charge.limit=80 len=92\n"));
    EXPECT_EQ(ReadFile(dir_.Join("build.prop")), "sys.charge.limit=80\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"getprop", "sys.unset", "fallback"}, 0, "fallback\n"},
        {{"getprop", "sys.unset"}, 1, ""},
        {{"setprop", "ro.serial", "A1"}, 0, ""},
        {{"setprop", "ro.serial", "B2"}, 1, ""},
        {{"getprop", "ro.serial"}, 0, "A1\n"},
        {{"setprop", "bad key", "1"}, 1, ""},
        {{"setprop", "sys.long", std::string(92, 'x')}, 1, ""},
        {{"getprop"}, 0, "[ro.serial]: [A1]\n[sys.charge.limit]: [80]\n"},
        {{"getprop", "a", "b", "c"}, 2, ""},
    };
    for (const Case &c : cases) {
        run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }

    run = Bmsctl({"--help"});
    for (const char *command : {"getprop [NAME [DEFAULT]]", "setprop NAME VALUE", "modes"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

TEST_F(BmsctlTest, WithoutAStoreFileEachProcessKeepsItsOwnProperties) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Unset();
    EXPECT_EQ(Bmsctl({"setprop", "sys.charge.limit", "80"}).status, 0);
    const Outcome run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// getprop without a name lists the store as the device's getprop does: "[name]: [value]",
// sorted by name, each property once.
TEST_F(BmsctlTest, GetpropWithoutANameListsEveryPropertySorted) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"),
              "# the demo phone\n"
              "sys.b=2\n"
              "ro.product.model=demo phone\n"
              "sys.a=1\n"
              "sys.a=shadowed\n"
              "persist.sys.empty=\n"
              "not an entry\n"
              "Sys.Upper=u\n");
    Outcome run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "[Sys.Upper]: [u]\n"
              "[persist.sys.empty]: []\n"
              "[ro.product.model]: [demo phone]\n"
              "[sys.a]: [1]\n"
              "[sys.b]: [2]\n");
    EXPECT_EQ(run.err, "");

    // A store that cannot be read is a failure with its line; a missing one is empty.
    store.Set(dir_.path());
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kHostPlatform ? "bmsctl: getprop: the property store " + dir_.path() +
                                           " cannot be read: Is a directory\n"
                                     : "bmsctl: getprop: the property store could not be read\n");
    store.Set(dir_.Join("missing.prop"));
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Without a store file, each process starts from a private store of its own: empty.
    store.Unset();
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace bms::test

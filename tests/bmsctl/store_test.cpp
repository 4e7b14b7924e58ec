// The host property store file named with the reason it cannot be used (host/store.cpp).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"

namespace bms::test {
namespace {

// A store file that cannot be read or written is no answer about the name or the value: bmsctl
// names the file and the system's reason, and prints no value, DEFAULT or not.
TEST_F(BmsctlTest, StoreFileThatCannotBeUsedIsNamedWithItsReason) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    ScopedEnv store("BMS_PROPERTY_FILE");
    const std::string missing = dir_.Join("missing/build.prop");
    struct Case {
        std::string store;
        std::vector<std::string> args;
        std::string err;  // bmsctl's own line
    };
    const Case cases[] = {
        {dir_.path(), {"getprop", "sys.a"}, "cannot be read: Is a directory"},
        {dir_.path(), {"getprop", "sys.a", "fallback"}, "cannot be read: Is a directory"},
        {dir_.path(), {"setprop", "sys.a", "1"}, "cannot be written: Is a directory"},
        {dir_.path(), {"getprop"}, "cannot be read: Is a directory"},
        {missing, {"setprop", "sys.a", "1"}, "cannot be written: No such file or directory"},
    };
    for (const Case &c : cases) {
        store.Set(c.store);
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.out, "") << c.args[0];
        // The library's own line says what it did: it gave the default.
        const std::string library =
            c.args.size() == 3 && c.args[0] == "getprop"
                ? Line(run, 'I', "bms_property", "get property sys.a=fallback len=92\n")
                : "";
        EXPECT_EQ(run.err, library + "bmsctl: " + c.args[0] + ": the property store " + c.store +
                               " " + c.err + "\n");
    }
    // A missing file is an empty store: the name is not set there.
    store.Set(missing);
    const Outcome run = Bmsctl({"getprop", "sys.a"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmsctl: getprop: property 'sys.a' is not set (or is empty)\n");
}

}  // namespace
}  // namespace bms::test

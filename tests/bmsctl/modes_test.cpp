// bmsctl modes (views/modes.cpp): every mode and edition query, as lines and as JSON.
#include <string>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/json.h"

namespace bms::test {
namespace {

// Runs bmsctl modes on a small property file and compares its whole output, first as text with its
// log, then as JSON. Each test sets BMS_PROPERTY_FILE and writes the file before it starts bmsctl,
// so the answers follow from the entries chosen here. The JSON is matched as exact text and then
// parsed.
TEST_F(BmsctlTest, ModesAnswersEveryQueryOnALine) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"),
              "ro.runmode=factory\nro.boot.verifiedbootstate=ORANGE\noxr.sys.country=demo\n");
    const Outcome run = Bmsctl({"modes"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "normal mode: no\n"
              "factory mode: yes\n"
              "charger mode: no\n"
              "recovery mode: no\n"
              "root mode: no\n"
              "commercial version: no\n"
              "demo version: yes\n"
              "device unlocked: yes\n");
    const char *info = "bms_property";
    // The log is matched whole, so order and repeats count: eight answers come with four lines,
    // ro.runmode twice and the boot state last.
    EXPECT_EQ(run.err,
              Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property oxr.sys.country=demo len=64\n") +
                  Line(run, 'I', info, "get property ro.boot.verifiedbootstate=ORANGE len=64\n"));
}

TEST_F(BmsctlTest, ModesAsJsonIsOneObjectOfBooleans) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    // No ro.boot.verifiedbootstate here, so device_unlocked is false, where ORANGE gave yes above.
    WriteFile(dir_.Join("build.prop"), "ro.runmode=factory\noxr.sys.country=demo\n");
    const Outcome run = Bmsctl({"modes", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\"normal_mode\":false,\"factory_mode\":true,\"charger_mode\":false,"
              "\"recovery_mode\":false,\"root_mode\":false,\"commercial_version\":false,"
              "\"demo_version\":true,\"device_unlocked\":false}\n");
    Json json;
    std::string error;
    // An assertion, since the checks below need a parsed object.
    ASSERT_TRUE(ParseJson(run.out, &json, &error)) << error;
    ASSERT_EQ(json.kind, Json::Kind::kObject);
    EXPECT_EQ(json.members.size(), 8u);
    // Each value must be a bare true or false; a quoted "true" would fail, named by its key.
    for (const auto &member : json.members) {
        EXPECT_EQ(member.second.kind, Json::Kind::kBool) << member.first;
    }
    EXPECT_TRUE(json.Find("factory_mode")->boolean);
}

}  // namespace
}  // namespace bms::test

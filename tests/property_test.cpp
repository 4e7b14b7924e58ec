// The property family over the host store: reading and setting one property, and the mode and
// edition queries with their exact lines.
#include <string.h>

#include <cutils/properties_host.h>

#include <bms/property.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/guarded_buffer.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

LogLine PropertyInfo(const std::string &text) {
    return Info("bms_property", text);
}
LogLine GetLine(const std::string &key, const std::string &value, unsigned int len) {
    return PropertyInfo("get property " + key + "=" + value + " len=" + std::to_string(len) + "\n");
}

// Every test reads a store file of its own, written as a device's build.prop would be.
class PropertyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fds_before_ = OpenFds();
        env_.Set(store_);
    }
    void TearDown() override { EXPECT_EQ(OpenFds(), fds_before_) << "a descriptor was left open"; }

    void Props(const std::string &content) { WriteFile(store_, content); }

    TempDir dir_;
    const std::string store_ = dir_.Join("build.prop");
    ScopedEnv env_{PROPERTY_HOST_FILE_ENV};
    LogCapture log_;
    std::vector<int> fds_before_;
};

// --- BmsPropertyGetValue and BmsPropertySetValue ---------------------------------------------

TEST_F(PropertyTest, GetValue_ReadsTheValueAndReportsTheCallersLen) {
    Props("sys.battery.level=87\n");
    char value[92];
    memset(value, '#', sizeof(value));
    EXPECT_TRUE(BmsPropertyGetValue("sys.battery.level", value, sizeof(value), "dflt"));
    EXPECT_STREQ(value, "87");
    EXPECT_EQ(log_.Take(), LogLines{GetLine("sys.battery.level", "87", 92)});
}

TEST_F(PropertyTest, GetValue_UnsetPropertyGivesTheDefaultOrNothing) {
    Props("sys.empty=\n");
    for (const char *key : {"sys.unset", "sys.empty"}) {
        SCOPED_TRACE(key);
        char value[92];
        memset(value, '#', sizeof(value));
        EXPECT_TRUE(BmsPropertyGetValue(key, value, sizeof(value), "fallback"));
        EXPECT_STREQ(value, "fallback");
        EXPECT_EQ(log_.Take(), LogLines{GetLine(key, "fallback", 92)});

        // As the platform leaves it: an empty value, false and no line.
        memset(value, '#', sizeof(value));
        EXPECT_FALSE(BmsPropertyGetValue(key, value, sizeof(value), nullptr));
        EXPECT_STREQ(value, "");
        EXPECT_FALSE(BmsPropertyGetValue(key, value, sizeof(value), ""));
        EXPECT_EQ(log_.Take(), LogLines{});
    }
}

// The caller's len bounds the read: the value is cut to len - 1 characters and its NUL, with
// the line showing the value as delivered. Each buffer is exactly len bytes before a guard page.
TEST_F(PropertyTest, GetValue_NeverWritesMoreThanLenBytes) {
    const std::string longest(91, 'v');
    Props("sys.long=" + longest + "\nsys.short=abcdef\n");
    struct Case {
        const char *key;
        const char *default_value;
        unsigned int len;
        bool result;
        std::string value;
    };
    const Case cases[] = {
        {"sys.long", nullptr, 200, true, longest},
        {"sys.long", nullptr, 92, true, longest},
        {"sys.long", nullptr, 91, true, longest.substr(0, 90)},
        {"sys.long", nullptr, 64, true, longest.substr(0, 63)},
        {"sys.short", nullptr, 7, true, "abcdef"},
        {"sys.short", nullptr, 6, true, "abcde"},
        {"sys.short", nullptr, 1, true, ""},
        {"sys.unset", "default", 4, true, "def"},
        {"sys.unset", nullptr, 4, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " len=" + std::to_string(c.len));
        GuardedBuffer value(c.len);
        EXPECT_EQ(BmsPropertyGetValue(c.key, value.data(), c.len, c.default_value), c.result);
        EXPECT_EQ(std::string(value.data(), strnlen(value.data(), c.len)), c.value);
        EXPECT_EQ(log_.Take(), c.result ? LogLines{GetLine(c.key, c.value, c.len)} : LogLines{});
    }
}

TEST_F(PropertyTest, GetValue_ZeroLenWritesNothingAndFailsSilently) {
    Props("sys.short=abc\n");
    // No byte at all is writable here.
    GuardedBuffer value(0);
    EXPECT_FALSE(BmsPropertyGetValue("sys.short", value.data(), 0, "dflt"));
    EXPECT_FALSE(BmsPropertyGetValue("sys.unset", value.data(), 0, "dflt"));
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(PropertyTest, SetValue_SetsAndReportsOrFailsSilently) {
    Props("ro.runmode=normal\n");
    EXPECT_TRUE(BmsPropertySetValue("sys.charge.limit", "80"));
    EXPECT_EQ(log_.Take(), LogLines{PropertyInfo("set property sys.charge.limit=80\n")});
    char value[92] = {};
    EXPECT_TRUE(BmsPropertyGetValue("sys.charge.limit", value, sizeof(value), nullptr));
    EXPECT_STREQ(value, "80");
    log_.Take();

    // Sets the platform refuses: false, and no line of any kind.
    const std::string too_long(92, 'x');
    struct Case {
        const char *key;
        const char *value;
    };
    const Case refused[] = {
        {"ro.runmode", "factory"},
        {"sys.charge.limit", too_long.c_str()},
        {"bad key", "1"},
        {"", "1"},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(BmsPropertySetValue(c.key, c.value)) << c.key;
    }
    EXPECT_EQ(log_.Take(), LogLines{});
    EXPECT_EQ(ReadFile(store_), "ro.runmode=normal\nsys.charge.limit=80\n");
}

TEST_F(PropertyTest, NullArgumentsAreRefusedWithOneErrorLine) {
    Props("sys.key=v\n");
    char value[92] = "untouched";
    const LogLines error = {Error("bms_property", "property or value is null\n")};
    EXPECT_FALSE(BmsPropertyGetValue(nullptr, value, sizeof(value), "dflt"));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertyGetValue("sys.key", nullptr, 92, "dflt"));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertyGetValue(nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_STREQ(value, "untouched");

    EXPECT_FALSE(BmsPropertySetValue(nullptr, "v"));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertySetValue("sys.key", nullptr));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertySetValue(nullptr, nullptr));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_EQ(ReadFile(store_), "sys.key=v\n");
}

// --- The mode and edition queries ---------------------------------------------------------------

struct Query {
    const char *name;
    bool (*call)();
};

const Query kQueries[] = {
    {"normal", BmsPropertyIsNormalMode},   {"factory", BmsPropertyIsFactoryMode},
    {"charger", BmsPropertyIsChargerMode}, {"recovery", BmsPropertyIsRecoveryMode},
    {"root", BmsPropertyIsRootMode},       {"commercial", BmsPropertyIsCommercialVersion},
    {"demo", BmsPropertyIsDemoVersion},    {"unlocked", BmsPropertyIsDeviceUnLocked},
};

// Every query is asked in the order above; `yes` names those that answer true, and `lines`
// are all the lines of the eight calls, in order.
struct ModeCase {
    std::string props;
    std::vector<std::string> yes;
    LogLines lines;
};

LogLine Line64(const std::string &key, const std::string &value) {
    return GetLine(key, value, 64);
}

TEST_F(PropertyTest, ModeQueries_CompareTheWholeValueAndReportEachRead) {
    const std::string v64 = "normal" + std::string(58, 'x');
    const std::string v91 = "demo" + std::string(87, 'x');
    const ModeCase cases[] = {
        {"", {}, {}},
        {"ro.runmode=normal\n",
         {"normal"},
         {Line64("ro.runmode", "normal"), Line64("ro.runmode", "normal")}},
        {"ro.runmode=normalx\n",
         {},
         {Line64("ro.runmode", "normalx"), Line64("ro.runmode", "normalx")}},
        {"ro.runmode=factory\n",
         {"factory"},
         {Line64("ro.runmode", "factory"), Line64("ro.runmode", "factory")}},
        {"ro.runmode=Normal\n",
         {},
         {Line64("ro.runmode", "Normal"), Line64("ro.runmode", "Normal")}},
        {"ro.runmode=\n", {}, {}},
        {"ro.bootmode=charger\n", {"charger"}, {Line64("ro.bootmode", "charger")}},
        {"ro.bootmode=charge\n", {}, {Line64("ro.bootmode", "charge")}},
        {"ro.image=recovery\n", {}, {Line64("ro.image", "recovery")}},
        {"ro.image=recoveryimage\n", {"recovery"}, {Line64("ro.image", "recoveryimage")}},
        {"ro.debuggable=1\n", {"root"}, {Line64("ro.debuggable", "1")}},
        {"ro.debuggable=0\n", {}, {Line64("ro.debuggable", "0")}},
        {"ro.debuggable=11\n", {}, {Line64("ro.debuggable", "11")}},
        {"persist.sys.oxr.debug.on=0\n", {"commercial"}, {Line64("persist.sys.oxr.debug.on", "0")}},
        {"persist.sys.oxr.debug.on=1\n", {}, {Line64("persist.sys.oxr.debug.on", "1")}},
        // A demo vendor answers alone: the country is not read.
        {"oxr.sys.vendor=demo\noxr.sys.country=demo\n",
         {"demo"},
         {Line64("oxr.sys.vendor", "demo")}},
        {"oxr.sys.country=demo\n", {"demo"}, {Line64("oxr.sys.country", "demo")}},
        {"oxr.sys.vendor=retail\noxr.sys.country=demo\n",
         {"demo"},
         {Line64("oxr.sys.vendor", "retail"), Line64("oxr.sys.country", "demo")}},
        {"oxr.sys.vendor=retail\n", {}, {Line64("oxr.sys.vendor", "retail")}},
        {"oxr.sys.vendor=Demo\noxr.sys.country=demos\n",
         {},
         {Line64("oxr.sys.vendor", "Demo"), Line64("oxr.sys.country", "demos")}},
        {"ro.boot.verifiedbootstate=green\n", {}, {Line64("ro.boot.verifiedbootstate", "green")}},
        {"ro.boot.verifiedbootstate=Orange\n", {}, {Line64("ro.boot.verifiedbootstate", "Orange")}},
        {"ro.boot.verifiedbootstate=orange\n",
         {"unlocked"},
         {Line64("ro.boot.verifiedbootstate", "orange")}},
        {"ro.boot.verifiedbootstate=ORANGE\n",
         {"unlocked"},
         {Line64("ro.boot.verifiedbootstate", "ORANGE")}},
        {"ro.boot.verifiedbootstate=oRANGE\n", {}, {Line64("ro.boot.verifiedbootstate", "oRANGE")}},
        // Values of 64 characters or more are cut to the 63 that fit and never match.
        {"ro.runmode=" + v64 + "\n",
         {},
         {Line64("ro.runmode", v64.substr(0, 63)), Line64("ro.runmode", v64.substr(0, 63))}},
        {"oxr.sys.vendor=" + v91 + "\noxr.sys.country=" + v91 + "\n",
         {},
         {Line64("oxr.sys.vendor", v91.substr(0, 63)),
          Line64("oxr.sys.country", v91.substr(0, 63))}},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE("store: " + c.props);
        Props(c.props);
        std::vector<std::string> yes;
        for (const Query &query : kQueries) {
            if (query.call()) {
                yes.push_back(query.name);
            }
        }
        EXPECT_EQ(yes, c.yes);
        EXPECT_EQ(log_.Take(), c.lines);
    }
}

// Whatever the platform delivers, the queries' 64-byte buffers are never overrun: with the
// sanitizer build a write past one is reported. Every key holds a value of 91 characters that
// starts with a text some query matches.
TEST_F(PropertyTest, ModeQueries_LongestValuesNeverMatchNorOverrun) {
    // The keys as the eight queries read them, in order; the demo query reads two.
    const char *reads[] = {"ro.runmode",     "ro.runmode",      "ro.bootmode",
                           "ro.image",       "ro.debuggable",   "persist.sys.oxr.debug.on",
                           "oxr.sys.vendor", "oxr.sys.country", "ro.boot.verifiedbootstate"};
    for (const std::string head : {"normal", "orange", "1", "0", "demo", "recoveryimage"}) {
        SCOPED_TRACE(head);
        const std::string value = head + std::string(91 - head.size(), 'z');
        std::string props;
        for (const char *key : reads) {
            props += std::string(key) + "=" + value + "\n";
        }
        Props(props);
        LogLines expected;
        for (const char *key : reads) {
            expected.push_back(Line64(key, value.substr(0, 63)));
        }
        for (const Query &query : kQueries) {
            EXPECT_FALSE(query.call()) << query.name;
        }
        EXPECT_EQ(log_.Take(), expected);
    }
}

}  // namespace
}  // namespace bms::test

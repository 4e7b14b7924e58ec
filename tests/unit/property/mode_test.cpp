// The mode and edition queries over the host store, with their exact lines
// (src/property/mode.cpp).
#include <string.h>

#include <bms/property.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/guarded_buffer.h"
#include "support/property_fixture.h"

namespace bms::test {
namespace {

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

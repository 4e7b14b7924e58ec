// Reading and setting one property over the host store (src/property/access.cpp).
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

// --- BmsPropertyGetValue and BmsPropertySetValue ---------------------------------------------

TEST_F(PropertyTest, GetValue_ReadsTheValueAndReportsTheCallersLen) {
    Props("sys.battery.level=87\n");
    char value[92];
    // The fill is not a NUL, so the comparison below passes only if the call writes its own
    // terminator.
    memset(value, '#', sizeof(value));
    EXPECT_TRUE(BmsPropertyGetValue("sys.battery.level", value, sizeof(value), "dflt"));
    EXPECT_STREQ(value, "87");
    // The 92 in the line is the len passed in, not the length of "87".
    EXPECT_EQ(log_.Take(), LogLines{GetLine("sys.battery.level", "87", 92)});
}

// A key stored with an empty value behaves exactly as one that is absent, so both run through the
// same checks.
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
        // The refill proves that the empty string is written by this call and is not a leftover of
        // the fallback. An empty default counts as none, and the log check below covers both
        // calls.
        EXPECT_FALSE(BmsPropertyGetValue(key, value, sizeof(value), nullptr));
        EXPECT_STREQ(value, "");
        EXPECT_FALSE(BmsPropertyGetValue(key, value, sizeof(value), ""));
        EXPECT_EQ(log_.Take(), LogLines{});
    }
}

// The caller's len bounds the read: the value is cut to len - 1 characters and its NUL, with
// the line showing the value as delivered. Each buffer is exactly len bytes before a guard page.
TEST_F(PropertyTest, GetValue_NeverWritesMoreThanLenBytes) {
    // 91 characters is the longest value used here; with its NUL it fills 92 bytes. One more is
    // refused by the set test below.
    const std::string longest(91, 'v');
    Props("sys.long=" + longest + "\nsys.short=abcdef\n");
    struct Case {
        const char *key;
        const char *default_value;
        unsigned int len;
        bool result;
        std::string value;
    };
    // A default is cut like a stored value: "default" with len 4 gives "def". With len 1 a set
    // property still returns true with an empty string, while an unset one without a default
    // returns false.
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
        // strnlen keeps the test itself from reading into the guard page if the NUL is missing.
        // The length would then be len instead of len - 1, and the comparison would fail.
        EXPECT_EQ(std::string(value.data(), strnlen(value.data(), c.len)), c.value);
        EXPECT_EQ(log_.Take(), c.result ? LogLines{GetLine(c.key, c.value, c.len)} : LogLines{});
    }
}

// Even a usable default does not turn a zero len into a success. Unlike a null argument, it leaves
// no error line.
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
    // Drops the line of the read just made, so that the check after the loop sees only what the
    // refused sets log.
    log_.Take();

    // Sets the platform refuses: false, and no line of any kind.
    const std::string too_long(92, 'x');
    struct Case {
        const char *key;
        const char *value;
    };
    // In order: a ro. key that already has a value, a value one character past the longest, a key
    // with a space and an empty key. The second aims at a key that holds 80, so the store check at
    // the end also shows that the old value survives.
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
    // The whole file is compared, so a refused set that added or changed an entry would show here.
    EXPECT_EQ(ReadFile(store_), "ro.runmode=normal\nsys.charge.limit=80\n");
}

// Get and set share one error text. Each call is followed by its own Take, which ties exactly one
// line to each refusal.
TEST_F(PropertyTest, NullArgumentsAreRefusedWithOneErrorLine) {
    Props("sys.key=v\n");
    char value[92] = "untouched";
    const LogLines error = {Error("bms_property", "property or value is null\n")};
    EXPECT_FALSE(BmsPropertyGetValue(nullptr, value, sizeof(value), "dflt"));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertyGetValue("sys.key", nullptr, 92, "dflt"));
    EXPECT_EQ(log_.Take(), error);
    // The null check comes before the one on len: null pointers with len 0 give the error line,
    // where a real buffer with len 0 fails silently.
    EXPECT_FALSE(BmsPropertyGetValue(nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(log_.Take(), error);
    // A null key is refused before the default is copied, so the buffer keeps its text.
    EXPECT_STREQ(value, "untouched");

    EXPECT_FALSE(BmsPropertySetValue(nullptr, "v"));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertySetValue("sys.key", nullptr));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_FALSE(BmsPropertySetValue(nullptr, nullptr));
    EXPECT_EQ(log_.Take(), error);
    EXPECT_EQ(ReadFile(store_), "sys.key=v\n");
}

}  // namespace
}  // namespace bms::test

// The bounded formatter and fill of the bounded string library (platform/safestr/safestr.cpp)
// against their contracts.
#include <errno.h>
#include <limits.h>
#include <string.h>

#include <safestr.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Safestr, SnprintfS_TheWholeTextOrAFailure) {
    struct Case {
        size_t dest_max;
        size_t count;
        const char *word;
        int result;
        const char *dest;  // what dest holds afterwards
    };
    const Case cases[] = {
        {8, 7, "1234567", 7, "1234567"},  // exactly fits
        {8, 7, "12345678", -1, ""},       // one too many: a failure, never a cut text
        {8, 3, "1234", -1, ""},           // count is the limit below destMax
        {8, 3, "123", 3, "123"},
        {8, 20, "12345678", -1, ""},  // a count past the buffer does not widen it
        {1, 0, "", 0, ""},
        {1, 0, "x", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.word) + " into " + std::to_string(c.dest_max));
        char dest[32];
        memset(dest, '#', sizeof(dest));
        EXPECT_EQ(snprintf_s(dest, c.dest_max, c.count, "%s", c.word), c.result);
        EXPECT_STREQ(dest, c.dest);
        EXPECT_EQ(dest[c.dest_max], '#') << "wrote past destMax";
    }
    char dest[4] = "abc";
    EXPECT_EQ(snprintf_s(dest, 0, 0, "%d", 1), -1);
    EXPECT_STREQ(dest, "abc") << "destMax 0 writes nothing";
    EXPECT_EQ(snprintf_s(nullptr, 4, 3, "%d", 1), -1);
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), 3, "%d:%s", -7, "x"), -1);
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), 3, "%d%s", -7, ""), 2);
    EXPECT_STREQ(dest, "-7");
}

TEST(Safestr, MemsetS_FillsWithinDestMaxOnly) {
    char dest[8];
    memset(dest, '#', sizeof(dest));
    EXPECT_EQ(memset_s(dest, 4, 'a', 4), 0);
    EXPECT_EQ(std::string(dest, 8), "aaaa####");
    EXPECT_EQ(memset_s(dest, 4, 'b', 5), ERANGE);
    EXPECT_EQ(std::string(dest, 8), "aaaa####") << "nothing is written on a refusal";
    EXPECT_EQ(memset_s(nullptr, 4, 0, 1), EINVAL);
    EXPECT_EQ(memset_s(dest, 0, 'c', 0), 0);
    EXPECT_EQ(memset_s(dest, 8, 0, 8), 0);
    EXPECT_EQ(std::string(dest, 8), std::string(8, '\0'));
}

}  // namespace

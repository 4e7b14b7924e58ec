// The bounded scanner of the bounded string library (platform/safestr/scan.cpp) against its
// contract.
#include <errno.h>
#include <limits.h>
#include <string.h>

#include <safestr.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Each row scans its text with "%s %d". The buffer's size follows its pointer as an extra
// argument, while %d takes a pointer alone.
TEST(Safestr, SscanfS_WordsMustFitTheirBuffers) {
    struct Case {
        const char *text;
        unsigned int size;
        int result;
        const char *word;
        int number;
    };
    // A result of 0 means a conversion failed with input still left, and -1 means the input ended
    // before the first conversion.
    const Case cases[] = {
        {"volt 42", 8, 2, "volt", 42},
        {"  volt\t-42 mV", 8, 2, "volt", -42},
        {"1234567 5", 8, 2, "1234567", 5},  // 7 characters and the NUL fill 8
        {"12345678 5", 8, 0, "", 0},        // 8 do not fit: the scan stops at once
        {"name", 8, 1, "name", 0},          // the input ends before %d
        {"name x", 8, 1, "name", 0},        // %d does not match
        {"", 8, -1, "", 0},                 // input ends before the first conversion
        {"   \t ", 8, -1, "", 0},           // white space alone, the same
        {"n 2147483647", 8, 2, "n", INT_MAX},
        {"n -2147483648", 8, 2, "n", INT_MIN},
        {"n 2147483648", 8, 1, "n", 0},  // a number beyond int fails its conversion
        {"w 1", 1, 0, "", 0},            // a size of 1 holds only the NUL
        {"w 1", 0, 0, "#", 0},           // size 0: nothing at all is written
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" size " + std::to_string(c.size));
        char word[16];
        memset(word, '#', sizeof(word));
        // The last byte stays a NUL so that EXPECT_STREQ ends inside the array even if the scanner
        // writes no terminator. The check for overruns below therefore stops at 15.
        word[15] = '\0';
        int number = 0;
        EXPECT_EQ(sscanf_s(c.text, "%s %d", word, c.size, &number), c.result);
        if (c.result >= 1) {
            EXPECT_STREQ(word, c.word);
        } else if (c.size > 0) {
            // After a word that does not fit, the buffer may be emptied or left alone; both are
            // accepted.
            EXPECT_TRUE(word[0] == '\0' || word[0] == '#');
        } else {
            EXPECT_EQ(word[0], '#');
        }
        EXPECT_EQ(number, c.number);
        // With size 8, bytes 8 to 14 must still hold the fill.
        for (size_t i = c.size; i < 15; ++i) {
            ASSERT_EQ(word[i], '#') << "wrote past the given size at " << i;
        }
    }
}

TEST(Safestr, SscanfS_Conversions) {
    int i = 0, d = 0, x = 0;
    unsigned int u = 0;
    long l = 0;
    char c[3] = {'#', '#', '#'};
    int n = -1;
    // Six conversions store a counted value; %% and %n add nothing to the result. The size after c
    // is written 3u because it passes through variable arguments, where no conversion to unsigned
    // int takes place.
    EXPECT_EQ(sscanf_s("0x1f 017 -3 4294967295 -9000000000 ab%", "%i %i %d %u %ld %2c%%%n", &i, &x,
                       &d, &u, &l, c, 3u, &n),
              6);
    // %i takes the base from the prefix: 0x1f is hexadecimal 31 and 017 is octal 15.
    EXPECT_EQ(i, 31);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(d, -3);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(l, -9000000000L);
    EXPECT_EQ(std::string(c, 3), "ab#") << "%c writes its characters without a NUL";
    // %n gives the characters consumed so far, here the whole text: 34 up to the end of
    // -9000000000, then a space, "ab" and "%".
    EXPECT_EQ(n, 38);

    unsigned int hex = 0;
    EXPECT_EQ(sscanf_s("ff 0XA", "%x %x", &hex, &x), 2);
    EXPECT_EQ(hex, 0xffu);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(sscanf_s("-1", "%u", &u), 1);
    EXPECT_EQ(u, UINT_MAX) << "a minus sign wraps, as strtoul does";

    int a = 0, b = 0;
    EXPECT_EQ(sscanf_s("temp=36,volt=4200", "temp=%d,volt=%d", &a, &b), 2);
    EXPECT_EQ(a, 36);
    EXPECT_EQ(b, 4200);
    EXPECT_EQ(sscanf_s("temp:36", "temp=%d", &a), 0) << "a literal that does not match";
    // The width ends the first number after 123, and the second conversion goes on from there with
    // 45.
    EXPECT_EQ(sscanf_s("12345", "%3d%d", &a, &b), 2) << "widths";
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    // A suppressed %s takes neither a pointer nor a size, so &a is the first argument read.
    EXPECT_EQ(sscanf_s("skip 7", "%*s %d", &a), 1) << "suppressed fields are not counted";
    EXPECT_EQ(a, 7);
    char word[8] = {};
    // The width limits the word before the size does: three characters and the NUL need 4 of the 8
    // bytes.
    EXPECT_EQ(sscanf_s("abcdefgh", "%3s", word, 8u), 1);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(sscanf_s("ab", "%3c", word, 8u), -1) << "%c needs all its characters";
    EXPECT_EQ(sscanf_s("ab", "%2c", word, 1u), 0) << "%c needs room for its characters";
    EXPECT_EQ(sscanf_s(nullptr, "%d", &a), -1);
    EXPECT_EQ(sscanf_s("1", nullptr), -1);
    // The count of what was already converted is kept, so the result is 1, not -1.
    EXPECT_EQ(sscanf_s("1 2", "%d %q", &a, &b), 1) << "an unknown conversion stops the scan";
}

}  // namespace

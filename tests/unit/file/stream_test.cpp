// Read-only streams: open on a resolved path, read line by line, close.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <bms/file.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_fixture.h"

namespace bms::test {
namespace {

// Every piece the stream gives with a buffer of `len` bytes, until it gives null.
std::vector<std::string> ReadAll(FILE *stream, int len) {
    std::vector<std::string> pieces;
    std::vector<char> buf(static_cast<size_t>(len) + 8, '\0');
    // Success is recognised by the call returning the caller's own buffer, so a null or any other
    // pointer ends the loop.
    while (BmsFileReadStream(false, stream, buf.data(), len) == buf.data()) {
        // Copies the bytes up to the first NUL, which lets the next read reuse the same buffer.
        pieces.emplace_back(buf.data());
    }
    return pieces;
}

TEST_F(FileTest, Stream_GivesEachLineWithItsNewlineThenNull) {
    const std::string path = File("lines", "one\ntwo\nthree\n");
    // "./lines" is relative, so the working directory has to be the one the file was made in.
    ScopedChdir cwd(dir_.path());
    FILE *stream = BmsFileOpenRoStream(true, "./lines");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 64), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    BmsFileCloseStream(true, stream);
    // Debug was on for both the open and the close, yet a stream that works leaves no line at all.
    EXPECT_EQ(log_.Take(), LogLines{});
}

// What fopen's mode "r" gives: read-only and no close-on-exec, as for the ioctl and poll
// descriptors.
TEST_F(FileTest, Stream_DescriptorIsReadOnlyWithoutCloseOnExec) {
    const std::string path = File("lines", "one\n");
    FILE *stream = BmsFileOpenRoStream(false, path.c_str());
    ASSERT_NE(stream, nullptr);
    const int fd = fileno(stream);
    // The mask keeps the access mode and the status flags that matter here. F_GETFL may report
    // further bits, such as O_LARGEFILE, which would break a plain comparison.
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND | O_NONBLOCK | O_TRUNC), O_RDONLY);
    EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "no close-on-exec or other descriptor flag";
    BmsFileCloseStream(false, stream);
}

TEST_F(FileTest, Stream_ALongLineComesInPieces) {
    const std::string path = File("long", "abcdefghij\nk");
    FILE *stream = BmsFileOpenRoStream(false, path.c_str());
    ASSERT_NE(stream, nullptr);
    // A len of 4 holds three characters and the terminator. "abc", "def" and "ghi" fill it, "j\n"
    // stops early at the newline, and "k" is ended by the end of the file.
    EXPECT_EQ(ReadAll(stream, 4), (std::vector<std::string>{"abc", "def", "ghi", "j\n", "k"}));
    BmsFileCloseStream(false, stream);
}

TEST_F(FileTest, Stream_OpenFailures) {
    const std::string missing = dir_.Join("missing");
    const std::string socket = dir_.Join("socket");
    // A socket file exists and its path resolves, but open(2) refuses it. That gets past the path
    // check and reaches the failure of the open itself.
    ASSERT_TRUE(MakeSocketFile(socket));
    EXPECT_EQ(BmsFileOpenRoStream(true, missing.c_str()), nullptr);
    EXPECT_EQ(BmsFileOpenRoStream(true, nullptr), nullptr);
    // The "/./" shows which path is logged: the expected line holds the resolved one, without the
    // dot.
    EXPECT_EQ(BmsFileOpenRoStream(true, (dir_.path() + "/./socket").c_str()), nullptr);
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + missing + " is invalid\n"),
                                     FileError("file or stream is null\n"),
                                     FileError("file " + socket + " open failed\n")}));
}

TEST_F(FileTest, Stream_ReadRefusesNullsAndLengthsBelowOneWithoutTouchingBuf) {
    const std::string path = File("lines", "one\n");
    FILE *stream = BmsFileOpenRoStream(false, path.c_str());
    ASSERT_NE(stream, nullptr);
    // Seven letters and the terminator fill all eight bytes, so a stray terminator or newline
    // written by a refused call would shorten or change the string.
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(BmsFileReadStream(false, nullptr, buf, 8), nullptr);
    EXPECT_EQ(BmsFileReadStream(false, stream, nullptr, 8), nullptr);
    EXPECT_EQ(BmsFileReadStream(false, stream, buf, 0), nullptr);
    EXPECT_EQ(BmsFileReadStream(false, stream, buf, -3), nullptr);
    EXPECT_STREQ(buf, "zzzzzzz");
    EXPECT_EQ(log_.Take(),
              (LogLines{FileError("stream or buf is null\n"), FileError("stream or buf is null\n"),
                        FileError("len 0 is invalid\n"), FileError("len -3 is invalid\n")}));
    // The stream was not consumed by the refused calls.
    EXPECT_EQ(ReadAll(stream, 8), std::vector<std::string>{"one\n"});
    BmsFileCloseStream(false, stream);
}

// A len of 1 has room for the terminator alone: the call succeeds with the empty string, reads
// nothing and says nothing.
TEST_F(FileTest, Stream_ALenOfOneGivesTheEmptyStringAndConsumesNothing) {
    const std::string path = File("lines", "one\n");
    FILE *stream = BmsFileOpenRoStream(false, path.c_str());
    ASSERT_NE(stream, nullptr);
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(BmsFileReadStream(true, stream, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(log_.Take(), LogLines{});
    EXPECT_EQ(ReadAll(stream, 8), std::vector<std::string>{"one\n"});
    BmsFileCloseStream(false, stream);
}

TEST_F(FileTest, Stream_CloseIgnoresNull) {
    // fclose(3) on a null pointer is undefined, so the null has to be stopped before it gets
    // there. Even with debug on there is no line for it.
    BmsFileCloseStream(true, nullptr);
    EXPECT_EQ(log_.Take(), LogLines{});
}

}  // namespace
}  // namespace bms::test

// An attribute opened for poll and read again from its first byte (src/kernel/poll.cpp); its
// open and close are in ioctl_test.cpp's table.
#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <bms/poll.h>

#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

// --- BmsPollRead ---------------------------------------------------------------------------------

class PollReadTest : public KernelTest {
  protected:
    void TearDown() override {
        if (fd_ >= 0) {
            BmsPollClose(false, fd_);
        }
        KernelTest::TearDown();
    }

    // Opens a file holding `content` for poll; the descriptor is closed after the test.
    int OpenAttr(const std::string &content) {
        path_ = File("attr", content);
        EXPECT_TRUE(BmsPollOpen(false, path_.c_str(), &fd_));
        return fd_;
    }

    std::string path_;
    int fd_ = -1;
};

TEST_F(PollReadTest, EveryReadStartsAtTheFirstByte) {
    const int fd = OpenAttr("100\n");
    char first[33] = {};
    char second[33] = {};
    ASSERT_TRUE(BmsPollRead(true, fd, first, 32));
    ASSERT_TRUE(BmsPollRead(true, fd, second, 32));
    EXPECT_EQ(std::string(first, sizeof(first)), std::string(second, sizeof(second)));
    EXPECT_STREQ(first, "100\n");

    // A changed attribute reads as its new whole text, as sysfs gives it after a wake-up.
    WriteFile(path_, "42\n");
    char third[33] = {};
    ASSERT_TRUE(BmsPollRead(false, fd, third, 32));
    EXPECT_STREQ(third, "42\n");
    const std::string line = "read 100\n from pollfd " + std::to_string(fd) + "\n";
    EXPECT_EQ(log_.Take(), LogLines(2, Info("bms_poll", line)));
}

TEST_F(PollReadTest, ReadsAtMostLenBytesAndTouchesNothingBeyondThem) {
    const int fd = OpenAttr("abcdefgh");
    struct Case {
        int len;
        std::string buffer;  // what the 12-byte buffer holds afterwards
        std::string shown;   // the bytes the debug line shows
    };
    const Case cases[] = {
        {4, "abcd.......", "abcd"},
        {11, "abcdefgh...", "abcdefgh"},  // a file shorter than len
        {0, "...........", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len));
        // Not zero-filled: the line must not run on into bytes the read did not place.
        char buf[12] = "...........";
        ASSERT_TRUE(BmsPollRead(true, fd, buf, c.len));
        EXPECT_EQ(std::string(buf), c.buffer);
        EXPECT_EQ(log_.Take(), LogLines{Info("bms_poll", "read " + c.shown + " from pollfd " +
                                                             std::to_string(fd) + "\n")});
    }
}

TEST_F(PollReadTest, RefusesBadArgumentsBeforeMovingTheOffset) {
    const int fd = OpenAttr("abcdef");
    char skip[2];
    ASSERT_EQ(read(fd, skip, 2), 2);
    char buf[8] = "zzzzzzz";
    struct Case {
        int fd;
        bool null_buf;
        int len;
        std::string line;
    };
    const Case cases[] = {
        {-1, false, 4, "fd is invalid or buf is null\n"},
        {fd, true, 4, "fd is invalid or buf is null\n"},
        {-1, true, -1, "fd is invalid or buf is null\n"},
        {fd, false, -1, "len -1 is invalid\n"},
        {fd, false, INT32_MIN, "len -2147483648 is invalid\n"},
    };
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(c.line + (debug ? " with debug" : ""));
            EXPECT_FALSE(BmsPollRead(debug, c.fd, c.null_buf ? nullptr : buf, c.len));
            EXPECT_EQ(log_.Take(), LogLines{Error("bms_poll", c.line)});
        }
    }
    EXPECT_STREQ(buf, "zzzzzzz");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2) << "a refused read must not rewind";
}

TEST_F(PollReadTest, AFailedReadIsReported) {
    // A directory opens for reading but refuses read(2) with EISDIR.
    ASSERT_TRUE(BmsPollOpen(false, dir_.path().c_str(), &fd_));
    char buf[8] = {};
    for (const bool debug : {false, true}) {
        EXPECT_FALSE(BmsPollRead(debug, fd_, buf, 7));
        EXPECT_EQ(log_.Take(), LogLines{Error("bms_poll", "file read failed\n")});
    }
}

}  // namespace
}  // namespace bms::test

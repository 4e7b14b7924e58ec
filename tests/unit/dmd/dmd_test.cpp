// Diagnostic records on an emulated /dev/vqr.
#include <bms/dmd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// Gives each test its own emulated device and log capture. Tests that need the device to be absent
// must not use this fixture, because SetUp adds it.
class DmdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An environment that cannot host the test bed skips the test instead of failing it; the
        // body does not run after a skip in SetUp.
        if (!bed_.ok()) {
            GTEST_SKIP() << bed_.why();
        }
        bed_.AddDiagnosticDevice();
        // A new device reads back as a single NUL byte. WriteInfo_NullArguments compares with this
        // same value to show that nothing was written.
        ASSERT_EQ(bed_.ReadDevice("vqr"), std::string(1, '\0'));
    }

    Testbed bed_;
    LogCapture log_;
};

TEST_F(DmdTest, WriteInfo_WritesOneRecordWithoutNewline) {
    EXPECT_TRUE(BmsDmdWriteInfo(false, "battery", 7, "over temp"));
    EXPECT_EQ(bed_.ReadDevice("vqr"), "battery,7,over temp");
    EXPECT_EQ(log_.Take(), LogLines{});

    EXPECT_TRUE(BmsDmdWriteInfo(true, "chg", -12, "a,b"));
    // Only the 11 characters of the new record are compared, because the record before it was
    // longer (19 characters) and its tail may still be in the emulated device. The comma inside
    // the info is written as it stands, without quoting.
    EXPECT_EQ(bed_.ReadDevice("vqr").substr(0, 11), "chg,-12,a,b");
    EXPECT_EQ(log_.Take(),
              LogLines{Info("bms_file", "write str chg,-12,a,b to file /dev/vqr, ret=1\n")});
}

TEST_F(DmdTest, WriteInfo_RecordLimitIs511Characters) {
    // 507 characters of info after the 4 of the prefix make 511, the longest record accepted; one
    // more makes 512 and is refused.
    const std::string fits(511 - 4, 'i');  // "n,0," and the info
    EXPECT_TRUE(BmsDmdWriteInfo(false, "n", 0, fits.c_str()));
    EXPECT_EQ(bed_.ReadDevice("vqr"), "n,0," + fits);

    const std::string too_long = fits + "j";
    EXPECT_FALSE(BmsDmdWriteInfo(true, "n", 0, too_long.c_str()));
    EXPECT_EQ(bed_.ReadDevice("vqr"), "n,0," + fits) << "nothing may be written";
    // There is no bms_file line although debug is on: the record is refused while it is being
    // built, before the file layer is called.
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_dmd", "buf copy failed\n")});
}

TEST_F(DmdTest, WriteInfo_NullArguments) {
    EXPECT_FALSE(BmsDmdWriteInfo(true, nullptr, 1, "x"));
    EXPECT_FALSE(BmsDmdWriteInfo(true, "x", 1, nullptr));
    EXPECT_EQ(log_.Take(), LogLines(2, Error("bms_dmd", "name or info is null\n")));
    EXPECT_EQ(bed_.ReadDevice("vqr"), std::string(1, '\0'));
}

TEST_F(DmdTest, WriteStr_WritesTheTextAsItStands) {
    EXPECT_TRUE(BmsDmdWriteStr(true, "ready"));
    EXPECT_EQ(bed_.ReadDevice("vqr"), "ready");
    EXPECT_EQ(log_.Take(), LogLines{Info("bms_file", "write str ready to file /dev/vqr, ret=1\n")});
    EXPECT_FALSE(BmsDmdWriteStr(false, nullptr));
    // The null is reported by bms_file, not bms_dmd: WriteStr leaves this check to the file layer,
    // unlike WriteInfo, which checks its own arguments.
    EXPECT_EQ(log_.Take(), LogLines{Error("bms_file", "file or buf is null\n")});
}

// Uses no fixture, so that the test bed stays without the diagnostic device.
TEST(DmdNoDevice, AMissingDeviceFailsWithTheFileLine) {
    Testbed bed;
    if (!bed.ok()) {
        GTEST_SKIP() << bed.why();
    }
    LogCapture log;
    EXPECT_FALSE(BmsDmdWriteInfo(true, "battery", 7, "over temp"));
    EXPECT_FALSE(BmsDmdWriteStr(false, "ready"));
    // The first call has debug on and gives the error and then the summary with ret=0; the second
    // has it off and gives the error alone.
    EXPECT_EQ(log.Take(), (LogLines{Error("bms_file", "file /dev/vqr is invalid\n"),
                                    Info("bms_file",
                                         "write str battery,7,over temp to file "
                                         "/dev/vqr, ret=0\n"),
                                    Error("bms_file", "file /dev/vqr is invalid\n")}));
}

}  // namespace
}  // namespace bms::test

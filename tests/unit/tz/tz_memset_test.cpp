// The type buffer's clearing cannot fail with a real buffer; this binary replaces the platform's
// memset_s, which the library reaches through the dynamic symbol table, with one that refuses.
#include <errno.h>
#include <stddef.h>

#include <bms/tz.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/testbed.h"

extern "C" int memset_s(void *, size_t, int, size_t) {
    return ERANGE;
}

namespace bms::test {
namespace {

TEST(TzMemset, AFailedClearEndsTheLookupAtOnce) {
    Testbed bed;
    if (!bed.ok()) {
        GTEST_SKIP() << bed.why();
    }
    bed.AddZone(0, "cpu\n", "1\n");
    bed.AddZone(1, "battery\n", "1\n");
    LogCapture log;
    EXPECT_EQ(BmsTzGetNo(false, "battery"), -1);
    EXPECT_EQ(log.Take(), LogLines{Error("bms_tz", "buf memset failed\n")});
}

}  // namespace
}  // namespace bms::test

// The host telemetry library's host controls (platform/plovex/host.cpp): a call made to fail
// once, and what it leaves.
#include <errno.h>
#include <float.h>
#include <locale.h>
#include <math.h>
#include <plovex.h>
#include <plovex_host.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/plovex_fixture.h"
#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// --- Host controls ---------------------------------------------------------------------------

TEST_F(PlovexTest, FailCallMakesTheNthCallOfItsOperationFailOnceAndChangeNothing) {
    struct Case {
        plovex_host_op op;
        Call call;  // for the setters
        int failure;
    };
    // One row for each setter operation, each paired with a call that goes through it, so the
    // armed operation is the one that Apply exercises.
    const Case cases[] = {
        {PLOVEX_HOST_SET_STRING, SetString("p", "v"), -EIO},
        {PLOVEX_HOST_SET_INTEGER, SetInteger("p", 4), -EIO},
        {PLOVEX_HOST_SET_FLOAT, SetFloat("p", 0.5f), -EIO},
        {PLOVEX_HOST_FILL_ARRAY, Fill("p", 6), -EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.name + " op " + std::to_string(c.op));
        unlink(spool_.c_str());
        plovex_host_reset();
        Event event = Create(1);
        ASSERT_EQ(plovex_host_fail_call(c.op, 2), 0);
        // Three copies of the same call under different names. With one shared name, the spool
        // could not tell which of the calls had taken effect.
        Call first = c.call;
        first.name = "first";
        Call second = c.call;
        second.name = "second";
        Call third = c.call;
        third.name = "third";
        EXPECT_EQ(Apply(event.get(), first), 0);
        EXPECT_EQ(Apply(event.get(), second), c.failure);
        EXPECT_EQ(Apply(event.get(), third), 0);
        // The failed call is counted too, so the total is three although only two parameters were
        // set.
        EXPECT_EQ(plovex_host_calls(c.op), 3u);
        EXPECT_EQ(plovex_send_event(event.get()), 1);
        const SpoolParams params = OnlyEvent().params;
        // Stops the test before the indexing below if the failed call left a parameter behind.
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0].name, "first");
        EXPECT_EQ(params[1].name, "third");
    }
}

TEST_F(PlovexTest, FailCallOnCreateAndSendAndItsLimits) {
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_CREATE, 1), 0);
    EXPECT_EQ(plovex_create_eventobj(1), nullptr);
    // A failed create must leave no object behind, so the count is still the one taken before the
    // test.
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    // The same operation succeeds right after its failure, which shows that the failure is used up
    // by one call.
    Event event = Create(2);

    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 3), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(plovex_send_event(event.get()), -EIO);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    // Four sends were made and the third failed, so three events are in the spool: a failed send
    // writes no whole event.
    EXPECT_EQ(Read().events.size(), 3u);

    // Disarmed before its turn, a failure never comes.
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 1), 0);
    // A count of zero disarms the operation.
    ASSERT_EQ(plovex_host_fail_call(PLOVEX_HOST_SEND, 0), 0);
    EXPECT_EQ(plovex_send_event(event.get()), 1);

    // Destroy cannot be made to fail, and PLOVEX_HOST_OP_COUNT is not an operation, so both are
    // refused.
    EXPECT_EQ(plovex_host_fail_call(PLOVEX_HOST_DESTROY, 1), -EINVAL);
    EXPECT_EQ(plovex_host_fail_call(PLOVEX_HOST_OP_COUNT, 1), -EINVAL);
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_CREATE), 2u);
    // Four sends before the disarming and one after it, with the failed one included.
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_SEND), 5u);

    EXPECT_EQ(plovex_host_live_objects(), live_before_ + 1);
    // Releasing the event here, not at the end of the scope, lets the checks below see the object
    // gone and its single destroy counted.
    event.reset();
    EXPECT_EQ(plovex_host_live_objects(), live_before_);
    EXPECT_EQ(plovex_host_calls(PLOVEX_HOST_DESTROY), 1u);
}

}  // namespace
}  // namespace bms::test

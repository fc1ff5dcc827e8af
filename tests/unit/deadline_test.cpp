#include "platform/shared/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>

namespace {

using platform_shared::Deadline;

// The largest limits the seam can be given must lie far ahead, not wrap around into the past.
TEST(Deadline, HugeLimitsStayInTheFutureAndNoneIsNever) {
    const Deadline limits[] = {
        Deadline::AfterMs(UINT64_MAX),
        Deadline::TotalLimit(UINT32_MAX, UINT32_MAX, UINT32_MAX),
        Deadline::AfterByte(Deadline::Never(), UINT32_MAX),
    };
    for (const Deadline& limit : limits) {
        EXPECT_TRUE(limit.Bounded());
        EXPECT_FALSE(limit.Passed());
        EXPECT_EQ(limit.WaitMs(), INT_MAX);
    }
    const Deadline none = Deadline::TotalLimit(0, 0, 1000);
    EXPECT_FALSE(none.Bounded());
    EXPECT_FALSE(none.Passed());
    EXPECT_EQ(none.WaitMs(), -1);
    EXPECT_EQ(none.RemainingAtMost(std::chrono::seconds(2)), std::chrono::seconds(2));
}

TEST(Deadline, TheIntervalNeverOutlastsTheTotalAndZeroIsNoInterval) {
    const Deadline total = Deadline::AfterMs(50);
    EXPECT_LE(Deadline::AfterByte(total, 10'000).WaitMs(), 50);
    EXPECT_TRUE(Deadline::AfterByte(total, 0).Bounded());
    EXPECT_LE(Deadline::AfterByte(Deadline::AfterMs(10'000), 20).WaitMs(), 20);
    EXPECT_EQ(Deadline::AfterByte(Deadline::Never(), 0).WaitMs(), -1);
    const Deadline passed = Deadline::AfterMs(0);
    EXPECT_TRUE(passed.Passed());
    EXPECT_EQ(passed.WaitMs(), 0);
    EXPECT_EQ(passed.RemainingAtMost(std::chrono::seconds(1)), std::chrono::nanoseconds::zero());
}

} // namespace

// The system clock's timers: a one-shot wait longer than the toolkit's timer can hold (24.8 days of
// milliseconds) is still running, and stopping it ends it.
#include <gtest/gtest.h>

#include <chrono>

#include "core/state/clock.h"

namespace talemo::state {
namespace {

TEST(SystemClockTimer, AWaitOfAMonthIsKeptAndCanBeStopped) {
    int fired = 0;
    auto timer = systemClock().createTimer([&] { ++fired; });
    timer->start(std::chrono::hours(24 * 30));
    EXPECT_TRUE(timer->isActive());
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    timer->start(std::chrono::milliseconds(5));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace talemo::state

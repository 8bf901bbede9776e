// The reconnect policy, the wake watch and the suspend-proof deadline, on the manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "core/net/deadline.h"
#include "core/net/gateway/reconnect_policy.h"
#include "core/net/wake_watch.h"
#include "manual_clock.h"

using namespace std::chrono_literals;
using talemo::net::Deadline;
using talemo::net::ReconnectPolicy;
using talemo::net::WakeWatch;
using talemo::test::ManualClock;
using Millis = std::chrono::milliseconds;

namespace {

// Starts and fails `n` dials, far enough apart that the 1 s spacing does not apply.
void failDials(ManualClock& clock, ReconnectPolicy& policy, int n, bool timedOut = false) {
    for (int i = 0; i < n; ++i) {
        policy.started();
        clock.advance(5s);
        policy.failed(timedOut);
    }
}

}  // namespace

TEST(ReconnectPolicy, BackgroundBackOffDoublesToThirtySecondsWithSpread) {
    ManualClock clock;
    ReconnectPolicy policy(clock, /*active=*/false);
    EXPECT_EQ(policy.nextDelay(), 0ms);
    const std::vector<long long> bases{1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (std::size_t i = 0; i < bases.size(); ++i) {
        failDials(clock, policy, 1);
        clock.advance(60s);
        for (int sample = 0; sample < 50; ++sample) {
            const long long d = policy.nextDelay().count();
            EXPECT_GE(d, bases[i] * 8 / 10) << "failure " << i + 1;
            EXPECT_LE(d, bases[i] * 12 / 10) << "failure " << i + 1;
        }
    }
}

TEST(ReconnectPolicy, ForegroundRetriesAfterAboutASecondAndAtOnceAfterATimeout) {
    ManualClock clock;
    ReconnectPolicy policy(clock, /*active=*/true);
    failDials(clock, policy, 4);
    for (int sample = 0; sample < 50; ++sample) {
        const auto d = policy.nextDelay();
        EXPECT_GE(d, 800ms);
        EXPECT_LE(d, 1200ms);
    }
    policy.failed(/*timedOut=*/true);
    EXPECT_EQ(policy.nextDelay(), 0ms);
    // A background account backs off even after a time-out.
    policy.setActive(false);
    EXPECT_GT(policy.nextDelay(), 0ms);
}

TEST(ReconnectPolicy, TwoDialStartsAreNeverCloserThanOneSecond) {
    ManualClock clock;
    ReconnectPolicy policy(clock, /*active=*/true);
    policy.started();
    clock.advance(300ms);
    EXPECT_EQ(policy.nextDelay(), 700ms);  // no failures, but the spacing holds
    policy.failed(true);
    EXPECT_EQ(policy.nextDelay(), 700ms);
    clock.advance(700ms);
    EXPECT_EQ(policy.nextDelay(), 0ms);
}

TEST(ReconnectPolicy, DialTimeoutDoublesOnTimeoutsAndResetsOnSuccessOnly) {
    ManualClock clock;
    ReconnectPolicy policy(clock);
    std::vector<long long> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(policy.dialTimeout().count());
        policy.failed(true);
    }
    EXPECT_EQ(seen, (std::vector<long long>{3000, 6000, 8000, 8000}));
    policy.failed(false);  // a failure that is no time-out leaves the time-out alone
    EXPECT_EQ(policy.dialTimeout(), 8s);
    policy.reset();
    EXPECT_EQ(policy.failures(), 0);
    EXPECT_EQ(policy.dialTimeout(), 8s);
    policy.succeeded();
    EXPECT_EQ(policy.dialTimeout(), 3s);
    EXPECT_FALSE(policy.sinceLastStart().has_value());
}

TEST(ReconnectPolicy, BackgroundPauseTable) {
    const std::vector<std::pair<int, long long>> table{{1, 1000},  {2, 2000},  {3, 4000},  {4, 8000},
                                                       {5, 16000}, {6, 30000}, {7, 30000}, {40, 30000}};
    for (const auto& [failures, pause] : table) {
        EXPECT_EQ(ReconnectPolicy::backgroundPause(failures).count(), pause) << failures;
    }
}

TEST(WakeWatch, ReportsOnlyGapsOfMoreThanTenSecondsOnTheBootClock) {
    ManualClock clock;
    WakeWatch wake(clock);
    EXPECT_FALSE(wake.onTick().has_value());  // no previous tick
    clock.advance(2s);
    EXPECT_FALSE(wake.onTick().has_value());
    clock.suspend(8s);
    clock.advance(2s);  // 10 s since the last tick: not more than 10 s
    EXPECT_FALSE(wake.onTick().has_value());
    clock.suspend(40s);
    clock.advance(2s);
    const auto gap = wake.onTick();
    ASSERT_TRUE(gap.has_value());
    EXPECT_EQ(*gap, 42s);
    clock.suspend(30s);
    wake.restart();  // a restart forgets the gap
    clock.advance(2s);
    EXPECT_FALSE(wake.onTick().has_value());
}

TEST(Deadline, LateTimerIsGrantedExactlyOneExtraSecondOnce) {
    struct Case {
        Millis suspended;
        Millis firesAfter;  // monotonic time from creation until the callback runs
    };
    // The timer itself fires after 3 s of running time; a suspend makes it late on the boot clock.
    const std::vector<Case> cases{
        {0ms, 3000ms},     // on time
        {1000ms, 3000ms},  // exactly 1 s late: no extension
        {1001ms, 4000ms},  // more than 1 s late: one more second
        {40s, 4000ms},     // long suspend: still only one more second
    };
    for (const auto& c : cases) {
        ManualClock clock;
        std::optional<Millis> firedAt;
        const auto start = clock.monotonicNow();
        Deadline deadline(clock, 3s, [&] { firedAt = clock.monotonicNow() - start; });
        clock.suspend(c.suspended);
        clock.advance(10s);
        ASSERT_TRUE(firedAt.has_value()) << c.suspended.count();
        EXPECT_EQ(*firedAt, c.firesAfter) << c.suspended.count();
        EXPECT_EQ(deadline.extended(), c.firesAfter > 3s);
    }
}

TEST(Deadline, CancelStopsItAndTheCallbackMayDestroyIt) {
    ManualClock clock;
    int fired = 0;
    {
        Deadline deadline(clock, 1s, [&] { ++fired; });
        deadline.cancel();
        clock.advance(5s);
    }
    EXPECT_EQ(fired, 0);
    std::unique_ptr<Deadline> owned;
    owned = std::make_unique<Deadline>(clock, 1s, [&] {
        ++fired;
        owned.reset();
    });
    clock.advance(2s);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(clock.activeTimers(), 0);
}

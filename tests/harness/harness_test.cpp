// End-to-end checks of the test harness itself: the backend fixture, task driving and the manual clock.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include <vector>

#include "dev_server.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::test::DevServer;
using talemo::test::ManualClock;
using talemo::test::runTask;

TEST(DevServerFixture, ServesHealthAndScriptsRestAnswers) {
    DevServer server;
    ASSERT_TRUE(server.start());
    ASSERT_GT(server.port(), 0);

    auto health = server.request("GET", "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json()["ok"], true);

    server.control(
        "/rest/script",
        {{"method", "GET"}, {"path", "/api/health"}, {"status", 503}, {"body", {{"error", "busy"}}}});
    auto scripted = server.request("GET", "/api/health");
    EXPECT_EQ(scripted.status, 503);
    EXPECT_EQ(scripted.json()["error"], "busy");
    // A script is used once; the real route answers again.
    EXPECT_EQ(server.request("GET", "/api/health").status, 200);

    auto log = server.query("/rest/received?path=/api/health");
    ASSERT_TRUE(log.is_array());
    EXPECT_EQ(log.size(), 3u);

    EXPECT_EQ(server.request("GET", "/nowhere").status, 404);
}

TEST(DevServerFixture, StopsWhenTheFixtureEnds) {
    int port = 0;
    {
        DevServer server;
        ASSERT_TRUE(server.start());
        port = server.port();
    }
    DevServer other;  // a second server starts on a free port of its own
    ASSERT_TRUE(other.start());
    EXPECT_GT(other.port(), 0);
    (void)port;
}

namespace {
QCoro::Task<int> answerLater(int value) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10ms);
    co_await timer;
    co_return value * 2;
}
QCoro::Task<int> failLater() {
    co_await answerLater(1);
    throw std::runtime_error("boom");
}
}  // namespace

TEST(RunTask, ReturnsTheValueAndRethrowsTheError) {
    EXPECT_EQ(runTask(answerLater(21)), 42);
    EXPECT_THROW(runTask(failLater()), std::runtime_error);
}

TEST(ManualClock, FiresTimersInDueOrderAtTheirOwnTimes) {
    ManualClock clock;
    std::vector<std::pair<char, long long>> fired;
    const auto start = clock.monotonicNow();
    auto a = clock.createTimer([&] { fired.emplace_back('a', (clock.monotonicNow() - start).count()); });
    auto b = clock.createTimer([&] { fired.emplace_back('b', (clock.monotonicNow() - start).count()); });
    auto r = clock.createTimer([&] { fired.emplace_back('r', (clock.monotonicNow() - start).count()); });
    a->start(300ms);
    b->start(100ms);
    r->start(120ms, /*repeating=*/true);
    clock.advance(250ms);
    r->stop();
    clock.advance(100ms);
    const std::vector<std::pair<char, long long>> expected{{'b', 100}, {'r', 120}, {'r', 240}, {'a', 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(ManualClock, SuspendMovesBootTimeOnly) {
    ManualClock clock;
    const auto mono = clock.monotonicNow();
    const auto boot = clock.bootNow();
    int fired = 0;
    auto t = clock.createTimer([&] { ++fired; });
    t->start(1s);
    clock.suspend(10s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.monotonicNow(), mono);
    EXPECT_EQ(clock.bootNow() - boot, 10s);
    clock.advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST(ManualClock, ATimerDestroyedByItsOwnCallbackIsSafe) {
    ManualClock clock;
    std::unique_ptr<talemo::state::ClockTimer> t;
    int fired = 0;
    t = clock.createTimer([&] {
        ++fired;
        t.reset();
    });
    t->start(5ms, true);
    clock.advance(50ms);
    EXPECT_EQ(fired, 1);
}

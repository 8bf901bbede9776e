#include "core/state/stall_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "run_task.h"

namespace talemo::state {
namespace {

using namespace std::chrono_literals;

// A named object whose queued call holds the UI thread, as a handler that waits on something would.
void holdTheThread(QObject* receiver, std::chrono::milliseconds howLong) {
    QMetaObject::invokeMethod(
        receiver, [howLong] { std::this_thread::sleep_for(howLong); }, Qt::QueuedConnection);
}

TEST(StallProbe, NamesTheEventThatHeldTheThread) {
    StallProbe probe;
    probe.start();
    QObject holder;
    holder.setObjectName(QStringLiteral("slow-holder"));
    holdTheThread(&holder, 120ms);
    ASSERT_TRUE(test::spinUntil([&] { return !probe.over(60ms).empty(); }, 10s));
    const Stall stall = probe.over(60ms).front();
    EXPECT_GE(stall.lateness, 100ms);
    EXPECT_TRUE(stall.event.contains(QStringLiteral("MetaCall"))) << stall.event.toStdString();
    EXPECT_TRUE(stall.event.contains(QStringLiteral("\"slow-holder\""))) << stall.event.toStdString();
    EXPECT_GE(stall.eventTime, 100ms);
    EXPECT_GE(probe.worst(), 100ms - stall.waitingForCpu);
    EXPECT_EQ(probe.slowest(5).front().event, stall.event);
}

TEST(StallProbe, KeepsNothingWhileNotCounting) {
    StallProbe probe;
    probe.start(/*counting=*/false);
    QObject holder;
    bool ran = false;
    QMetaObject::invokeMethod(
        &holder,
        [&] {
            std::this_thread::sleep_for(100ms);
            ran = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(test::spinUntil([&] { return ran; }));
    // The next tick comes (late) while nothing is counted.
    int ticks = 0;
    QTimer after;
    QObject::connect(&after, &QTimer::timeout, [&] { ++ticks; });
    after.start(StallProbe::kTick * 2);
    ASSERT_TRUE(test::spinUntil([&] { return ticks >= 2; }));
    EXPECT_EQ(probe.ticks(), 0u);
    EXPECT_TRUE(probe.slowest(5).empty());
    probe.setCounting(true);
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= 3; }));
    probe.reset();
    EXPECT_EQ(probe.ticks(), 0u);
}

TEST(StallProbe, KeepsTheLongestEventUntilItsReset) {
    StallProbe probe;
    probe.start();
    QObject longer;
    longer.setObjectName(QStringLiteral("longer-holder"));
    QObject shorter;
    shorter.setObjectName(QStringLiteral("shorter-holder"));
    holdTheThread(&longer, 40ms);
    holdTheThread(&shorter, 10ms);
    const std::size_t before = probe.ticks();
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= before + 3; }));
    EXPECT_TRUE(probe.longestEvent().event.contains(QStringLiteral("\"longer-holder\"")))
        << probe.longestEvent().event.toStdString();
    EXPECT_GE(probe.longestEvent().eventTime, 40ms);

    // After a reset, a short event that holds the loop for less than a frame is still named with its time.
    probe.resetLongestEvent();
    EXPECT_TRUE(probe.longestEvent().event.isEmpty());
    holdTheThread(&shorter, 10ms);
    const std::size_t again = probe.ticks();
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= again + 3; }));
    EXPECT_TRUE(probe.longestEvent().event.contains(QStringLiteral("\"shorter-holder\"")))
        << probe.longestEvent().event.toStdString();
    EXPECT_GE(probe.longestEvent().eventTime, 10ms);
}

TEST(StallProbe, WorkOutsideAnyEventIsNamedSo) {
    StallProbe probe;
    probe.start();
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= 1; }));
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(test::spinUntil([&] { return !probe.over(60ms).empty(); }));
    EXPECT_EQ(probe.over(60ms).front().event, QStringLiteral("outside any event"));
}

TEST(StallProbe, WorkMarkedNotOursIsLeftOut) {
    StallProbe probe;
    probe.start();
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= 1; }));
    {
        StallProbe::NotOurs check;
        StallProbe::NotOurs inner;  // only the outermost counts
        std::this_thread::sleep_for(120ms);
    }
    const std::size_t after = probe.ticks();
    ASSERT_TRUE(test::spinUntil([&] { return probe.ticks() >= after + 2; }));
    EXPECT_TRUE(probe.over(60ms).empty()) << probe.over(60ms).front().describe().toStdString();
}

}  // namespace
}  // namespace talemo::state

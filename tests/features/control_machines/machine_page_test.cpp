// One machine's page on the in-process gateway: live samples capped at 720, the range switch that drops a
// stale answer, the points of the hour range, rights that change either way, and the reload after a
// reconnection.

#include "features/control/machines/machine_page.h"
#include "core/state/spawn.h"
#include "machines_fixture.h"

namespace talemo::control {
namespace {

using test_support::MachinesTest;
using test_support::sampleJson;
using namespace std::chrono_literals;

std::string at(int minute) {
    return QStringLiteral("2027-01-01T00:%1:00Z").arg(minute, 2, 10, QLatin1Char('0')).toStdString();
}

Json metrics(const char* range, std::initializer_list<int> minutes) {
    Json points = Json::array();
    for (int m : minutes) points.push_back(sampleJson(at(m)));
    return Json{{"agentId", "a1"}, {"range", range}, {"points", points}};
}

class MachinePageTest : public MachinesTest {
protected:
    void open() {
        fake->reply(QStringLiteral("control:machine:watch"), Json::object(), {.times = 0});
        hold(machinePageProvider(key));
        spin();
    }
    MachinePageState page() { return container->read(machinePageProvider(key)); }
    MachinePage& notifier() { return container->read(machinePageProvider(key).notifier()); }
    void sample(int minute) {
        fake->push(QStringLiteral("control:machine:sample"),
                   Json{{"agentId", "a1"}, {"sample", sampleJson(at(minute))}});
    }
    MachinePageKey key{QStringLiteral("a1"), QStringLiteral("s1")};
};

TEST_F(MachinePageTest, WatchesLoadsTheHourAndLeavesWhenReleased) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {1, 2}));
    open();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:watch")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:metrics"))[0]["range"], "hour");
    EXPECT_TRUE(page().historyLoaded);
    EXPECT_EQ(page().history.size(), 2u);
    release();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:leave")).size(), 1u);
}

TEST_F(MachinePageTest, TheSevenHundredTwentyFirstSamplePushesOutTheFirst) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {}));
    open();
    for (int i = 0; i < 721; ++i) {
        fake->push(QStringLiteral("control:machine:sample"),
                   Json{{"agentId", "a1"}, {"sample", sampleJson(at(0), static_cast<double>(i))}});
    }
    fake->push(QStringLiteral("control:machine:sample"),
               Json{{"agentId", "a2"}, {"sample", sampleJson(at(0))}});
    spin();
    ASSERT_EQ(page().live.size(), 720u);
    EXPECT_EQ(page().live.front().cpu.toDouble(), 1);
    const MachinePageState shown = page();
    EXPECT_EQ(shown.latest()->cpu.toDouble(), 720);
}

TEST_F(MachinePageTest, ANewSampleSharesTheSamplesAlreadyHeld) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {1, 2, 3}));
    open();
    for (int i = 0; i < 720; ++i) sample(4);
    spin();
    const MachinePageState before = page();
    sample(5);
    spin();
    const MachinePageState after = page();
    // The history and the samples kept (but the few in the blocks at either end) are the very objects of
    // the state before.
    EXPECT_EQ(&after.history.items(), &before.history.items());
    ASSERT_EQ(after.live.size(), 720u);
    EXPECT_EQ(&after.live[359], &before.live[360]);
    EXPECT_EQ(after.live[0].at, before.live[1].at);
    EXPECT_EQ(after.live.back().at, QString::fromStdString(at(5)));
    EXPECT_EQ(after.timedPoints().samples.size(), 723u);
}

TEST_F(MachinePageTest, HourPointsAddOnlyLiveSamplesAfterTheHistory) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {1, 5}));
    open();
    sample(3);
    sample(6);
    fake->push(QStringLiteral("control:machine:sample"),
               Json{{"agentId", "a1"}, {"sample", sampleJson("later")}});
    spin();
    EXPECT_EQ(page().points().size(), 3u);
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("day", {1}));
    state::spawn(notifier().setRange(QStringLiteral("day")));
    spin();
    EXPECT_EQ(page().points().size(), 1u);
}

TEST_F(MachinePageTest, AStaleRangeAnswerIsDroppedAndSameOrUnknownRangesDoNothing) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {1}));
    open();
    state::spawn(notifier().setRange(QStringLiteral("hour")));
    state::spawn(notifier().setRange(QStringLiteral("year")));
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:metrics")).size(), 1u);
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("day", {1, 2}), {.delay = 100ms});
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("week", {1, 2, 3}), {.delay = 500ms});
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("day", {1, 2, 3, 4}), {.delay = 800ms});
    state::spawn(notifier().setRange(QStringLiteral("day")));
    spin();
    state::spawn(notifier().setRange(QStringLiteral("week")));
    spin();
    EXPECT_FALSE(page().historyLoaded);
    state::spawn(notifier().setRange(QStringLiteral("day")));
    advance(600ms);
    // The week's answer came for a range no longer shown: only the day's answers are taken.
    EXPECT_TRUE(page().historyLoaded);
    EXPECT_EQ(page().history.size(), 2u);
    advance(300ms);
    EXPECT_EQ(page().history.size(), 4u);
}

TEST_F(MachinePageTest, AFailedHistoryEndsTheLoadingWithTheHistoryKept) {
    fake->refuse(QStringLiteral("control:machine:metrics"), QStringLiteral("machine_offline"));
    open();
    EXPECT_TRUE(page().historyLoaded);
    EXPECT_TRUE(page().history.empty());
}

// Rights that change either way: a refused watch loses the page, a later grant gives it back.
TEST_F(MachinePageTest, AccessEventsWatchAgainAndAGrantComesBack) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {}));
    open();
    fake->refuse(QStringLiteral("control:machine:watch"), QStringLiteral("control_forbidden"),
                 {.first = true});
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    spin();
    EXPECT_TRUE(page().lost);
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s9"}});
    spin();
    EXPECT_TRUE(page().lost);
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    spin();
    EXPECT_FALSE(page().lost);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:watch")).size(), 3u);
}

// Two access events in a row: the first watch's late success does not undo the second one's refusal.
TEST_F(MachinePageTest, OfTwoOverlappingWatchesTheNewerAnswerStands) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {}));
    open();
    fake->refuse(QStringLiteral("control:machine:watch"), QStringLiteral("control_forbidden"),
                 {.first = true});
    fake->reply(QStringLiteral("control:machine:watch"), Json::object(), {.delay = 2s, .first = true});
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    spin();
    EXPECT_TRUE(page().lost);
    advance(3s);
    EXPECT_TRUE(page().lost);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:watch")).size(), 3u);
}

TEST_F(MachinePageTest, OtherWatchFailuresAreSilent) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {}));
    fake->refuse(QStringLiteral("control:machine:watch"), QStringLiteral("machine_offline"));
    hold(machinePageProvider(key));
    spin();
    EXPECT_FALSE(page().lost);
}

// After a reconnection the shown range is asked again, so a day chart has no hole for the time the link was
// down, and the stream is asked again.
TEST_F(MachinePageTest, AReconnectionWatchesAgainAndReloadsTheShownRange) {
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("hour", {}));
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("day", {1}));
    open();
    state::spawn(notifier().setRange(QStringLiteral("day")));
    spin();
    fake->reply(QStringLiteral("control:machine:metrics"), metrics("day", {1, 2, 3}));
    setConnected(false);
    setConnected(true);
    const auto asked = fake->payloads(QStringLiteral("control:machine:metrics"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2]["range"], "day");
    EXPECT_EQ(page().history.size(), 3u);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:watch")).size(), 2u);
}

}  // namespace
}  // namespace talemo::control

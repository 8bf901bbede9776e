// The bootstrap controller on a scripted connection: phases and epochs, the handshake time limit, the
// snapshot fetch and its late results, and what listenBootstrap hands to the domain controllers.
#include "features/bootstrap/bootstrap_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::Json;
using namespace talemo;
using namespace talemo::bootstrap;
using net::GatewayConnectionState;
using test::FakeGateway;

namespace {

const std::int64_t kWallStart = 1'767'225'600'000;  // the manual clock's wall time at the start

Json snapshot(std::int64_t serverTs) {
    return Json{{"me", {{"id", "1"}, {"username", "u"}, {"displayName", "U"}}},
                {"servers", Json::array({{{"id", "s1"}, {"name", "S"}, {"ownerId", "1"}},
                                         {{"id", "s2"}, {"name", "T"}, {"ownerId", "1"}}})},
                {"friends", Json::array({{{"id", "2"}, {"username", "f"}, {"displayName", "F"}}})},
                {"privacy", Json::object()},
                {"serverTs", serverTs}};
}

GatewayConnectionState offline() {
    return {};
}
GatewayConnectionState online(bool ready = false, QSet<QString> features = {}) {
    return {.connected = true, .wanted = true, .ready = ready, .features = std::move(features)};
}
const QSet<QString> kWithSnapshot{QStringLiteral("bootstrap"), QStringLiteral("attachmentRefresh")};

// The connection state as the test sets it.
class ScriptedConnection : public net::GatewayConnection {
public:
    explicit ScriptedConnection(GatewayConnectionState initial) : initial_(std::move(initial)) {}
    GatewayConnectionState build() override { return initial_; }

private:
    GatewayConnectionState initial_;
};

// A domain controller that takes its data through listenBootstrap and counts what it was told.
struct Calls {
    int loads = 0;
    int resets = 0;
    std::vector<std::int64_t> applied = {};  // serverTs of each snapshot
    bool operator==(const Calls&) const = default;
};
class Listener : public state::Notifier<int> {
public:
    int build() override {
        listenBootstrap(
            ref(), [this] { ++calls.loads; }, [this] { ++calls.resets; },
            [this](const contracts::ReadySnapshot& s) { calls.applied.push_back(s.serverTs); });
        return 0;
    }
    Calls calls;
};
const state::NotifierProvider<Listener> listenerProvider("listenerProvider");

class BootstrapControllerTest : public ::testing::Test {
protected:
    void start(GatewayConnectionState initial) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [initial] { return std::make_shared<ScriptedConnection>(initial); }),
        });
        fake->setConnected(initial.connected);
        subscription = container->listen(
            bootstrapControllerProvider,
            [this](const BootstrapState*, const BootstrapState& next) { seen.push_back(next); });
    }
    // The gateway as the connection state and the fake both see it.
    void connection(GatewayConnectionState next) {
        fake->setConnected(next.connected);
        fake->setFeatures(next.features);
        container->read(net::gatewayConnectionProvider.notifier()).setState(std::move(next));
    }
    BootstrapState now() { return container->read(bootstrapControllerProvider); }
    Calls& listener() { return container->read(listenerProvider.notifier()).calls; }
    bool settlesAt(BootstrapPhase phase, int epoch) {
        return test::spinUntil([&] {
            state::drainMicrotasks();
            return now().phase == phase && now().epoch == epoch;
        });
    }
    std::size_t fetches() { return fake->payloads(QStringLiteral("bootstrap:ready")).size(); }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
    std::vector<BootstrapState> seen;
};

}  // namespace

TEST_F(BootstrapControllerTest, EachConnectionIsAnEpochAndADisconnectionGoesIdle) {
    start(offline());
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::idle, .epoch = 0}));
    connection(online());
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::loading, .epoch = 1}));
    connection(offline());
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::idle, .epoch = 1}));
    // The handshake timer went with the connection: no time-out follows.
    clock.advance(10s);
    EXPECT_EQ(now().phase, BootstrapPhase::idle);
    EXPECT_FALSE(log.contains("handshake.timeout"));
    connection(online());
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::loading, .epoch = 2}));
    // A change of the connection that keeps it up is no new epoch.
    connection(online(false, {QStringLiteral("other")}));
    EXPECT_EQ(now().epoch, 2);
}

TEST_F(BootstrapControllerTest, AHandshakeWithoutTheFeatureFallsBackAtOnce) {
    start(online());
    connection(online(true, {QStringLiteral("attachmentRefresh")}));
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::fallback, .epoch = 1}));
    EXPECT_TRUE(log.has(QStringLiteral("bootstrap handshake epoch=1: gateway has no snapshot → fallback")));
    EXPECT_EQ(fetches(), 0u);
}

TEST_F(BootstrapControllerTest, NoHandshakeWithinFiveSecondsFallsBack) {
    start(online());
    clock.advance(bootstrapHandshakeTimeout - 1ms);
    EXPECT_EQ(now().phase, BootstrapPhase::loading);
    clock.advance(1ms);
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::fallback, .epoch = 1}));
    const auto warning = log.find(QStringLiteral("bootstrap handshake.timeout epoch=1 → fallback"));
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->level, logging::Level::warning);
    // A handshake after the time-out changes nothing.
    connection(online(true, kWithSnapshot));
    EXPECT_EQ(now().phase, BootstrapPhase::fallback);
    EXPECT_EQ(fetches(), 0u);
}

TEST_F(BootstrapControllerTest, TheSnapshotIsPublishedOnceThenDropped) {
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(kWallStart - 1000), {.delay = 250ms});
    start(online());
    connection(online(true, kWithSnapshot));
    ASSERT_EQ(fetches(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("bootstrap:ready")).front(), Json::object());
    clock.advance(250ms);
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 1));
    EXPECT_TRUE(
        log.has(QStringLiteral("bootstrap ready epoch=1 ms=250 servers=2 friends=1 dms=0 unread=0 "
                               "notifications=0 mutes=0 skew=1250ms")));
    // The first ready state carried the snapshot; the next microtask dropped it.
    ASSERT_EQ(seen.size(), 2u);
    const BootstrapState& published = seen[seen.size() - 2];
    ASSERT_TRUE(published.snapshot);
    EXPECT_EQ(published.snapshot->servers.size(), 2u);
    EXPECT_EQ(seen.back(), (BootstrapState{.phase = BootstrapPhase::ready, .epoch = 1}));
    EXPECT_FALSE(now().snapshot);
}

TEST_F(BootstrapControllerTest, AFailedFetchFallsBack) {
    fake->refuse(QStringLiteral("bootstrap:ready"), QStringLiteral("not now"));
    start(online());
    connection(online(true, kWithSnapshot));
    ASSERT_TRUE(settlesAt(BootstrapPhase::fallback, 1));
    const QStringList lines = log.matching(QStringLiteral("bootstrap ready.error"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("bootstrap ready.error epoch=1 ms=0 → fallback: ")));
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("not now")));
}

TEST_F(BootstrapControllerTest, AResultOfAnEarlierEpochIsDroppedAndTheNewEpochFetchesAgain) {
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(1), {.delay = 1000ms});
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(2), {.delay = 1000ms});
    start(online());
    connection(online(true, kWithSnapshot));
    clock.advance(100ms);
    connection(offline());
    connection(online(true, kWithSnapshot));
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::loading, .epoch = 2}));
    EXPECT_EQ(fetches(), 2u);
    // The first fetch answers while epoch 2 loads: dropped without a line.
    clock.advance(900ms);
    test::spinFor(50ms);
    state::drainMicrotasks();
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::loading, .epoch = 2}));
    clock.advance(100ms);
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 2));
    EXPECT_TRUE(log.matching(QStringLiteral("epoch=1")).isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("bootstrap ready epoch=2 ")).size(), 1);
}

TEST_F(BootstrapControllerTest, AHandshakeBeforeTheBuildMovesOnInTheNextMicrotask) {
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(5));
    start(online(true, kWithSnapshot));
    EXPECT_EQ(now(), (BootstrapState{.phase = BootstrapPhase::loading, .epoch = 1}));
    EXPECT_EQ(fetches(), 0u);
    state::drainMicrotasks();
    EXPECT_EQ(fetches(), 1u);
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 1));
    EXPECT_EQ(clock.monotonicNow(), test::ManualClock().monotonicNow());  // no timer was waited for
}

TEST_F(BootstrapControllerTest, ListenersLoadOnFallbackTakeTheSnapshotOnceAndResetWhenIdle) {
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(7), {.times = 0});
    start(offline());
    listener();  // subscribes while idle and offline: nothing to load yet
    state::drainMicrotasks();
    EXPECT_EQ(listener(), Calls{});

    connection(online(true, kWithSnapshot));
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 1));
    state::drainMicrotasks();
    // Dropping the snapshot called nobody.
    EXPECT_EQ(listener(), (Calls{.applied = {7}}));

    connection(offline());
    EXPECT_EQ(listener(), (Calls{.resets = 1, .applied = {7}}));

    connection(online(true, {}));
    EXPECT_EQ(listener(), (Calls{.loads = 1, .resets = 1, .applied = {7}}));
}

TEST_F(BootstrapControllerTest, AListenerMadeAfterTheOutcomeLoadsByItselfOneMadeWhileLoadingWaits) {
    fake->reply(QStringLiteral("bootstrap:ready"), snapshot(7), {.delay = 100ms});
    start(online());
    listener();  // made during loading
    state::drainMicrotasks();
    EXPECT_EQ(listener(), Calls{});
    connection(online(true, kWithSnapshot));
    clock.advance(100ms);
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 1));
    state::drainMicrotasks();
    EXPECT_EQ(listener(), (Calls{.applied = {7}}));

    // A controller made now (ready, the snapshot gone, still connected) loads in a microtask.
    container->invalidate(listenerProvider);
    container->read(listenerProvider);
    EXPECT_EQ(listener(), (Calls{.applied = {7}}));
    state::drainMicrotasks();
    EXPECT_EQ(listener(), (Calls{.loads = 1, .applied = {7}}));
}

// The reconnect supervisor driven by the manual clock against the real gateway: dial deadlines, back-off
// with spread, stuck warnings, nudges during a dial, probes, wake from sleep, network changes and the
// foreground switch.
#include "gateway_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::GatewayClient;
using namespace talemo::test;

TEST_F(GatewayTest, TimedOutDialsDoubleTheirDeadlineAndRetryAtOnce) {
    server.control("/handshake-delay", {{"delayMs", 600000}});  // the handshake never completes
    auto& c = make();
    c.connect(tokens->token);
    // The machine sleeps during the dial: the late deadline gets one more second.
    advanceAfterOpen(c, 0ms);
    clock.suspend(5s);
    clock.advance(3s);
    spinFor(20ms);
    EXPECT_TRUE(log.matching("socket dial timeout").isEmpty());
    clock.advance(1s);
    ASSERT_TRUE(waitLog("socket dial timeout (start) 4000ms"));
    ASSERT_TRUE(waitLog("socket dial (timeout) 6s"));
    advanceAfterOpen(c, 6s);
    ASSERT_TRUE(waitLog("socket dial timeout (timeout) 6000ms"));
    ASSERT_TRUE(waitLog("socket dial (timeout) 8s"));
    advanceAfterOpen(c, 8s);
    ASSERT_TRUE(waitLog("socket dial timeout (timeout) 8000ms"));
    ASSERT_TRUE(spinUntil([&] { return log.matching("socket dial (timeout) 8s").size() == 2; }));
    EXPECT_EQ(GatewayPeer::failures(c), 3);

    server.control("/handshake-delay", {{"delayMs", 0}});
    advanceAfterOpen(c, 8s);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_EQ(GatewayPeer::dialTimeout(c), 3s);
    EXPECT_EQ(GatewayPeer::failures(c), 0);
}

TEST_F(GatewayTest, ALongOutageWritesEachStuckWarningOnce) {
    auto& c = connected();
    clock.advance(5s);
    server.control("/handshake-delay", {{"delayMs", 600000}});
    server.control("/drop", {{"mode", "transport"}});
    ASSERT_TRUE(spinUntil([&] { return !c.connected() && GatewayPeer::dialing(c); }));
    // Dials time out after 3, 6, 8, 8, ... s and start again at once: 65 s of outage.
    for (int i = 0; i < 9; ++i) {
        advanceAfterOpen(c, GatewayPeer::dialTimeout(c));
        ASSERT_TRUE(spinUntil([&] { return GatewayPeer::dialing(c); }));
    }
    EXPECT_EQ(log.matching("socket reconnecting.stuck ").size(), 3);
    EXPECT_TRUE(log.has("socket reconnecting.stuck 17000ms (≥15000ms)"));
    EXPECT_TRUE(log.has("socket reconnecting.stuck 33000ms (≥30000ms)"));
    EXPECT_TRUE(log.has("socket reconnecting.stuck 65000ms (≥60000ms)"));
    EXPECT_EQ(log.find("socket reconnecting.stuck 65000ms (≥60000ms)")->level,
              talemo::logging::Level::warning);

    // A successful dial ends the outage; the next one warns afresh. The stuck dial's handshake must have
    // reached the server (one for the first connection, ten for the dials since the drop) before the delay
    // is lifted, or it would connect at once.
    ASSERT_TRUE(spinUntil([&] { return server.query("/handshakes")["count"].get<int>() >= 11; }));
    server.control("/handshake-delay", {{"delayMs", 0}});
    advanceAfterOpen(c, GatewayPeer::dialTimeout(c));
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_TRUE(log.matching("socket dial ok (timeout) ")[0].contains(", down 73000ms"));
}

TEST_F(GatewayTest, BackgroundBackOffDoublesWithSpreadAndTheForegroundStaysNearASecond) {
    server.control("/refuse", {{"message", "busy"}, {"times", 1000}});
    const auto measureWaits = [&](GatewayClient& c, int count) {
        std::vector<long long> waits;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(spinUntil([&] { return GatewayPeer::dialTimerArmed(c); }));
            long long waited = 0;
            while (GatewayPeer::dialTimerArmed(c)) {
                clock.advance(50ms);
                waited += 50;
            }
            waits.push_back(waited);
        }
        return waits;
    };
    auto& bg = make(background());
    bg.connect(tokens->token);
    const auto waits = measureWaits(bg, 7);
    const std::vector<long long> bases{1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (std::size_t i = 0; i < bases.size(); ++i) {
        EXPECT_GE(waits[i], bases[i] * 8 / 10 - 50) << "wait " << i;
        EXPECT_LE(waits[i], bases[i] * 12 / 10 + 50) << "wait " << i;
    }
    bg.disconnect();

    auto& fg = make();
    fg.connect(tokens->token);
    for (const long long w : measureWaits(fg, 4)) {
        EXPECT_GE(w, 750);
        EXPECT_LE(w, 1250);
    }
}

TEST_F(GatewayTest, ANudgeNeverCutsADialInItsFirstSecond) {
    server.control("/handshake-delay", {{"delayMs", 600000}});
    auto& c = make();
    c.connect(tokens->token);
    advanceAfterOpen(c, 400ms);
    c.nudge(QStringLiteral("focus"));
    clock.advance(599ms);
    spinFor(20ms);
    EXPECT_TRUE(log.matching("dropped:").isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(waitLog("socket dial (start) dropped: focus"));
    ASSERT_TRUE(waitLog("socket dial (focus) 3s"));

    advanceAfterOpen(c, 2s);
    c.nudge(QStringLiteral("visible"));
    EXPECT_TRUE(log.has("socket dial (focus) dropped: visible"));
    EXPECT_TRUE(log.has("socket dial (visible) 3s"));
    EXPECT_TRUE(log.matching("socket dial timeout").isEmpty());
}

TEST_F(GatewayTest, ForegroundProbesTickAndNudgesProbeAtOnce) {
    auto& c = connected();
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return received("platform:notice:get").size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !GatewayPeer::probing(c) && GatewayPeer::probeTimerArmed(c); }));
    EXPECT_TRUE(log.matching("probe ok (tick)").isEmpty());

    clock.advance(3s);
    c.nudge(QStringLiteral("focus"));
    ASSERT_TRUE(waitLog("socket probe ok (focus) 0ms"));
    // A probe that succeeded less than 3 s ago is not repeated; the timer is armed again.
    clock.advance(2s);
    c.nudge(QStringLiteral("visible"));
    spinFor(50ms);
    EXPECT_EQ(received("platform:notice:get").size(), 2u);
    EXPECT_TRUE(GatewayPeer::probeTimerArmed(c));

    // With the server's "ping" feature the probe uses its own operation.
    server.control("/features", {{"features", {"ping"}}});
    auto& p = connected();
    ASSERT_TRUE(spinUntil([&] { return p.ready(); }));
    p.nudge(QStringLiteral("focus"));
    ASSERT_TRUE(spinUntil([&] { return received("gateway:ping").size() == 1; }));

    // A background account probes only when nudged.
    c.disconnect();
    p.disconnect();
    server.control("/features", {{"features", Json::array()}});
    auto& bg = connected(background());
    clock.advance(30s);
    spinFor(50ms);
    EXPECT_FALSE(GatewayPeer::probeTimerArmed(bg));
    const auto before = received("platform:notice:get").size();
    bg.nudge(QStringLiteral("network"));
    ASSERT_TRUE(spinUntil([&] { return received("platform:notice:get").size() == before + 1; }));
    ASSERT_TRUE(spinUntil([&] { return !GatewayPeer::probing(bg); }));
    EXPECT_FALSE(GatewayPeer::probeTimerArmed(bg));
}

TEST_F(GatewayTest, AWakeFromSleepProbesAndADeadConnectionIsDroppedAndRedialled) {
    server.control("/features", {{"features", {"ping"}}});
    auto& c = connected();
    ASSERT_TRUE(spinUntil([&] { return c.ready(); }));
    server.control("/script", {{"event", "test:hang"}, {"noReply", true}, {"times", 2}});
    auto fragile = startTask(
        GatewayPeer::ackCall<Json>(c, "test:hang", readAck, Json::object(), {.failOnDisconnect = true}));
    ASSERT_TRUE(spinUntil([&] { return received("test:hang").size() == 1; }));

    // The server stops answering the probe: the link looks connected but is dead.
    server.control("/gateway/ping-blackout", {{"on", true}});
    clock.suspend(40s);
    clock.advance(2s);  // the first tick after the wake
    ASSERT_TRUE(spinUntil([&] { return received("gateway:ping").size() == 1; }));
    clock.advance(2s);
    ASSERT_TRUE(waitLog("socket probe timeout (wake 42s) 2000ms"));
    ASSERT_TRUE(spinUntil([&] { return fragile->done; }));
    EXPECT_EQ(gatewayFailure(fragile), "GatewayAckLost: Socket disconnected: test:hang");
    EXPECT_TRUE(log.has("socket disconnect: io client disconnect"));
    server.control("/gateway/ping-blackout", {{"on", false}});
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_TRUE(log.has("socket dial (disconnect) 3s"));
}

TEST_F(GatewayTest, NetworkChangesNudgeEveryClient) {
    auto monitor = std::make_shared<FakeConnectivity>();
    watch.start(monitor);
    auto& c = connected();
    auto& bg = connected({.active = false, .logTag = QStringLiteral("bg 7")});
    monitor->report({talemo::platform::ConnectivityKind::wifi, talemo::platform::ConnectivityKind::vpn});
    ASSERT_TRUE(waitLog("socket probe ok (network) 0ms"));
    ASSERT_TRUE(waitLog("bg 7 probe ok (network) 0ms"));

    // A client that is dialling drops an old dial for a fresh one.
    server.control("/handshake-delay", {{"delayMs", 600000}});
    c.disconnect();
    c.connect(tokens->token);
    advanceAfterOpen(c, 1500ms);
    monitor->report({talemo::platform::ConnectivityKind::ethernet});
    EXPECT_TRUE(log.has("socket dial (start) dropped: network"));
    EXPECT_TRUE(log.has("socket dial (network) 3s"));

    // A disconnected client stops listening.
    c.disconnect();
    bg.disconnect();
    log.clear();
    monitor->report({talemo::platform::ConnectivityKind::wifi});
    spinFor(50ms);
    EXPECT_TRUE(log.matching("dial (").isEmpty());
    EXPECT_TRUE(log.matching("probe").isEmpty());
}

TEST_F(GatewayTest, TheForegroundSwitchStopsAndRestartsProbes) {
    auto& c = connected();
    c.setActive(true);
    EXPECT_TRUE(log.matching("active=").isEmpty());
    c.setActive(false);
    EXPECT_TRUE(log.has("socket active=false"));
    EXPECT_FALSE(GatewayPeer::probeTimerArmed(c));
    clock.advance(30s);
    spinFor(50ms);
    EXPECT_TRUE(received("platform:notice:get").empty());
    c.setActive(true);
    EXPECT_TRUE(log.has("socket active=true"));
    ASSERT_TRUE(waitLog("socket probe ok (active) 0ms"));
    EXPECT_TRUE(GatewayPeer::probeTimerArmed(c));
}

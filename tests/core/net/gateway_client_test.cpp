// The gateway connection against the real Socket.IO server of the development backend: handshake, ready,
// refusals, session loss, token refresh, reconnecting after a drop, a second connect, disconnect and dispose.
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/config/app_identity.h"
#include "core/net/gateway/gateway_handshake.h"
#include "gateway_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::clientFeatures;
using talemo::net::clientInstanceId;
using talemo::net::GatewayClient;
using talemo::net::GatewayClientOptions;
using namespace talemo::test;

namespace {

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

TEST_F(GatewayTest, ConnectsWithTheHandshakeAuthInOrderAndReadsTheServerFeatures) {
    server.control("/features", {{"features", {"ping", "joinAck", 7, "ping"}}});
    auto& c = make();
    int notifications = 0;
    c.addListener([&] { ++notifications; });
    c.connect(QStringLiteral("dev-token"));
    EXPECT_TRUE(c.wanted());
    EXPECT_FALSE(c.connected());
    ASSERT_TRUE(spinUntil([&] { return c.ready(); }));
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(c.features(), (QSet<QString>{"ping", "joinAck"}));

    const Json list = sockets();
    ASSERT_EQ(list.size(), 1u);
    const Json& auth = list[0]["auth"];
    EXPECT_EQ(keysOf(auth), (std::vector<std::string>{"token", "features", "instance"}));
    EXPECT_EQ(auth["token"], "dev-token");
    std::vector<std::string> features;
    for (const auto& f : clientFeatures()) features.push_back(f.toStdString());
    EXPECT_EQ(auth["features"].get<std::vector<std::string>>(), features);
    EXPECT_EQ(features.size(), 19u);
    const QString instance = QString::fromStdString(auth["instance"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(instance).hasMatch())
        << instance.toStdString();
    EXPECT_EQ(instance, clientInstanceId());
    // The socket's requests carry the client's User-Agent, as the REST requests do.
    EXPECT_EQ(server.query("/handshakes")["userAgents"],
              Json::array({talemo::config::AppIdentity::userAgent().toStdString()}));

    const QString endpoint = talemo::config::AppConfig::current().gw;
    EXPECT_TRUE(log.has("socket connecting → " + endpoint));
    EXPECT_TRUE(log.has("socket dial (start) 3s"));
    EXPECT_EQ(log.matching("socket dial ok (start) ").size(), 1);
    EXPECT_TRUE(log.has("socket connect"));
    EXPECT_TRUE(log.has("socket gateway:ready features=ping,joinAck"));
    EXPECT_GE(notifications, 3);  // connect, connected, ready

    // A background account of the same process sends the same instance id under its own tag.
    auto& bg = make({.active = false, .logTag = QStringLiteral("bg 42")});
    bg.connect(QStringLiteral("dev-token"));
    ASSERT_TRUE(spinUntil([&] { return bg.connected(); }));
    const Json both = sockets();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]["auth"]["instance"], both[1]["auth"]["instance"]);
    EXPECT_TRUE(log.has("bg 42 connect"));
}

TEST_F(GatewayTest, ReadyWithoutAFeatureListLeavesTheSetEmpty) {
    auto& c = connected();
    ASSERT_TRUE(spinUntil([&] { return c.ready(); }));
    for (const Json& payload : {Json::object(), Json{{"features", "ping"}}, Json("ready")}) {
        server.control("/push", {{"event", "gateway:ready"}, {"data", payload}});
    }
    ASSERT_TRUE(spinUntil([&] { return log.matching("socket gateway:ready features=").size() == 4; }));
    EXPECT_TRUE(c.ready());
    EXPECT_TRUE(c.features().isEmpty());
}

TEST_F(GatewayTest, ARefusedHandshakeIsRetriedAfterTheBackOff) {
    server.control("/refuse", {{"message", "server busy"}, {"times", 1}});
    auto& c = make();
    c.connect(tokens->token);
    ASSERT_TRUE(waitLog("socket connect_error: server busy"));
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(GatewayPeer::failures(c), 1);
    EXPECT_TRUE(GatewayPeer::dialTimerArmed(c));
    clock.advance(1200ms);  // foreground back-off: 0.8 s to 1.2 s
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_TRUE(log.has("socket dial (connect_error) 3s"));
    EXPECT_EQ(log.matching("socket dial ok (connect_error) ").size(), 1);
    EXPECT_EQ(GatewayPeer::failures(c), 0);
}

TEST_F(GatewayTest, TheSessionEndsInExactlyTheFourCasesAndTheClientStaysHalted) {
    struct Case {
        const char* name;
        std::function<void(DevServer&, TestTokenSource&)> cause;
        bool needsConnection;
        QString reason;
    };
    const std::vector<Case> cases{
        {"revoked",
         [](DevServer& s, TestTokenSource&) {
             s.control("/push", {{"event", "session:revoked"}, {"data", nullptr}});
         },
         true, "session revoked"},
        {"frozen",
         [](DevServer& s, TestTokenSource&) {
             s.control("/refuse", {{"message", "Account frozen"}, {"times", 100}});
         },
         false, "account frozen"},
        {"deletion",
         [](DevServer& s, TestTokenSource&) {
             s.control("/refuse", {{"message", "account_deletion_pending"}, {"times", 100}});
         },
         false, "account deletion pending"},
        {"refresh refused",
         [](DevServer& s, TestTokenSource& t) {
             s.control("/tokens", {{"tokens", Json::array()}});
             t.refreshSucceeds = false;
             t.failureStatus = 401;
         },
         false, "socket invalid token and refresh failed"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        server.control("/reset");
        tokens = std::make_shared<TestTokenSource>();
        log.clear();
        if (!tc.needsConnection) tc.cause(server, *tokens);
        auto& c = make();
        QStringList lost;
        c.onSessionLost = [&](const QString& reason) { lost << reason; };
        c.connect(tokens->token);
        if (tc.needsConnection) {
            ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
            tc.cause(server, *tokens);
        }
        ASSERT_TRUE(spinUntil([&] { return !lost.isEmpty(); }));
        EXPECT_EQ(lost, QStringList{tc.reason});
        EXPECT_TRUE(c.halted());
        EXPECT_TRUE(c.wanted());
        EXPECT_FALSE(c.connected());

        // Halted: nudges, time and waiting calls start no dial until the next connect.
        const int dials = log.matching("socket dial (").size();
        c.nudge(QStringLiteral("focus"));
        clock.advance(60s);
        auto call = startTask(GatewayPeer::ack(c, "test:op", Json::object(), 1s));
        clock.advance(25s);
        ASSERT_TRUE(spinUntil([&] { return call->done; }));
        EXPECT_EQ(gatewayFailure(call), "GatewayNotConnected: Socket reconnect timeout");
        spinFor(50ms);
        EXPECT_EQ(log.matching("socket dial (").size(), dials);
        EXPECT_EQ(lost.size(), 1);
        clients.clear();
    }
    EXPECT_TRUE(log.has("socket session expired (invalid token, refresh failed)"));
}

TEST_F(GatewayTest, InvalidTokenRefreshesAndDialsAgainWithTheNewToken) {
    server.control("/tokens", {{"tokens", {"fresh-token"}}});
    tokens->token = "stale-token";
    tokens->nextToken = "fresh-token";
    auto& c = make();
    c.connect(tokens->token);
    ASSERT_TRUE(waitLog("socket connect_error: Invalid token"));
    ASSERT_TRUE(spinUntil([&] { return tokens->refreshCalls == 1 && GatewayPeer::dialTimerArmed(c); }));
    EXPECT_EQ(GatewayPeer::failures(c), 0);
    // No back-off after a successful refresh, only the 1 s spacing between dial starts.
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_TRUE(log.has("socket dial (token refreshed) 3s"));
    EXPECT_EQ(sockets()[0]["auth"]["token"], "fresh-token");
}

TEST_F(GatewayTest, ARefreshThatFailsWithoutARefusalKeepsDialling) {
    server.control("/tokens", {{"tokens", {"fresh-token"}}});
    tokens->token = "stale-token";
    tokens->refreshSucceeds = false;  // a network error: no status
    auto& c = make();
    bool lost = false;
    c.onSessionLost = [&](const QString&) { lost = true; };
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return GatewayPeer::dialTimerArmed(c); }));
    EXPECT_EQ(GatewayPeer::failures(c), 1);
    tokens->refreshSucceeds = true;
    tokens->nextToken = "fresh-token";
    clock.advance(1200ms);
    ASSERT_TRUE(waitLog("socket dial (refresh failed) 3s"));
    ASSERT_TRUE(spinUntil([&] { return tokens->refreshCalls == 2; }));
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_FALSE(lost);
}

TEST_F(GatewayTest, RepeatedRefusalsOfFreshTokensBackOffEvenInTheForeground) {
    server.control("/tokens", {{"tokens", Json::array()}});  // the gateway refuses every token
    auto& c = make();                                        // the foreground account
    c.connect(tokens->token);
    std::vector<int> failuresAfterCycle;
    std::vector<std::chrono::milliseconds> waits;
    for (int cycle = 1; cycle <= 7; ++cycle) {
        ASSERT_TRUE(spinUntil([&] {
            return tokens->refreshCalls == cycle && GatewayPeer::dialTimerArmed(c);
        })) << "cycle "
            << cycle;
        failuresAfterCycle.push_back(GatewayPeer::failures(c));
        std::chrono::milliseconds waited{0};
        while (GatewayPeer::dialTimerArmed(c)) {
            clock.advance(100ms);
            waited += 100ms;
        }
        waits.push_back(waited);
    }
    // Three cycles reset the failures; after that they grow and so does the pause between dials.
    EXPECT_EQ(failuresAfterCycle, (std::vector<int>{0, 0, 0, 1, 2, 3, 4}));
    for (int i = 0; i < 3; ++i) EXPECT_LE(waits[i], 1100ms) << "cycle " << i + 1;
    EXPECT_GE(waits[5], 3200ms);  // 4 s spread by 20 %
    EXPECT_GE(waits[6], 6400ms);  // 8 s spread by 20 %
    // A successful dial ends the slow-down.
    server.control("/tokens", {{"tokens", {tokens->nextToken.toStdString()}}});
    while (!c.connected()) {
        clock.advance(500ms);
        spinFor(20ms);
    }
    EXPECT_FALSE(GatewayPeer::throttled(c));
}

TEST_F(GatewayTest, ATokenAboutToExpireIsRefreshedBeforeTheDialForAtMostThreeSeconds) {
    server.control("/tokens", {{"tokens", {"dev-token", "fresh-token"}}});
    tokens->expiring = true;
    tokens->nextToken = "fresh-token";
    auto& c = make();
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_EQ(tokens->refreshCalls, 1);
    EXPECT_EQ(sockets()[0]["auth"]["token"], "fresh-token");

    // A refresh that hangs holds the dial back for 3 s; then the dial goes out with the token held.
    c.disconnect();
    tokens->expiring = true;
    tokens->hold = true;
    tokens->token = "dev-token";
    const int before = log.matching("socket dial (start) 3s").size();
    c.connect(tokens->token);
    spinFor(100ms);
    EXPECT_EQ(log.matching("socket dial (start) 3s").size(), before);
    EXPECT_FALSE(c.connected());
    clock.advance(3s);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_EQ(log.matching("socket dial (start) 3s").size(), before + 1);
    tokens->release();
    spinFor(50ms);
}

TEST_F(GatewayTest, ADroppedTransportReconnectsAndReportsTheOutage) {
    auto& c = connected();
    std::vector<bool> reconnecting;
    c.addListener([&] { reconnecting.push_back(c.wanted() && c.everConnected() && !c.connected()); });
    clock.advance(5s);
    // The control request runs the event loop while it waits for its answer, so the outage may have begun,
    // and even ended, by the time it returns: the listener's record is what tells.
    server.control("/drop", {{"mode", "transport"}});
    const auto sawOutage = [&] {
        return std::find(reconnecting.begin(), reconnecting.end(), true) != reconnecting.end();
    };
    ASSERT_TRUE(spinUntil(sawOutage));
    EXPECT_EQ(log.matching("socket disconnect: ").size(), 1);
    EXPECT_TRUE(
        spinUntil([&] { return c.connected(); }));  // failures are 0 and the last dial is old: at once
    EXPECT_TRUE(log.has("socket dial (disconnect) 3s"));
    ASSERT_EQ(log.matching("socket dial ok (disconnect) ").size(), 1);
    EXPECT_TRUE(log.matching("socket dial ok (disconnect) ")[0].contains(", down "));
    EXPECT_FALSE(reconnecting.back());
}

// The server resets the connection in the same turn as it reads a message send (as a server process killed
// then), and the client's next write, a plain emit, is what meets the reset: the call fails at once as
// disconnected (the clock never reaches its time-out), the client dials again at once, and the plain emit
// goes out on the new connection.
TEST_F(GatewayTest, AConnectionResetAsACallIsReadFailsTheCallAtOnceAndReconnects) {
    auto& c = connected();
    clock.advance(5s);
    server.control("/script", {{"event", "message:send"}, {"reset", true}, {"times", 1}});
    auto send = startTask(GatewayPeer::ackCall<Json>(c, "message:send", readAck, Json::object(),
                                                     {.failFast = true, .failOnDisconnect = true}));
    QCoreApplication::sendPostedEvents();
    std::this_thread::sleep_for(300ms);
    c.emit(QStringLiteral("test:plain"), Json{{"i", 1}});
    QCoreApplication::sendPostedEvents();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return send->done; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(gatewayFailure(send), "GatewayAckLost: Socket disconnected: message:send");
    EXPECT_EQ(log.matching("socket disconnect: ").size(), 1);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(spinUntil([&] { return received("test:plain").size() == 1; }));
    EXPECT_EQ(received("message:send").size(), 1u);
}

TEST_F(GatewayTest, ASecondConnectTearsTheOldSocketDownFirst) {
    auto& c = connected();
    server.control("/script", {{"event", "message:send"}, {"noReply", true}});
    auto send = startTask(GatewayPeer::ackCall<Json>(c, "message:send", readAck, Json::object(),
                                                     {.failFast = true, .failOnDisconnect = true}));
    ASSERT_TRUE(spinUntil([&] { return received("message:send").size() == 1; }));
    std::vector<bool> states;
    c.addListener([&] { states.push_back(c.connected()); });
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return send->done; }));
    EXPECT_EQ(gatewayFailure(send), "GatewayAckLost: Socket disconnected: message:send");
    EXPECT_TRUE(log.has("socket ack lost on disconnect: message:send"));
    ASSERT_FALSE(states.empty());
    EXPECT_FALSE(states.front());
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    EXPECT_EQ(log.matching("socket dial (start) 3s").size(), 2);
    EXPECT_FALSE(log.has("socket dial (disconnect) 3s"));
    EXPECT_TRUE(log.matching("socket disconnect: ").isEmpty());
    EXPECT_TRUE(spinUntil([&] { return sockets().size() == 1; }));
}

TEST_F(GatewayTest, DisconnectNotifiesAndDisposeStaysSilent) {
    auto& c = connected();
    int notifications = 0;
    c.addListener([&] { ++notifications; });
    c.disconnect();
    EXPECT_TRUE(log.has("socket disconnect (teardown)"));
    EXPECT_FALSE(c.wanted());
    EXPECT_FALSE(c.connected());
    EXPECT_GE(notifications, 1);
    EXPECT_TRUE(spinUntil([&] { return sockets().empty(); }));

    auto& d = connected();
    int disposedNotifications = 0;
    d.addListener([&] { ++disposedNotifications; });
    d.dispose();
    EXPECT_EQ(disposedNotifications, 0);
    EXPECT_TRUE(d.wanted());
    EXPECT_TRUE(spinUntil([&] { return sockets().empty(); }));
    EXPECT_THROW(d.connect(tokens->token), std::logic_error);
    clients.clear();
    EXPECT_EQ(clock.activeTimers(), 0);
}

// Acknowledged operations over the real gateway: envelopes, time-outs, late acknowledgements, waiting for
// the connection, failing on disconnect, the frame limit, hooks, reader failures, frames nested too deep
// and disposal.
#include "areas.h"
#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/message.gen.h"
#include "core/json/failures.h"
#include "gateway_test_support.h"
#include "hostile_json.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::GatewayAckOptions;
using talemo::net::GatewayClient;
using talemo::net::GatewayException;
using namespace talemo::test;

TEST_F(GatewayTest, EnvelopesBecomeDataOrTheServersErrorText) {
    auto& c = connected();
    struct Case {
        Json reply;
        std::optional<Json> data;  // none: fails
        QString failure;
    };
    const std::vector<Case> cases{
        {{{"ok", true}, {"data", {{"id", "1"}, {"n", 2}}}}, Json{{"id", "1"}, {"n", 2}}, {}},
        {{{"ok", true}}, Json(), {}},
        {{{"ok", "true"}, {"data", 1}}, std::nullopt, "GatewayException: Gateway error"},
        {{{"ok", false}, {"error", 42}}, std::nullopt, "GatewayException: 42"},
        {{{"ok", false}, {"error", "Missing permission"}},
         std::nullopt,
         "GatewayException: Missing permission"},
        {{{"ok", false}}, std::nullopt, "GatewayException: Gateway error"},
        {Json("done"), std::nullopt, "GatewayException: Gateway error"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.reply.dump());
        server.control("/script", {{"event", "test:op"}, {"reply", tc.reply}, {"times", 1}});
        auto call = startTask(GatewayPeer::ack(c, "test:op", {{"q", 1}}));
        ASSERT_TRUE(spinUntil([&] { return call->done; }));
        if (tc.data) {
            ASSERT_FALSE(call->error);
            EXPECT_EQ(*call->value, *tc.data);
        } else {
            EXPECT_EQ(gatewayFailure(call), tc.failure);
        }
    }
    // The payload went out as given, an empty map when none is given.
    const Json got = received("test:op");
    ASSERT_EQ(got.size(), cases.size());
    EXPECT_EQ(got[0]["payload"], (Json{{"q", 1}}));
    server.control("/script", {{"event", "test:empty"}, {"data", nullptr}});
    runTask(GatewayPeer::ack(c, "test:empty"));
    EXPECT_EQ(received("test:empty")[0]["raw"], "[\"test:empty\",{}]");
}

TEST_F(GatewayTest, AMissingAcknowledgementTimesOutOnTheCallsOwnTimeOut) {
    auto& c = connected(background());
    server.control("/script", {{"event", "test:slow"}, {"noReply", true}, {"times", 2}});
    auto byDefault = startTask(GatewayPeer::ack(c, "test:slow"));
    auto shorter = startTask(GatewayPeer::ack(c, "test:slow", Json::object(), 5s));
    ASSERT_TRUE(spinUntil([&] { return received("test:slow").size() == 2; }));
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return shorter->done; }));
    EXPECT_EQ(gatewayFailure(shorter), "GatewayAckLost: Gateway timeout: test:slow");
    EXPECT_FALSE(byDefault->done);
    clock.advance(15s);
    ASSERT_TRUE(spinUntil([&] { return byDefault->done; }));
    EXPECT_EQ(gatewayFailure(byDefault), "GatewayAckLost: Gateway timeout: test:slow");
    EXPECT_EQ(log.matching("socket ack timeout: test:slow").size(), 2);
    EXPECT_TRUE(c.connected());
}

TEST_F(GatewayTest, LateAcknowledgementsGoToTheHookOrAreDropped) {
    auto& c = connected();
    std::vector<Json> hooked;
    const GatewayAckOptions<Json> withHook{.timeout = 1s,
                                           .onLateAck = [&](const Json& v) { hooked.push_back(v); }};
    struct Case {
        Json reply;
        bool hook;
        QString line;
    };
    const std::vector<Case> cases{
        {{{"ok", true}, {"data", {{"id", "m1"}}}}, false, "socket late ack dropped: test:late"},
        {{{"ok", true}, {"data", {{"id", "m2"}}}}, true, "socket late ack: test:late"},
        {{{"ok", false}, {"error", "Missing permission"}},
         true,
         "socket late ack unusable: test:late (Missing permission)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line.toStdString());
        log.clear();
        server.control("/script",
                       {{"event", "test:late"}, {"reply", tc.reply}, {"delayMs", 300}, {"times", 1}});
        auto call =
            tc.hook ? startTask(GatewayPeer::ackCall<Json>(c, "test:late", readAck, Json::object(), withHook))
                    : startTask(GatewayPeer::ack(c, "test:late", Json::object(), 1s));
        clock.advance(1s);
        ASSERT_TRUE(spinUntil([&] { return call->done; }));
        EXPECT_EQ(gatewayFailure(call), "GatewayAckLost: Gateway timeout: test:late");
        ASSERT_TRUE(waitLog(tc.line));
    }
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0], (Json{{"id", "m2"}}));

    // A parser that fails on the late value is unusable by its type; a hook that throws is logged.
    log.clear();
    server.control("/script", {{"event", "test:late"}, {"data", 5}, {"delayMs", 300}, {"times", 2}});
    auto picky = startTask(GatewayPeer::ackCall<Json>(
        c, "test:late", [](const Json&) -> Json { throw std::out_of_range("no field"); }, Json::object(),
        withHook));
    auto throwing = startTask(GatewayPeer::ackCall<Json>(
        c, "test:late", readAck, Json::object(),
        {.timeout = 1s, .onLateAck = [](const Json&) { throw std::runtime_error("hook broke"); }}));
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return picky->done && throwing->done; }));
    ASSERT_TRUE(waitLog("socket late ack unusable: test:late (std::out_of_range)"));
    ASSERT_TRUE(waitLog("socket onLateAck hook threw: test:late"));
    EXPECT_EQ(log.find("socket onLateAck hook threw: test:late")->level, talemo::logging::Level::severe);
    EXPECT_EQ(log.find("socket onLateAck hook threw: test:late")->error, "hook broke");
}

TEST_F(GatewayTest, CallsWithoutAConnectionFailOrWaitForIt) {
    auto& idle = make();
    auto noSocket = startTask(GatewayPeer::ack(idle, "test:op"));
    ASSERT_TRUE(spinUntil([&] { return noSocket->done; }));
    EXPECT_EQ(gatewayFailure(noSocket), "GatewayNotConnected: Socket not initialized");

    // The handshake hangs: the socket exists but does not connect.
    server.control("/handshake-delay", {{"delayMs", 600000}});
    auto& c = make();
    c.connect(tokens->token);
    auto fast =
        startTask(GatewayPeer::ackCall<Json>(c, "message:send", readAck, Json::object(), {.failFast = true}));
    ASSERT_TRUE(spinUntil([&] { return fast->done; }));
    EXPECT_EQ(gatewayFailure(fast), "GatewayNotConnected: Socket not connected: message:send");

    auto waiting = startTask(GatewayPeer::ack(c, "test:op"));
    // The dial times out and is retried meanwhile; the wait has its own 20 s.
    for (int i = 0; i < 4; ++i) advanceAfterOpen(c, 5s);
    ASSERT_TRUE(spinUntil([&] { return waiting->done; }));
    EXPECT_EQ(gatewayFailure(waiting), "GatewayNotConnected: Socket reconnect timeout");
    EXPECT_TRUE(received("message:send").empty());
    EXPECT_TRUE(received("test:op").empty());

    // A waiting call goes out once the socket connects, and only then starts its time-out.
    server.control("/handshake-delay", {{"delayMs", 0}});
    server.control("/script", {{"event", "test:op"}, {"data", "late but fine"}});
    auto later = startTask(GatewayPeer::ack(c, "test:op", Json::object(), 1s));
    advanceAfterOpen(c, 8s);  // past the hanging dial's deadline: the next dial goes through
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    ASSERT_TRUE(spinUntil([&] { return later->done; }));
    ASSERT_FALSE(later->error) << gatewayFailure(later).toStdString();
    EXPECT_EQ(*later->value, "late but fine");
}

TEST_F(GatewayTest, ADropFailsOnlyTheFailOnDisconnectCallsOfThatSocket) {
    auto& c = connected(background());
    server.control("/script", {{"event", "test:hang"}, {"noReply", true}, {"times", 2}});
    auto fragile = startTask(
        GatewayPeer::ackCall<Json>(c, "test:hang", readAck, Json::object(), {.failOnDisconnect = true}));
    auto patient = startTask(GatewayPeer::ack(c, "test:hang"));
    ASSERT_TRUE(spinUntil([&] { return received("test:hang").size() == 2; }));
    server.control("/drop", {{"mode", "server"}});
    ASSERT_TRUE(spinUntil([&] { return fragile->done; }));
    EXPECT_EQ(gatewayFailure(fragile), "GatewayAckLost: Socket disconnected: test:hang");
    EXPECT_TRUE(log.has("socket ack lost on disconnect: test:hang"));
    EXPECT_TRUE(log.has("socket disconnect: io server disconnect"));
    spinFor(50ms);
    EXPECT_FALSE(patient->done);
    clock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return patient->done; }));
    EXPECT_EQ(gatewayFailure(patient), "GatewayAckLost: Gateway timeout: test:hang");
}

TEST_F(GatewayTest, OversizedCallsFailLocallyAndTheConnectionSurvives) {
    auto& c = connected();
    const QString op = QStringLiteral("control:node:ru");  // 15 characters
    ASSERT_EQ(op.size(), 15);
    // {"v":"xxx…"} is 8 bytes of JSON around the text.
    const auto payloadOf = [](std::size_t jsonBytes) { return Json{{"v", std::string(jsonBytes - 8, 'x')}}; };
    ASSERT_EQ(payloadOf(65489).dump().size(), 65489u);
    server.control("/script", {{"event", op.toStdString()}, {"data", "ok"}, {"times", 10}});

    auto fits = startTask(GatewayPeer::ack(c, op, payloadOf(65489)));
    ASSERT_TRUE(spinUntil([&] { return fits->done; }));
    ASSERT_FALSE(fits->error) << gatewayFailure(fits).toStdString();

    auto tooBig = startTask(GatewayPeer::ack(c, op, payloadOf(65500)));
    ASSERT_TRUE(spinUntil([&] { return tooBig->done; }));
    EXPECT_EQ(gatewayFailure(tooBig), "GatewayException: control_payload_too_large");
    // Every acknowledged call is checked, not only the size-limited operations.
    auto plain = startTask(GatewayPeer::ack(c, "message:edit", payloadOf(70000)));
    ASSERT_TRUE(spinUntil([&] { return plain->done; }));
    EXPECT_EQ(gatewayFailure(plain), "GatewayException: control_payload_too_large");

    spinFor(100ms);
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(received(op).size(), 1u);
    EXPECT_TRUE(received("message:edit").empty());
    // Not even a wait happens for an oversized call.
    auto& idle = make();
    auto early = startTask(GatewayPeer::ack(idle, op, payloadOf(65500)));
    ASSERT_TRUE(spinUntil([&] { return early->done; }));
    EXPECT_EQ(gatewayFailure(early), "GatewayException: control_payload_too_large");
}

TEST_F(GatewayTest, HooksAndReadersFailOnlyWhatTheyTouch) {
    auto& c = connected();
    server.control("/script", {{"event", "test:op"}, {"data", {{"n", 3}}}, {"times", 3}});
    auto hooked =
        startTask(GatewayPeer::ackCall<Json>(c, "test:op", readAck, Json::object(),
                                             {.onEmitted = [] { throw std::runtime_error("hook broke"); }}));
    ASSERT_TRUE(spinUntil([&] { return hooked->done; }));
    ASSERT_FALSE(hooked->error);
    EXPECT_EQ((*hooked->value)["n"], 3);
    ASSERT_TRUE(log.find("socket onEmitted hook threw: test:op"));
    EXPECT_EQ(log.find("socket onEmitted hook threw: test:op")->level, talemo::logging::Level::severe);

    // A reader that throws fails its own call with its own error.
    auto misread = startTask(GatewayPeer::ackCall<int>(
        c, "test:op", [](const Json& v) -> int { return talemo::net::ops::asList(readAck(v)).size(); },
        Json::object()));
    ASSERT_TRUE(spinUntil([&] { return misread->done; }));
    ASSERT_TRUE(misread->error);
    EXPECT_THROW(std::rethrow_exception(misread->error), talemo::json::TypeFailure);
    auto read = startTask(GatewayPeer::ackCall<int>(
        c, "test:op",
        [](const Json& v) -> int { return talemo::net::ops::asMap(readAck(v))["n"].get<int>(); },
        Json::object()));
    ASSERT_TRUE(spinUntil([&] { return read->done; }));
    ASSERT_FALSE(read->error);
    EXPECT_EQ(*read->value, 3);

    EXPECT_THROW(talemo::net::ops::asMap(Json::array()), talemo::json::TypeFailure);
    EXPECT_THROW(talemo::net::ops::asList(Json::array({Json::object(), 1})), talemo::json::TypeFailure);
    EXPECT_NO_THROW(talemo::net::ops::asList(Json::array({Json::object()})));
}

TEST_F(GatewayTest, AnAcknowledgementNestedTooDeepIsRefusedAndTheSocketDialsAgain) {
    auto& c = connected();
    clock.advance(5s);  // the last dial is old: the next one goes at once
    // A card message whose card value nests `depth` arrays, in its acknowledgement envelope.
    const auto cardAck = [](int depth) {
        return R"({"ok":true,"data":{"id":"m1","conversationId":"c1","authorId":"u1","content":"","kind":3,)"
               R"("createdAt":"2026-01-01T00:00:00Z","card":{"id":"k1","controlId":"n1","values":{"f1":{"v":)" +
               nestedArrays(depth, "1") + "}}}}}";
    };
    // The frame's array, the envelope, the message, the card, its values and the value are six levels: at the
    // limit the message reads as usual.
    // The client is owned by the fixture; the areas see it through a pointer that owns nothing.
    const Areas areas(std::shared_ptr<talemo::net::GatewayPort>(std::shared_ptr<void>(), &c));
    server.control("/script", {{"event", "message:send"}, {"rawReply", cardAck(250)}, {"times", 1}});
    auto fits = startTask(areas.messages().sendMessage(QStringLiteral("c1"), QStringLiteral("hi"), {}));
    ASSERT_TRUE(spinUntil([&] { return fits->done; }));
    ASSERT_FALSE(fits->error) << gatewayFailure(fits).toStdString();
    ASSERT_TRUE(fits->value->card && fits->value->card->values);
    const auto* value = fits->value->card->values->find(u"f1");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->v.json().dump(), nestedArrays(250, "1"));

    server.control("/script", {{"event", "message:send"}, {"rawReply", cardAck(30000)}, {"times", 1}});
    auto deep = startTask(areas.messages().sendMessage(QStringLiteral("c1"), QStringLiteral("hi"), {}));
    ASSERT_TRUE(spinUntil([&] { return deep->done; }));
    EXPECT_EQ(gatewayFailure(deep), "GatewayAckLost: Socket disconnected: message:send");
    EXPECT_TRUE(log.has("socket.io packet refused: JSON nested deeper than 256 levels"));
    EXPECT_TRUE(log.has("socket disconnect: parse error"));
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
}

TEST_F(GatewayTest, BootstrapReadyAndRegisterPushSpeakTheirOperations) {
    auto& c = connected(background());
    const Json me{{"id", "u1"}, {"username", "ann"}, {"displayName", "Ann"}};
    server.control(
        "/script",
        {{"event", "bootstrap:ready"},
         {"data", {{"me", me}, {"servers", Json::array()}, {"privacy", Json::object()}, {"serverTs", 5}}},
         {"times", 1}});
    const auto snapshot = runTask(c.bootstrapReady());
    EXPECT_EQ(snapshot.serverTs, 5);
    EXPECT_EQ(snapshot.me.id, "u1");

    // Its time-out is 45 s.
    server.control("/script", {{"event", "bootstrap:ready"}, {"noReply", true}, {"times", 1}});
    auto slow = startTask(c.bootstrapReady());
    ASSERT_TRUE(spinUntil([&] { return received("bootstrap:ready").size() == 2; }));
    clock.advance(44s);
    spinFor(20ms);
    EXPECT_FALSE(slow->done);
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return slow->done; }));
    EXPECT_EQ(gatewayFailure(slow), "GatewayAckLost: Gateway timeout: bootstrap:ready");

    server.control("/script", {{"event", "bootstrap:ready"}, {"data", Json::array()}});
    EXPECT_THROW(runTask(c.bootstrapReady()), talemo::json::TypeFailure);

    server.control("/script", {{"event", "push:register"}, {"data", nullptr}, {"times", 2}});
    runTask(c.registerPush("fcm", "push-token", "linux"));
    runTask(c.registerPush("apns", "t2", "macos", QStringLiteral("sandbox"), QStringList{"u1", "u2"},
                           QStringLiteral("1.2")));
    const Json got = received("push:register");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["raw"],
              R"(["push:register",{"provider":"fcm","token":"push-token","platform":"linux"}])");
    EXPECT_EQ(
        got[1]["raw"],
        R"(["push:register",{"provider":"apns","token":"t2","platform":"macos","apnsEnv":"sandbox","appVersion":"1.2","accounts":["u1","u2"]}])");
}

TEST_F(GatewayTest, DisposeSettlesEveryPendingCallAndTimer) {
    auto& c = connected();
    server.control("/script", {{"event", "test:hang"}, {"noReply", true}, {"times", 10}});
    auto fragile = startTask(
        GatewayPeer::ackCall<Json>(c, "test:hang", readAck, Json::object(), {.failOnDisconnect = true}));
    auto patient = startTask(GatewayPeer::ack(c, "test:hang"));
    ASSERT_TRUE(spinUntil([&] { return received("test:hang").size() == 2; }));

    server.control("/handshake-delay", {{"delayMs", 600000}});
    auto& other = make();
    other.connect(tokens->token);
    auto waiting = startTask(GatewayPeer::ack(other, "test:op"));
    spinFor(20ms);
    EXPECT_EQ(GatewayPeer::pendingCalls(other), 1u);

    c.dispose();
    other.dispose();
    EXPECT_EQ(clock.activeTimers(), 0);
    ASSERT_TRUE(spinUntil([&] { return fragile->done && patient->done && waiting->done; }));
    EXPECT_EQ(gatewayFailure(fragile), "GatewayAckLost: Socket disconnected: test:hang");
    EXPECT_EQ(gatewayFailure(patient), "GatewayAckLost: Socket disconnected: test:hang");
    EXPECT_EQ(gatewayFailure(waiting), "GatewayNotConnected: Socket not initialized");
}

TEST_F(GatewayTest, AClientDestroyedWhileCallsWaitLeavesThemFailedAndNothingBehind) {
    server.control("/script", {{"event", "test:hang"}, {"noReply", true}, {"times", 10}});
    auto& c = connected(background());
    std::vector<std::shared_ptr<detail::TaskOutcome<Json>>> calls;
    for (int i = 0; i < 3; ++i) calls.push_back(startTask(GatewayPeer::ack(c, "test:hang")));
    c.nudge(QStringLiteral("focus"));  // a probe in flight too
    ASSERT_TRUE(spinUntil([&] { return received("test:hang").size() == 3; }));
    clients.clear();
    EXPECT_EQ(clock.activeTimers(), 0);
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(calls.begin(), calls.end(), [](const auto& o) { return o->done; }); }));
    for (const auto& o : calls)
        EXPECT_EQ(gatewayFailure(o), "GatewayAckLost: Socket disconnected: test:hang");
    clock.advance(60s);
    spinFor(50ms);
}

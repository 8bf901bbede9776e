// The in-process gateway under the areas, as controller tests use it: areas reached through the container's
// providers with the fake installed, scripted acknowledgements read into records, refusals, time-outs and
// delays on the manual clock, connection loss, pushed events to typed subscriptions, and what it received.
#include <gtest/gtest.h>

#include "areas.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/notification.gen.h"
#include "core/contracts/user.gen.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/reaction_results.gen.h"
#include "fake_gateway.h"
#include "gateway_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::contracts::MessagePayload;
using talemo::contracts::ReadStatePayload;
using talemo::contracts::UserPayload;
using namespace talemo::test;

namespace {

const Json kReadState{
    {"conversationId", "c1"}, {"lastReadId", "m2"}, {"unreadCount", 3}, {"mentionCount", 1}};
const Json kMessage{{"id", "m1"},
                    {"conversationId", "c1"},
                    {"authorId", "u1"},
                    {"content", "hi"},
                    {"createdAt", "2024-01-01T00:00:00Z"}};

class FakeGatewayTest : public ::testing::Test {
protected:
    LogCapture log;
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    // The areas come from the container's providers, over the fake, exactly as a feature gets them.
    Areas areas{fake};
};

TEST_F(FakeGatewayTest, AScriptedAcknowledgementIsReadIntoTheRecord) {
    fake->reply("read:get", kReadState);
    auto out = startTask(areas.reactions().getReadState("c1"));
    EXPECT_FALSE(out->done);  // the reply comes through the event loop, as from a socket
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    ASSERT_FALSE(out->error);
    EXPECT_EQ(*out->value, ReadStatePayload::fromJson(kReadState));
    EXPECT_EQ(fake->payloads("read:get"), (std::vector<Json>{Json{{"conversationId", "c1"}}}));
    EXPECT_EQ(fake->pending(), 0u);
}

TEST_F(FakeGatewayTest, RefusalsEnvelopesAndReaderFailuresFailTheirCall) {
    struct Case {
        Json reply;
        QString failure;  // a gateway error's text form; "<other error>" for a reader's failure
    };
    const std::vector<Case> cases{
        {{{"ok", false}, {"error", "Missing permission"}}, "GatewayException: Missing permission"},
        {{{"ok", false}, {"error", 42}}, "GatewayException: 42"},
        {{{"ok", "true"}, {"data", kReadState}}, "GatewayException: Gateway error"},
        {{{"ok", true}, {"data", Json::array()}}, "<other error>"},
        {{{"ok", true}, {"data", {{"conversationId", 5}}}}, "<other error>"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.reply.dump());
        fake->replyWith("read:get", tc.reply);
        auto out = startTask(areas.reactions().getReadState("c1"));
        ASSERT_TRUE(spinUntil([&] { return out->done; }));
        ASSERT_TRUE(out->error);
        EXPECT_EQ(gatewayFailure(out), tc.failure);
    }
    fake->refuse("read:get", "Not a member");
    EXPECT_THROW(runTask(areas.reactions().getReadState("c1")), talemo::net::GatewayException);
}

TEST_F(FakeGatewayTest, AnAnswerGivenFirstIsTakenBeforeTheStandingOneAndCanBeMadeFromThePayload) {
    fake->reply("read:get", kReadState, {.times = 0});
    // Made from each call's payload, for one call, ahead of the standing answer given before it.
    fake->replyBy("read:get",
                  [](const Json& payload) {
                      Json state = kReadState;
                      state["conversationId"] = payload.at("conversationId");
                      state["unreadCount"] = 0;
                      return state;
                  },
                  {.first = true});
    Json made = kReadState;
    made["conversationId"] = "c9";
    made["unreadCount"] = 0;
    EXPECT_EQ(runTask(areas.reactions().getReadState("c9")), ReadStatePayload::fromJson(made));
    // Used up: the standing answer again, for good.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runTask(areas.reactions().getReadState("c9")), ReadStatePayload::fromJson(kReadState));
    // A standing answer given first replaces it from now on (a change the test made).
    fake->reply("read:get", made, {.times = 0, .first = true});
    EXPECT_EQ(runTask(areas.reactions().getReadState("c1")), ReadStatePayload::fromJson(made));
}

TEST_F(FakeGatewayTest, SilenceAndDelaysRunOnTheManualClock) {
    // Silent: the call fails at its own time-out (20 s), not a millisecond before.
    fake->silence("read:get");
    auto silent = startTask(areas.reactions().getReadState("c1"));
    clock.advance(20s - 1ms);
    spinFor(20ms);
    EXPECT_FALSE(silent->done);
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return silent->done; }));
    EXPECT_EQ(gatewayFailure(silent), "GatewayAckLost: Gateway timeout: read:get");
    EXPECT_TRUE(log.has("socket ack timeout: read:get"));

    // Delayed: answered when the clock gets there; scripts answer in the order given.
    fake->reply("read:get", kReadState, {.delay = 3s}).refuse("read:get", "second");
    auto first = startTask(areas.reactions().getReadState("c1"));
    auto second = startTask(areas.reactions().getReadState("c1"));
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    EXPECT_EQ(gatewayFailure(second), "GatewayException: second");
    clock.advance(2s);
    spinFor(20ms);
    EXPECT_FALSE(first->done);
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    EXPECT_FALSE(first->error);

    // A script for every call of its event.
    fake->reply("read:get", kReadState, {.times = 0});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runTask(areas.reactions().getReadState("c1")).unreadCount, 3);
}

TEST_F(FakeGatewayTest, ALateAcknowledgementReachesTheSendersHook) {
    std::vector<MessagePayload> late;
    int emitted = 0;
    fake->reply("message:send", kMessage, {.delay = 12s});
    auto send = startTask(
        areas.messages().sendMessage("c1", "hi",
                                     {.clientId = "k1",
                                      .onEmitted = [&] { ++emitted; },
                                      .onLateAck = [&](const MessagePayload& m) { late.push_back(m); }}));
    EXPECT_EQ(emitted, 1);
    clock.advance(10s);  // the send's own time-out
    ASSERT_TRUE(spinUntil([&] { return send->done; }));
    EXPECT_EQ(gatewayFailure(send), "GatewayAckLost: Gateway timeout: message:send");
    clock.advance(2s);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].id, "m1");
    EXPECT_TRUE(log.has("socket late ack: message:send"));
}

TEST_F(FakeGatewayTest, ALostConnectionFailsWhatMustNotWaitAndHoldsTheRest) {
    fake->silence("message:send");
    auto inFlight = startTask(areas.messages().sendMessage("c1", "a", {.clientId = "k1"}));
    fake->setConnected(false);
    ASSERT_TRUE(spinUntil([&] { return inFlight->done; }));
    EXPECT_EQ(gatewayFailure(inFlight), "GatewayAckLost: Socket disconnected: message:send");

    // While down: a send fails at once; other calls wait for the connection and go out once it is back.
    auto offline = startTask(areas.messages().sendMessage("c1", "b", {.clientId = "k2"}));
    ASSERT_TRUE(spinUntil([&] { return offline->done; }));
    EXPECT_EQ(gatewayFailure(offline), "GatewayNotConnected: Socket not connected: message:send");
    fake->reply("read:get", kReadState);
    auto waiting = startTask(areas.reactions().getReadState("c1"));
    auto unanswered = startTask(areas.reactions().listReadStates());
    EXPECT_TRUE(fake->payloads("read:get").empty());
    clock.advance(19s);
    fake->setConnected(true);
    ASSERT_TRUE(spinUntil([&] { return waiting->done; }));
    EXPECT_FALSE(waiting->error);
    EXPECT_EQ(fake->payloads("read:get").size(), 1u);
    // A call that went out on the reconnection has its own 20 s from then.
    clock.advance(19s);
    spinFor(20ms);
    EXPECT_FALSE(unanswered->done);
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return unanswered->done; }));
    EXPECT_EQ(gatewayFailure(unanswered), "GatewayAckLost: Gateway timeout: read:list");

    fake->setConnected(false);
    auto tooLong = startTask(areas.reactions().getReadState("c1"));
    clock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return tooLong->done; }));
    EXPECT_EQ(gatewayFailure(tooLong), "GatewayNotConnected: Socket reconnect timeout");
}

TEST_F(FakeGatewayTest, CallsAndEmitsAreKeptInTheOrderTheyCame) {
    fake->reply("reactions:unread", {{"count", 1}});
    areas.reactions().startTyping("c1");
    auto unread = startTask(areas.reactions().unreadReactions("c1"));
    areas.reactions().stopTyping("c1");
    ASSERT_TRUE(spinUntil([&] { return unread->done; }));
    const auto& got = fake->received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].event, "typing:start");
    EXPECT_FALSE(got[0].acked);
    EXPECT_EQ(got[1].raw(), R"(["reactions:unread",{"conversationId":"c1"}])");
    EXPECT_TRUE(got[1].acked);
    EXPECT_EQ(got[2].event, "typing:stop");
}

TEST_F(FakeGatewayTest, PushedEventsReachTypedSubscribersAndAnUnreadableOneIsLogged) {
    std::vector<QString> typed, raw, other;
    auto first = fake->on<UserPayload>("user:updated", [&](const UserPayload& u) { typed.push_back(u.id); });
    const auto removeRaw =
        fake->on("user:updated", [&](const Json& p) { raw.push_back(QString::fromStdString(p.dump())); });
    auto second =
        fake->on<UserPayload>("user:updated", [&](const UserPayload& u) { other.push_back(u.username); });

    fake->push("user:updated", {{"id", "u1"}, {"username", "ann"}, {"displayName", "Ann"}});
    fake->push("user:updated", {{"id", "u2"}});  // no username: not a user record
    EXPECT_EQ(typed, std::vector<QString>{"u1"});
    EXPECT_EQ(other, std::vector<QString>{"ann"});
    EXPECT_EQ(raw.size(), 2u);  // the raw subscriber still got both
    const auto unreadable = log.matching("socket event unreadable: user:updated");
    EXPECT_EQ(unreadable.size(), 2);  // once per typed subscriber
    EXPECT_EQ(log.find("socket event unreadable: user:updated")->level, talemo::logging::Level::severe);

    // A subscription ends with its object; the raw form ends by its function.
    first = {};
    removeRaw();
    fake->push("user:updated", {{"id", "u3"}, {"username", "cy"}, {"displayName", "Cy"}});
    EXPECT_EQ(typed.size(), 1u);
    EXPECT_EQ(raw.size(), 2u);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_EQ(fake->subscribers("user:updated"), 1u);

    // One that outlives its port ends without harm.
    auto orphan = [&] {
        auto port = std::make_shared<FakeGateway>(clock);
        return port->on<UserPayload>("user:updated", [](const UserPayload&) {});
    }();
    EXPECT_TRUE(orphan.active());
    orphan.end();
    EXPECT_FALSE(orphan.active());
}

TEST_F(FakeGatewayTest, AHandlerThatThrowsIsLoggedAndTheOthersStillRun) {
    std::vector<int> ran;
    auto a = fake->on<UserPayload>("user:updated", [&](const UserPayload&) { ran.push_back(1); });
    auto b = fake->on<UserPayload>("user:updated", [&](const UserPayload&) {
        ran.push_back(2);
        throw std::runtime_error("handler broke");
    });
    auto c = fake->on<UserPayload>("user:updated", [&](const UserPayload&) { ran.push_back(3); });
    fake->push("user:updated", {{"id", "u1"}, {"username", "ann"}, {"displayName", "Ann"}});
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(log.find("socket event handler threw: user:updated"));
    EXPECT_EQ(log.find("socket event handler threw: user:updated")->error, "handler broke");
}

TEST_F(FakeGatewayTest, AnOversizedCallFailsAloneAndIsNotSent) {
    auto out = startTask(areas.machines().removeMachine("a1", QString(70000, QChar('x'))));
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_EQ(gatewayFailure(out), "GatewayException: control_payload_too_large");
    EXPECT_TRUE(fake->received().empty());
}

}  // namespace

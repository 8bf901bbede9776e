#include "features/calls/rooms/call_rooms_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;
using test::FakeGateway;

// A connection state the test sets by hand.
class HandConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

Json user(const char* id) {
    return Json{{"id", id}, {"username", id}, {"displayName", id}};
}

Json room(const char* id, const char* host = "boris", const char* channel = "ch-1") {
    return Json{{"id", id},
                {"channelId", channel},
                {"serverId", "200"},
                {"code", "AbCd2345"},
                {"name", std::string("Room ") + id},
                {"hostId", host},
                {"createdAt", "2026-01-01T00:00:00Z"},
                {"closesAt", "2026-01-01T01:00:00Z"}};
}

// `at`: the server's time of the knock, which the client does not go by.
Json knock(const char* roomId, const char* who, const char* at = "2026-01-01T00:00:00Z") {
    return Json{{"roomId", roomId}, {"user", user(who)}, {"via", "link"}, {"at", at}};
}

class CallRoomsControllerTest : public ::testing::Test {
protected:
    CallRoomsControllerTest() {
        fake->setFeatures({QStringLiteral("callRooms")});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<HandConnection>(); }),
        });
        signIn("me");
        fake->reply(QStringLiteral("call-room:mine"),
                    Json{{"rooms", Json::array()}, {"knocks", Json::array()}}, {.times = 0});
        unlisten = controller().listenNotices([this](const CallRoomNotice& n) { notices.push_back(n); });
    }
    ~CallRoomsControllerTest() override {
        unlisten();
        container->dispose();
    }

    void signIn(const char* id) {
        accounts::AuthState s;
        if (id) s.user = accounts::AuthUser{QString::fromLatin1(id)};
        container->read(accounts::authControllerProvider.notifier()).setState(s);
    }
    void setReady(bool ready, bool feature = true) {
        net::GatewayConnectionState s;
        s.connected = ready;
        if (feature) s.features = {QStringLiteral("callRooms")};
        container->read(net::gatewayConnectionProvider.notifier()).setState(s);
    }
    CallRoomsController& controller() { return container->read(callRoomsControllerProvider.notifier()); }
    CallRoomsState rooms() { return container->read(callRoomsControllerProvider); }
    void push(const char* event, const Json& payload) { fake->push(QString::fromLatin1(event), payload); }
    std::size_t calls(const char* event) const { return fake->payloads(QString::fromLatin1(event)).size(); }
    void settle() { test::spinFor(5ms); }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<CallRoomNotice> notices;
    std::function<void()> unlisten;
};

TEST_F(CallRoomsControllerTest, RefreshesOnEveryReadyConnectionAndNeverWithoutTheFeature) {
    controller();
    setReady(true, false);
    settle();
    EXPECT_EQ(calls("call-room:mine"), 0u);
    fake->setFeatures({});
    test::runTask(controller().refresh());
    EXPECT_EQ(calls("call-room:mine"), 0u);
    EXPECT_FALSE(rooms().loaded);

    fake->setFeatures({QStringLiteral("callRooms")});
    setReady(true);
    settle();
    setReady(false);
    setReady(true);
    settle();
    EXPECT_EQ(calls("call-room:mine"), 2u);
    EXPECT_TRUE(rooms().loaded);
}

TEST_F(CallRoomsControllerTest, MineReplacesRoomsAndKnocksAndSkipsWhatIsNoMap) {
    fake->reply(
        QStringLiteral("call-room:mine"),
        Json{{"rooms", Json::array({room("r1", "me"), 7})}, {"knocks", Json::array({knock("r1", "vera")})}},
        {.first = true});
    test::runTask(controller().refresh());
    ASSERT_EQ(rooms().rooms.size(), 1u);
    EXPECT_EQ(rooms().knocksOf(QStringLiteral("r1")).size(), 1u);
    EXPECT_TRUE(rooms().loaded);
}

TEST_F(CallRoomsControllerTest, AFailedMineKeepsTheStateAndLogs) {
    fake->refuse(QStringLiteral("call-room:mine"), QStringLiteral("boom"), {.first = true});
    test::runTask(controller().refresh());
    EXPECT_FALSE(rooms().loaded);
    EXPECT_TRUE(log.contains(QStringLiteral("callRooms.mine.failed: ")));
}

// The knock lives 300 s from its arrival here, whatever the server's and the machine's clocks say.
TEST_F(CallRoomsControllerTest, KnocksLiveFiveMinutesFromArrivalWhateverTheClocksSay) {
    struct Case {
        const char* name;
        std::int64_t wallShift;  // the machine's wall clock against the server's
    };
    for (const Case c :
         {Case{"in step", 0}, Case{"10 min ahead", 600'000}, Case{"10 min behind", -600'000}}) {
        SCOPED_TRACE(c.name);
        clock.setWallMs(1'767'225'600'000 + c.wallShift);
        controller();
        push("call-room:knock", knock("r1", "vera", "2026-01-01T00:00:00Z"));
        ASSERT_EQ(rooms().knocks.size(), 1u) << "a knock shows whatever the wall clock says";
        clock.advance(90s);
        EXPECT_EQ(rooms().waited(rooms().knocks.front(), clock.monotonicNow()), 90s);
        clock.advance(209s);
        EXPECT_EQ(rooms().knocks.size(), 1u);
        clock.advance(1050ms);
        EXPECT_TRUE(rooms().knocks.empty());
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

TEST_F(CallRoomsControllerTest, ARepeatedKnockReplacesTheFirstAndIsToldOnce) {
    controller();
    push("call-room:knock", knock("r1", "vera"));
    push("call-room:knock", knock("r1", "anna"));
    clock.advance(100s);
    push("call-room:knock", knock("r1", "vera"));
    ASSERT_EQ(rooms().knocks.size(), 2u);
    EXPECT_EQ(rooms().knocks.back().user.id, QStringLiteral("vera"));
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const auto& n) { return std::holds_alternative<CallRoomKnockNotice>(n); }),
              2);
    // Vera's life starts again with her second knock; Anna's ends first.
    clock.advance(201s);
    ASSERT_EQ(rooms().knocks.size(), 1u);
    EXPECT_EQ(rooms().knocks.front().user.id, QStringLiteral("vera"));
    push("call-room:knock-gone", Json{{"roomId", "r1"}, {"userId", "vera"}});
    EXPECT_TRUE(rooms().knocks.empty());
}

TEST_F(CallRoomsControllerTest, BecomingHostOfAKnownRoomIsToldOnce) {
    controller();
    push("call-room:updated", room("r1", "boris"));
    push("call-room:updated", room("r1", "me"));
    push("call-room:updated", room("r1", "me"));
    push("call-room:updated", room("r2", "me"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(std::get<CallRoomHostNotice>(notices[0]).name, QStringLiteral("Room r1"));
    EXPECT_EQ(rooms().rooms.back().id, QStringLiteral("r2"));
}

TEST_F(CallRoomsControllerTest, TheHostWhoClosesIsNotToldOthersAre) {
    fake->reply(QStringLiteral("call-room:close"), nullptr);
    controller();
    push("call-room:updated", room("r1", "me"));
    test::runTask(controller().close(QStringLiteral("r1")));
    push("call-room:closed", Json{{"roomId", "r1"}, {"name", "Room r1"}});
    push("call-room:updated", room("r2"));
    push("call-room:closed", Json{{"roomId", "r2"}, {"reason", "empty"}});
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(std::get<CallRoomClosedNotice>(notices[0]), (CallRoomClosedNotice{"Room r1", "host", true}));
    EXPECT_EQ(std::get<CallRoomClosedNotice>(notices[1]), (CallRoomClosedNotice{"", "empty", false}));
    EXPECT_TRUE(rooms().rooms.empty());
}

TEST_F(CallRoomsControllerTest, ARefusedCloseLeavesTheRoomToBeToldOfLater) {
    fake->refuse(QStringLiteral("call-room:close"), QStringLiteral("call_room_not_host"));
    controller();
    EXPECT_THROW(test::runTask(controller().close(QStringLiteral("r1"))), std::exception);
    push("call-room:closed", Json{{"roomId", "r1"}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(std::get<CallRoomClosedNotice>(notices[0]).byMe);
}

TEST_F(CallRoomsControllerTest, ACodeRequestBindsToTheWaitingAnswersRoomAndIsAdmitted) {
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
    controller();
    EXPECT_FALSE(test::runTask(controller().joinByCode(QStringLiteral("AbCd2345"))).has_value());
    ASSERT_TRUE(rooms().request);
    EXPECT_EQ(rooms().request->roomId, QStringLiteral("r9"));
    EXPECT_TRUE(rooms().request->viaLink);
    // Another room's admission does not take this request, nor go in by itself.
    push("call-room:answered", Json{{"roomId", "r5"}, {"admitted", true}, {"room", room("r5")}});
    ASSERT_TRUE(rooms().request);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CallRoomLetInNotice>(notices[0]));
    push("call-room:answered", Json{{"roomId", "r9"}, {"admitted", true}, {"room", room("r9")}});
    EXPECT_FALSE(rooms().request);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(std::get<CallRoomAdmittedNotice>(notices[1]).room.id, QStringLiteral("r9"));
}

// A text that is no 8-character code is refused as a dead link without asking the server or waiting.
TEST_F(CallRoomsControllerTest, ABadCodeIsADeadLinkWithoutARequest) {
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}}, {.times = 0});
    controller();
    for (const char* code : {"standup-room", "~a1b2c3d4", "AbCd234", "AbCd23456", "AbCd-345", ""}) {
        try {
            test::runTask(controller().joinByCode(QString::fromLatin1(code)));
            ADD_FAILURE() << code << " was not refused";
        } catch (const net::GatewayException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("call_room_link_dead")) << code;
        }
    }
    EXPECT_EQ(calls("call-room:join"), 0u);
    EXPECT_FALSE(rooms().request);
}

// A request known only by its code takes no answer's room but one that carries its code: a refusal that
// names no room and another room's admission leave it waiting; the admission of its own room lets it in.
TEST_F(CallRoomsControllerTest, ACodeOnlyRequestTakesOnlyTheRoomOfItsCode) {
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}});
    controller();
    test::runTask(controller().joinByCode(QStringLiteral("AbCd2345"), QStringLiteral("Stand-up")));
    EXPECT_EQ(rooms().request->roomId, QStringLiteral("code:AbCd2345"));
    push("call-room:answered",
         Json{{"roomId", "r9"}, {"admitted", false}, {"retryAt", "2026-01-01T00:10:00Z"}});
    ASSERT_TRUE(rooms().request);
    EXPECT_EQ(rooms().request->roomId, QStringLiteral("code:AbCd2345"));
    EXPECT_EQ(rooms().request->status, CallRoomRequestStatus::waiting);

    Json other = room("r5");
    other["code"] = "Other789";
    push("call-room:answered", Json{{"roomId", "r5"}, {"admitted", true}, {"room", other}});
    ASSERT_TRUE(rooms().request);
    EXPECT_EQ(rooms().request->roomId, QStringLiteral("code:AbCd2345"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CallRoomLetInNotice>(notices[0])) << "told, not joined";

    push("call-room:answered", Json{{"roomId", "r9"}, {"admitted", true}, {"room", room("r9")}});
    EXPECT_FALSE(rooms().request);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(std::get<CallRoomAdmittedNotice>(notices[1]).room.id, QStringLiteral("r9"));
}

TEST_F(CallRoomsControllerTest, RefusalsAndTheWaitingTime) {
    struct Case {
        const char* name;
        Json answer;  // null: nothing but the time
        CallRoomRequestStatus status;
        bool retry;
    };
    const Case cases[] = {
        {"declined, unreadable retry", Json{{"admitted", false}, {"retryAt", "soon"}},
         CallRoomRequestStatus::declined, false},
        {"closed", Json{{"admitted", false}, {"reason", "closed"}}, CallRoomRequestStatus::closed, false},
        {"no answer in 300 s", nullptr, CallRoomRequestStatus::expired, false},
    };
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}}, {.times = 0});
    controller();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::runTask(controller().joinByCode(QStringLiteral("AbCd2345")));
        if (c.answer.is_null()) {
            clock.advance(299s);
            EXPECT_EQ(rooms().request->status, CallRoomRequestStatus::waiting);
            clock.advance(1s);
        } else {
            Json answer = c.answer;
            answer["roomId"] = "r9";
            push("call-room:answered", answer);
        }
        ASSERT_TRUE(rooms().request);
        EXPECT_EQ(rooms().request->status, c.status);
        EXPECT_EQ(rooms().request->retryAt.has_value(), c.retry);
    }
    // An expired request still takes a late admission.
    push("call-room:answered", Json{{"roomId", "r9"}, {"admitted", true}, {"room", room("r9")}});
    EXPECT_FALSE(rooms().request);
}

TEST_F(CallRoomsControllerTest, ARoomClosedWhileWaitingLeavesTheRequestClosed) {
    fake->reply(QStringLiteral("call-room:knock"), Json{{"waiting", true}});
    controller();
    contracts::ChannelPayload channel;
    channel.id = QStringLiteral("ch-1");
    channel.name = QStringLiteral("Stand-up");
    channel.callRoomId = QStringLiteral("r1");
    test::runTask(controller().knock(channel));
    ASSERT_TRUE(rooms().request);
    EXPECT_EQ(rooms().request->channelId, QStringLiteral("ch-1"));
    EXPECT_FALSE(rooms().request->viaLink);
    push("call-room:closed", Json{{"roomId", "r1"}});
    ASSERT_TRUE(rooms().request);
    EXPECT_EQ(rooms().request->status, CallRoomRequestStatus::closed);
}

TEST_F(CallRoomsControllerTest, CancellingSendsOnlyForARealRoomAndALaterAdmissionIsWithdrawnAgain) {
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}}, {.times = 1});
    fake->refuse(QStringLiteral("call-room:knock-cancel"), QStringLiteral("call_room_not_found"),
                 {.times = 0});
    controller();
    test::runTask(controller().joinByCode(QStringLiteral("AbCd2345")));
    test::runTask(controller().cancelRequest());
    EXPECT_EQ(calls("call-room:knock-cancel"), 0u);

    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
    test::runTask(controller().joinByCode(QStringLiteral("AbCd2345")));
    test::runTask(controller().cancelRequest());
    EXPECT_FALSE(rooms().request);
    EXPECT_EQ(calls("call-room:knock-cancel"), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("callRooms.knockCancel.failed: ")));
    // The host lets the user in just after: nobody waits for it.
    push("call-room:answered", Json{{"roomId", "r9"}, {"admitted", true}, {"room", room("r9")}});
    settle();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(rooms().rooms.empty());
    EXPECT_EQ(calls("call-room:knock-cancel"), 2u);
}

// A link from outside closes the microphone of its own join only: when that join fails, or its request is
// refused or taken back, or when it runs out and the user joins from the room's card in a chat, that later
// join of the same room opens it as usual.
TEST_F(CallRoomsControllerTest, TheClosedMicrophoneOfALinkFromOutsideEndsWithItsJoin) {
    const QString code = QStringLiteral("AbCd2345");
    controller();
    fake->refuse(QStringLiteral("call-room:join"), QStringLiteral("call_room_failed"));
    controller().closeMicOnJoin(code);
    EXPECT_THROW(test::runTask(controller().joinByCode(code)), net::GatewayException);
    EXPECT_FALSE(controller().closesMicOnJoin(code)) << "a failed join";

    controller().closeMicOnJoin(QStringLiteral("standup-room"));
    EXPECT_THROW(test::runTask(controller().joinByCode(QStringLiteral("standup-room"))),
                 net::GatewayException);
    EXPECT_FALSE(controller().closesMicOnJoin(QStringLiteral("standup-room"))) << "a dead link";

    struct Case {
        const char* name;
        Json answer;  // null: taken back; "time": no answer in 300 s, then the card's join
    };
    const Case cases[] = {
        {"refused", Json{{"roomId", "r9"}, {"admitted", false}, {"reason", "declined"}}},
        {"closed", Json{{"roomId", "r9"}, {"admitted", false}, {"reason", "closed"}}},
        {"taken back", nullptr},
        {"ran out", "time"},
    };
    fake->reply(QStringLiteral("call-room:knock-cancel"), Json::object(), {.times = 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
        controller().closeMicOnJoin(code);
        test::runTask(controller().joinByCode(code));
        ASSERT_TRUE(rooms().request);
        EXPECT_TRUE(controller().closesMicOnJoin(code)) << "kept while the request waits";
        if (c.answer.is_null()) {
            test::runTask(controller().cancelRequest());
        } else if (c.answer.is_string()) {
            clock.advance(300s);
            ASSERT_EQ(rooms().request->status, CallRoomRequestStatus::expired);
            ASSERT_TRUE(controller().closesMicOnJoin(code));
            fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
            test::runTask(controller().joinByCode(code, QStringLiteral("Stand-up"), true));
            ASSERT_TRUE(rooms().request);
            EXPECT_EQ(rooms().request->status, CallRoomRequestStatus::waiting);
        } else {
            push("call-room:answered", c.answer);
        }
        EXPECT_FALSE(controller().closesMicOnJoin(code));
    }
}

// A request of a link from outside that ran out is still that link's join when the host lets the user in
// later: the admission opens the room with the microphone closed. Asking another room afterwards ends it.
TEST_F(CallRoomsControllerTest, ALateAdmissionOfARequestThatRanOutKeepsTheLinksClosedMicrophone) {
    const QString code = QStringLiteral("AbCd2345");
    controller();
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
    controller().closeMicOnJoin(code);
    test::runTask(controller().joinByCode(code));
    clock.advance(300s);
    ASSERT_TRUE(rooms().request);
    ASSERT_EQ(rooms().request->status, CallRoomRequestStatus::expired);
    EXPECT_TRUE(controller().closesMicOnJoin(code)) << "a request that ran out may still be let in";
    push("call-room:answered", Json{{"roomId", "r9"}, {"admitted", true}, {"room", room("r9")}});
    settle();
    EXPECT_FALSE(rooms().request);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CallRoomAdmittedNotice>(notices.front()));
    EXPECT_TRUE(controller().closesMicOnJoin(code)) << "the admission joins with the microphone closed";

    // The same again, but the user asks another room instead of waiting for the late answer.
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
    test::runTask(controller().joinByCode(code));
    clock.advance(300s);
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r7"}});
    test::runTask(controller().joinByCode(QStringLiteral("Other234")));
    EXPECT_FALSE(controller().closesMicOnJoin(code)) << "replaced by the user's own request";
}

TEST_F(CallRoomsControllerTest, RemovalDropsTheRoomAndItsKnocks) {
    controller();
    push("call-room:updated", room("r1", "me"));
    push("call-room:knock", knock("r1", "vera"));
    push("call-room:removed", Json{{"roomId", "r1"}, {"name", "Room r1"}});
    EXPECT_TRUE(rooms().rooms.empty());
    EXPECT_TRUE(rooms().knocks.empty());
    EXPECT_EQ(std::get<CallRoomRemovedNotice>(notices.back()).name, QStringLiteral("Room r1"));
}

TEST_F(CallRoomsControllerTest, PayloadsWithoutTheirKeysAreIgnored) {
    controller();
    push("call-room:updated", room("r1", "me"));
    for (const Json& bad : {Json(3), Json{{"roomId", 5}}, Json::object()}) {
        push("call-room:closed", bad);
        push("call-room:removed", bad);
        push("call-room:knock-gone", bad);
        push("call-room:answered", bad);
        push("call-room:knock", bad);
    }
    EXPECT_EQ(rooms().rooms.size(), 1u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(CallRoomsControllerTest, SigningOutEmptiesEverythingAndSubscribesNothing) {
    controller();
    push("call-room:updated", room("r1", "me"));
    EXPECT_EQ(fake->subscribers(QStringLiteral("call-room:knock")), 1u);
    signIn(nullptr);
    EXPECT_TRUE(rooms().rooms.empty());
    EXPECT_EQ(fake->subscribers(QStringLiteral("call-room:knock")), 0u);
    push("call-room:knock", knock("r1", "vera"));
    EXPECT_TRUE(rooms().knocks.empty());
    signIn("me");
    rooms();
    EXPECT_EQ(fake->subscribers(QStringLiteral("call-room:knock")), 1u);
    push("call-room:knock", knock("r1", "vera"));
    EXPECT_EQ(rooms().knocks.size(), 1u);
}

TEST_F(CallRoomsControllerTest, ChannelRoomIsPublishedOnlyWhenItChanges) {
    controller();
    int changes = 0;
    auto sub = container->listen(callRoomOfChannelProvider(QStringLiteral("ch-1")),
                                 [&](const auto*, const auto&) { ++changes; });
    push("call-room:updated", room("r1", "me", "ch-1"));
    settle();
    push("call-room:updated", room("r2", "me", "ch-2"));
    settle();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(container->read(callRoomOfChannelProvider(QStringLiteral("ch-1"))));
}

}  // namespace
}  // namespace talemo::calls

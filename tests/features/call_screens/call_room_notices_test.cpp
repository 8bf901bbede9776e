// What the user is told of call rooms: the toasts of the room notices, the room one was let into without
// asking, and the question when one's own room is still open.
#include <gtest/gtest.h>

#include "call_view_fixture.h"
#include "core/json/instant.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/guest_session.h"
#include "features/calls/rooms/screens/call_room_actions.h"
#include "features/calls/rooms/screens/call_room_ask_card.h"
#include "features/calls/rooms/screens/call_room_rail_cell.h"
#include "features/view/view_controller.h"
#include "press_where_drawn.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

class CallRoomNoticesTest : public CallViewTest {
protected:
    void SetUp() override {
        CallViewTest::SetUp();
        toaster = calls::makeCallRoomNoticeToaster(graph, window.get());
        settle();
    }
    calls::CallRoomsController& rooms() { return graph.read(calls::callRoomsControllerProvider.notifier()); }
    std::shared_ptr<const ui::StatusToast> toast() { return graph.read(ui::statusToastsProvider).toast; }
    void clearToast() {
        if (auto t = toast()) graph.read(ui::statusToastsProvider.notifier()).dismiss(t->id);
        settle();
    }
    QString said() {
        const auto t = toast();
        return t ? t->message : QString();
    }
    Json roomJson(const char* id, const char* host, const char* name) {
        auto r = standupRoom(QString::fromLatin1(host));
        r.id = QString::fromLatin1(id);
        r.name = QString::fromLatin1(name);
        r.channelId = QStringLiteral("ch-") + r.id;
        return r.toJson();
    }

    QWidget* toaster = nullptr;
};

TEST_F(CallRoomNoticesTest, EachNoticeHasItsToastAndTheHostWhoClosesHearsNothing) {
    rooms();
    gateway->reply(QStringLiteral("call-room:close"), nullptr);
    gateway->push(QStringLiteral("call-room:updated"), roomJson("r1", "me", "Planning"));
    runTask(rooms().close(QStringLiteral("r1")));
    gateway->push(QStringLiteral("call-room:closed"), {{"roomId", "r1"}, {"name", "Planning"}});
    settle();
    EXPECT_EQ(said(), QString()) << "the host closed it";

    struct Case {
        const char* event;
        Json payload;
        QString text;  // empty: no toast
    };
    const Case cases[] = {
        {"call-room:closed",
         {{"roomId", "r2"}, {"name", "Stand-up"}},
         translator.t("callRoom.toast.closed", {{"call", "Stand-up"}})},
        {"call-room:closed", {{"roomId", "r3"}, {"name", "Stand-up"}, {"reason", "replaced"}}, QString()},
        {"call-room:closed",
         {{"roomId", "r4"}, {"name", "Stand-up"}, {"reason", "empty"}},
         translator.t("callRoom.toast.empty", {{"call", "Stand-up"}})},
        {"call-room:closed",
         {{"roomId", "r5"}, {"name", "Stand-up"}, {"reason", "day"}},
         translator.t("callRoom.toast.day", {{"call", "Stand-up"}})},
        {"call-room:removed",
         {{"roomId", "r6"}, {"name", "Retro"}},
         translator.t("callRoom.toast.removed", {{"call", "Retro"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event + c.payload.dump());
        clearToast();
        gateway->push(QString::fromLatin1(c.event), c.payload);
        settle();
        EXPECT_EQ(said(), c.text);
    }
    clearToast();
    gateway->push(QStringLiteral("call-room:updated"), roomJson("r7", "u2", "Demo"));
    gateway->push(QStringLiteral("call-room:updated"), roomJson("r7", "me", "Demo"));
    settle();
    EXPECT_EQ(said(), translator.t("callRoom.toast.host", {{"call", "Demo"}}));
}

// Let in without a request of this client's: the room is told with Join, never entered by itself.
TEST_F(CallRoomNoticesTest, AnUnaskedAdmissionOffersJoinInsteadOfJoining) {
    rooms();
    gateway->push(QStringLiteral("call-room:answered"),
                  {{"roomId", "r9"}, {"admitted", true}, {"room", roomJson("r9", "u2", "Demo")}});
    settle();
    const auto t = toast();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->message, translator.t("callRoom.toast.letIn", {{"call", "Demo"}}));
    ASSERT_TRUE(t->action);
    EXPECT_EQ(t->action->label, translator.t("callRoom.card.join"));
    EXPECT_FALSE(graph.read(voice::voiceControllerProvider).active);
}

// The user's room is still open: the question names it, and going back opens it without a new one.
TEST_F(CallRoomNoticesTest, AStillOpenRoomIsAskedAboutAndGoingBackMakesNoNewRoom) {
    gateway->refuse(QStringLiteral("call-room:create"), QStringLiteral("call_room_exists"));
    Json mine = roomJson("r1", "me", "Planning");
    mine["creatorId"] = "me";
    gateway->reply(QStringLiteral("call-room:mine"),
                   {{"rooms", Json::array({mine})}, {"knocks", Json::array()}}, {.times = 0});
    gateway->setFeatures({QStringLiteral("callRooms")});
    state::spawn(calls::startCallRoom(window.get()), QStringLiteral("test start"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-exists-go")) != nullptr; }, 3s));
    EXPECT_TRUE(shown(QStringLiteral("call-room-exists-replace")));
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-exists-go"))));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-exists")));
    EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:create")).size(), 1u);
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// The card of a locked call room: the knock, a refusal with the time to ask again counting down, and the
// card closing by itself once the host lets the user in.
TEST_F(CallRoomNoticesTest, TheAskCardFollowsTheKnockAndClosesOnAdmission) {
    contracts::ChannelPayload channel;
    channel.id = QStringLiteral("ch-1");
    channel.name = QStringLiteral("Stand-up");
    channel.callRoomId = QStringLiteral("cr-1");
    rooms();
    auto* row = new QWidget(window.get());
    row->setGeometry(10, 10, 200, 30);
    row->show();
    // The pressed row is lower down the context: the card opens at its height, beside it.
    const QRect pressed(row->mapToGlobal(QPoint(200, 120)), QSize(1, 1));
    calls::showCallRoomAsk(row, channel, pressed);
    settle();
    const QString key = QStringLiteral("call-room-ask-card:ch-1");
    ASSERT_TRUE(shown(key));
    const QPoint cardAt = shown(key)->mapToGlobal(QPoint(0, 0));
    EXPECT_GE(cardAt.y(), pressed.top() - 12) << "not at the context's top";
    EXPECT_LE(cardAt.y(), pressed.top() + 12);
    EXPECT_GT(cardAt.x(), pressed.left());
    EXPECT_FALSE(shown(QStringLiteral("call-room-ask-ring")));
    gateway->reply(QStringLiteral("call-room:knock"), {{"waiting", true}, {"roomId", "cr-1"}});
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-ask"))));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-ask-withdraw")) != nullptr; }, 3s));
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("call-room-ask-state"))->text(),
              translator.t("callRoom.ask.waiting"));
    EXPECT_TRUE(shown(QStringLiteral("call-room-ask-ring"))) << "the ring beside the waiting line";

    const auto retry = json::Instant::fromMilliseconds(clock.wallNowMs() + 65'000).toIso8601();
    gateway->push(QStringLiteral("call-room:answered"),
                  {{"roomId", "cr-1"}, {"admitted", false}, {"retryAt", retry.toStdString()}});
    settle();
    auto* again = shown<ui::AppButton>(QStringLiteral("call-room-ask-again"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(shown(QStringLiteral("call-room-ask-ring")));
    EXPECT_EQ(again->label(), translator.t("callRoom.ask.again") + QStringLiteral(" · 1:05"));
    EXPECT_FALSE(again->isEnabled());
    clock.advance(1s);
    settle();
    EXPECT_EQ(shown<ui::AppButton>(QStringLiteral("call-room-ask-again"))->label(),
              translator.t("callRoom.ask.again") + QStringLiteral(" · 1:04"));
    clock.advance(65s);
    settle();
    EXPECT_EQ(shown<ui::AppButton>(QStringLiteral("call-room-ask-again"))->label(),
              translator.t("callRoom.ask.again"));

    gateway->push(QStringLiteral("call-room:answered"),
                  {{"roomId", "cr-1"}, {"admitted", true}, {"room", roomJson("cr-1", "u2", "Stand-up")}});
    settle();
    EXPECT_TRUE(spinUntil([&] { return !shown(key); }, 3s));
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

// The rail's tile of the user's own room: nothing (no gap) without one; with one, a press opens its channel.
TEST_F(CallRoomNoticesTest, TheRailCellShowsOnlyTheUsersOwnRoomAndOpensItsChannel) {
    auto* cell = calls::makeCallRoomRailCell(graph, window.get());
    settle();
    EXPECT_FALSE(cell->isVisibleTo(window.get())) << "no room of the user's own";
    gateway->push(QStringLiteral("call-room:updated"), roomJson("r1", "u2", "Someone else's"));
    settle();
    EXPECT_FALSE(cell->isVisibleTo(window.get())) << "another's room is not the user's own";
    Json mine = roomJson("r2", "me", "Planning");
    mine["creatorId"] = "me";
    gateway->push(QStringLiteral("call-room:updated"), mine);
    settle();
    ASSERT_TRUE(cell->isVisibleTo(window.get()));
    auto* button = cell->findChild<ui::ChromeButton*>(QStringLiteral("rail-call-room"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Planning"))) << button->toolTip().toStdString();
    EXPECT_FALSE(cell->findChild<QWidget*>(QStringLiteral("rail-call-room-voice")));
    window->show();
    ASSERT_TRUE(pressWhereDrawn(button));
    ASSERT_TRUE(spinUntil(
        [&] { return graph.read(view::viewControllerProvider).channelId == QStringLiteral("ch-r2"); }, 3s));
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

// A call room link from outside (a browser, another program) while the account is connected to a server
// with call rooms: the room's card asks first, for full accounts and guests alike; only its Join joins.
class OutsideCallRoomLinkTest : public CallRoomNoticesTest {
protected:
    void SetUp() override {
        CallRoomNoticesTest::SetUp();
        gateway->setFeatures({QStringLiteral("callRooms")});
        gateway->reply(QStringLiteral("call-room:mine"),
                       {{"rooms", Json::array()}, {"knocks", Json::array()}}, {.times = 0});
        gateway->reply(QStringLiteral("call-room:resolve"),
                       {{"code", "StandUp7"},
                        {"name", "Morning stand-up"},
                        {"creatorName", "Boris"},
                        {"open", true},
                        {"count", 2},
                        {"createdAt", "2026-12-19T10:00:00Z"}},
                       {.times = 0});
        gateway->reply(QStringLiteral("call-room:join"), {{"waiting", true}, {"roomId", "cr-1"}},
                       {.times = 0});
        net::GatewayConnectionState connected;
        connected.connected = true;
        connected.ready = true;
        connected.features = {QStringLiteral("callRooms")};
        graph.read(net::gatewayConnectionProvider.notifier()).setState(connected);
        settle();
    }
    void signInAsGuest() {
        accounts::AuthState s;
        accounts::AuthUser user{QStringLiteral("guest-1")};
        user.guestAccount = true;
        s.user = user;
        s.resolved = true;
        graph.read(accounts::authControllerProvider.notifier()).setState(s);
        settle();
    }
    std::size_t joins() const { return gateway->payloads(QStringLiteral("call-room:join")).size(); }
    void handOver(const QString& link) {
        graph.read(calls::pendingCallRoomProvider.notifier()).offer(link);
        settle();
    }
};

TEST_F(OutsideCallRoomLinkTest, AFullAccountIsAskedAndOnlyJoinJoins) {
    handOver(QStringLiteral("talemo://c/StandUp7"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-link-confirm")) != nullptr; }, 3s));
    EXPECT_EQ(joins(), 0u) << "nothing is joined before the user says so";
    EXPECT_TRUE(shown(QStringLiteral("call-room-link-confirm-body")));
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window->grab(), dir, QStringLiteral("call-room-link-confirm"));
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-link-cancel"))));
    ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("call-room-link-confirm")); }, 3s));
    settle();
    EXPECT_EQ(joins(), 0u) << "cancelled: nothing joined";
    EXPECT_FALSE(graph.read(calls::pendingCallRoomProvider)) << "the link is taken once";

    handOver(QStringLiteral("talemo://c/StandUp7"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-link-join")) != nullptr; }, 3s));
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-link-join"))));
    ASSERT_TRUE(spinUntil([&] { return joins() == 1u; }, 3s));
    EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:join")).front().value("code", std::string()),
              "StandUp7");
}

TEST_F(OutsideCallRoomLinkTest, AGuestIsAskedTooAndKeepsItsOwnRoomUnlessItJoins) {
    signInAsGuest();
    auto& session = graph.read(calls::guestSessionProvider.notifier());
    settle();
    handOver(QStringLiteral("talemo://c/StandUp7"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-link-confirm")) != nullptr; }, 3s));
    EXPECT_EQ(joins(), 0u) << "a guest is not taken into a stranger's room unasked";
    EXPECT_FALSE(session.state().entry) << "the guest's own entry is not overwritten by the question";
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-link-cancel"))));
    ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("call-room-link-confirm")); }, 3s));
    settle();
    EXPECT_EQ(joins(), 0u);
    EXPECT_FALSE(session.state().entry);

    handOver(QStringLiteral("talemo://c/StandUp7"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-link-join")) != nullptr; }, 3s));
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-link-join"))));
    ASSERT_TRUE(spinUntil([&] { return joins() == 1u; }, 3s));
    ASSERT_TRUE(session.state().entry) << "joined: the room is the guest's now";
    EXPECT_EQ(session.state().entry->callCode, QStringLiteral("StandUp7"));
}

// A link's request that ran out (no answer in 300 s) is still that link's join when the host lets the user
// in later: the room opens and its voice is joined with the microphone closed.
TEST_F(OutsideCallRoomLinkTest, ALateAdmissionAfterTheRequestRanOutJoinsWithTheMicrophoneClosed) {
    struct Joined {
        QString channelId;
        bool micClosed = false;
    };
    std::vector<Joined> joined;
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::joinVoiceChannel,
        [&](state::ProviderContainer&, QWidget*, const shell_slots::ShellSlotArgs& args) {
            joined.push_back({args.channelId, voice().closesMicOnJoin(args.channelId)});
        });
    const Json room = roomJson("cr-1", "u2", "Morning stand-up");
    gateway->reply(QStringLiteral("server:get"),
                   {{"id", "srv"},
                    {"name", "Guild"},
                    {"ownerId", "u2"},
                    {"channels", Json::array({{{"id", "ch-cr-1"},
                                               {"serverId", "srv"},
                                               {"name", "Morning stand-up"},
                                               {"type", "voice"},
                                               {"position", 0}}})},
                    {"roles", Json::array()},
                    {"members", Json::array()}},
                   {.times = 0});
    handOver(QStringLiteral("talemo://c/StandUp7"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("call-room-link-join")) != nullptr; }, 3s));
    ASSERT_TRUE(pressWhereDrawn(shown(QStringLiteral("call-room-link-join"))));
    ASSERT_TRUE(spinUntil([&] { return rooms().state().request.has_value(); }, 3s));
    clock.advance(300s);
    settle();
    ASSERT_TRUE(rooms().state().request);
    ASSERT_EQ(rooms().state().request->status, calls::CallRoomRequestStatus::expired);

    gateway->push(QStringLiteral("call-room:answered"),
                  {{"roomId", "cr-1"}, {"admitted", true}, {"room", room}});
    ASSERT_TRUE(spinUntil([&] { return !joined.empty(); }, 3s));
    EXPECT_EQ(joined.front().channelId, QStringLiteral("ch-cr-1"));
    EXPECT_TRUE(joined.front().micClosed) << "the late admission joins with the microphone closed";
    EXPECT_FALSE(rooms().closesMicOnJoin(QStringLiteral("StandUp7"))) << "taken by that join";
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::joinVoiceChannel);
}

// The guest's own room (the sign-in screen's entry, a code the guest typed) goes in without a question.
TEST_F(OutsideCallRoomLinkTest, AGuestsOwnRoomIsEnteredWithoutAQuestion) {
    signInAsGuest();
    graph.read(calls::guestSessionProvider.notifier());
    settle();
    ASSERT_TRUE(graph.read(calls::pendingCallRoomProvider.notifier()).enter(QStringLiteral("StandUp7")));
    ASSERT_TRUE(spinUntil([&] { return joins() == 1u; }, 3s));
    EXPECT_FALSE(shown(QStringLiteral("call-room-link-confirm")));
}

}  // namespace
}  // namespace talemo::test

// The voice session's joins, leaves and stand-downs on the in-process gateway and a fake media transport:
// the queue runs only the last of several joins, a failed join gives the seat back with the error the user
// sees, a join overtaken by a takeover leaves the takeover's record alone and sends no leave, and a
// stand-down always ends idle with its error.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <nlohmann/json.hpp>

#include "core/state/owned.h"
#include "fake_gateway.h"
#include "fake_voice_transport.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/session/voice_session.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

const QString kSelf = QStringLiteral("1");

using FakeTransport = fakes::FakeVoiceTransport;

Json joinAck(const char* server = "s1") {
    return {{"token", "secret-token"},
            {"url", "ws://media"},
            {"roomName", "voice-c"},
            {"serverId", server},
            {"participants", Json::array({{{"userId", "1"},
                                           {"displayName", "me"},
                                           {"username", "me"},
                                           {"muted", false},
                                           {"deafened", false},
                                           {"streaming", false}}})}};
}

Json seatOf(const char* id) {
    return {{"userId", id},
            {"displayName", id},
            {"username", id},
            {"muted", false},
            {"deafened", false},
            {"streaming", false},
            {"joinedAt", "2026-12-17T08:00:00Z"}};
}

struct SessionJoinFixture : ::testing::Test {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    ListenerSet<bool> connection;
    VoiceGatewayAdapter adapter{fake, [] { return std::optional<QString>(kSelf); },
                                [this] { return clock.wallNowMs(); },
                                [this](std::function<void(bool)> l) { return connection.add(std::move(l)); }};
    VoicePresenceStore store{[this] { return clock.wallNowMs(); }};
    FakeTransport transport;
    VoiceSession session{adapter, store, clock, [] { return std::optional<QString>(kSelf); }, &transport};
    std::vector<VoiceSessionPhase> phases;
    std::function<void()> off =
        session.subscribe([this](const VoiceSessionState& s) { phases.push_back(s.phase); });

    std::size_t sent(const char* event) const { return fake->payloads(QString::fromLatin1(event)).size(); }
    static QString failureOf(QCoro::Task<> task) {
        try {
            test::runTask(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

}  // namespace

TEST_F(SessionJoinFixture, OnlyTheLastOfSeveralQueuedJoinsRunsAndALeaveGivesTheSeatBack) {
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
    fake->reply(QStringLiteral("voice:leave"), Json::object());
    transport.hold = true;
    auto first = session.joinChannel(QStringLiteral("a"), QStringLiteral("A"));
    auto second = session.joinChannel(QStringLiteral("b"), QStringLiteral("B"));
    auto third = session.joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    ASSERT_TRUE(test::spinUntil([&] { return transport.gate != nullptr; }));
    transport.hold = false;
    transport.release();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    test::runTask(std::move(third));
    ASSERT_EQ(fake->payloads(QStringLiteral("voice:join")).size(), 2u) << "a runs (it started), b is skipped";
    EXPECT_EQ(fake->payloads(QStringLiteral("voice:join")).back()["channelId"], "c");
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::joined);
    EXPECT_EQ(session.state().active->id, QStringLiteral("c"));
    EXPECT_EQ(session.state().active->serverId, QStringLiteral("s1"));
    EXPECT_EQ(transport.disconnects,
              std::vector<TransportDisconnectReason>{TransportDisconnectReason::switchChannel});
    EXPECT_EQ(sent("voice:leave"), 0u) << "a switch sends no leave for the previous channel";
    EXPECT_NE(std::find(phases.begin(), phases.end(), VoiceSessionPhase::switching), phases.end());

    test::runTask(session.leaveChannel());
    EXPECT_EQ(sent("voice:leave"), 1u);
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::idle);
    EXPECT_FALSE(session.state().active);
    EXPECT_EQ(transport.disconnects.back(), TransportDisconnectReason::userLeave);
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c")), nullptr) << "the own seat leaves the presence";
}

TEST_F(SessionJoinFixture, ALeaveWhileAJoinWaitsForItsSeatEndsAtOnceAndTheLateAnswerChangesNothing) {
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.delay = std::chrono::seconds(5)});
    fake->reply(QStringLiteral("voice:leave"), Json::object());
    auto join = session.joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:join") == 1u; }));
    ASSERT_EQ(session.state().phase, VoiceSessionPhase::joining);

    // The leave does not wait for the join's answer (the clock stands still).
    test::runTask(session.leaveChannel(), std::chrono::seconds(2));
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::idle);
    ASSERT_EQ(sent("voice:leave"), 1u) << "the seat the server may have kept for the join is given back";
    EXPECT_EQ(fake->payloads(QStringLiteral("voice:leave")).back()["channelId"], "c");

    // The answer comes late: the join ends quietly, and the session stays out of the channel.
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(failureOf(std::move(join)).isEmpty());
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::idle);
    EXPECT_FALSE(session.state().active);
    EXPECT_TRUE(transport.connects.empty()) << "no media room is opened for the join given up";
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c")), nullptr);

    // The session still joins.
    fake->reply(QStringLiteral("voice:join"), joinAck());
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::joined);
}

TEST_F(SessionJoinFixture, AJoinRefusedForAFullRoomEndsIdleWithTheErrorAndGivesTheSeatBack) {
    fake->refuse(QStringLiteral("voice:join"), QStringLiteral("Room is full"));
    fake->reply(QStringLiteral("voice:leave"), Json::object());
    EXPECT_NE(
        failureOf(session.joinChannel(QStringLiteral("c"), QStringLiteral("C"))).indexOf("Room is full"), -1);
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::idle);
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::roomFull);
    EXPECT_EQ(sent("voice:leave"), 1u);
}

TEST_F(SessionJoinFixture, ARoomThatFailsToConnectShowsItsFailureUntilTheJoinEnds) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    fake->reply(QStringLiteral("voice:leave"), Json::object(), {.delay = std::chrono::seconds(1)});
    transport.failWith = QStringLiteral("media: no route to the media server");
    auto join = session.joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    // While the seat is given back, the room's own failure is what the user reads.
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:leave") == 1u; }));
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::connectFailed);
    EXPECT_EQ(session.state().error->reason, QStringLiteral("media: no route to the media server"));
    EXPECT_NE(session.state().phase, VoiceSessionPhase::idle);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(failureOf(std::move(join)).isEmpty());
    EXPECT_EQ(session.state().phase, VoiceSessionPhase::idle);
    // Once the join ended, its own reason is the final one.
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::connectFailed);
    EXPECT_EQ(session.state().error->reason, QStringLiteral("Failed to connect"));
}

TEST_F(SessionJoinFixture, AJoinOvertakenByATakeoverKeepsTheTakeoversErrorAndSendsNoLeave) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    fake->reply(QStringLiteral("voice:leave"), Json::object());
    transport.hold = true;
    transport.failWith = QStringLiteral("connect aborted");
    auto join = session.joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    ASSERT_TRUE(test::spinUntil([&] { return transport.gate != nullptr; }));
    fake->push(QStringLiteral("voice:session-replaced"), {{"channelId", "c"}});
    ASSERT_TRUE(test::spinUntil([&] { return session.state().phase == VoiceSessionPhase::idle; }));
    transport.release();
    EXPECT_FALSE(failureOf(std::move(join)).isEmpty());
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::sessionReplaced);
    EXPECT_EQ(sent("voice:leave"), 0u) << "a leave now could cost the other device its seat";
}

TEST_F(SessionJoinFixture, AStandDownWhoseReleaseFailsStillEndsIdleWithItsError) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    ASSERT_EQ(session.state().phase, VoiceSessionPhase::joined);
    transport.failDisconnect = true;
    fake->push(QStringLiteral("voice:access-lost"), {{"channelId", "c"}, {"reason", "staff"}});
    ASSERT_TRUE(test::spinUntil([&] { return session.state().phase == VoiceSessionPhase::idle; }));
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::accessLost);
    EXPECT_EQ(session.state().error->reason, QStringLiteral("staff"));
    EXPECT_FALSE(session.state().active);
    EXPECT_EQ(sent("voice:leave"), 0u) << "a stand-down gives nothing back to the gateway";
}

// The server moves the user (someone with the right dragged them): the session joins the new channel and
// tells why; a move of a channel the user is not in changes nothing.
TEST_F(SessionJoinFixture, AServerMoveIsFollowedIntoTheNewChannelWithItsNotice) {
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    fake->push(QStringLiteral("voice:move"), {{"fromChannelId", "elsewhere"}, {"channelId", "x"}});
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(session.state().active->id, QStringLiteral("c"));

    fake->push(QStringLiteral("voice:move"),
               {{"serverId", "s1"}, {"fromChannelId", "c"}, {"channelId", "d"}, {"channelName", "Lounge"}});
    ASSERT_TRUE(test::spinUntil([&] {
        return session.state().phase == VoiceSessionPhase::joined && session.state().active->id == u"d";
    }));
    ASSERT_EQ(fake->payloads(QStringLiteral("voice:join")).size(), 2u);
    EXPECT_EQ(fake->payloads(QStringLiteral("voice:join")).back()["channelId"], "d");
    ASSERT_TRUE(session.state().error);
    EXPECT_EQ(session.state().error->kind, VoiceErrorKind::moved);
    EXPECT_EQ(session.state().error->reason, QStringLiteral("Lounge"));
    EXPECT_EQ(sent("voice:leave"), 0u) << "the move is a switch: the old seat is the server's to clear";
}

// A server snapshot that comes back while the session follows a move (the server has the user in the new
// channel, the session is still on its way there) shows the user in the new channel only: the channel left
// keeps the others and never gets the user back, before or after the new channel's acknowledgement.
TEST_F(SessionJoinFixture, ASnapshotDuringAMoveNeverPutsTheUserBackIntoTheChannelLeft) {
    const auto idsIn = [this](const char* channel) {
        std::vector<QString> ids;
        if (const Roster* roster = store.state().rosterOf(QString::fromLatin1(channel)))
            for (const auto& p : *roster) ids.push_back(p.userId);
        return ids;
    };
    fake->reply(QStringLiteral("voice:join"), joinAck());
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    fake->push(QStringLiteral("voice:joined"),
               {{"channelId", "c"}, {"serverId", "s1"}, {"participant", seatOf("7")}});
    ASSERT_EQ(idsIn("c"), (std::vector<QString>{kSelf, QStringLiteral("7")}));

    // The move as the server tells it; the new channel's acknowledgement takes a while.
    Json roster = joinAck();
    fake->reply(QStringLiteral("voice:join"), roster, {.delay = std::chrono::milliseconds(100)});
    fake->reply(
        QStringLiteral("voice:snapshot"),
        {{"byChannel", Json::array({{{"channelId", "c"}, {"participants", Json::array({seatOf("7")})}},
                                    {{"channelId", "d"}, {"participants", Json::array({seatOf("1")})}}})}});
    fake->push(QStringLiteral("voice:left"), {{"channelId", "c"}, {"serverId", "s1"}, {"userId", "1"}});
    fake->push(QStringLiteral("voice:joined"),
               {{"channelId", "d"}, {"serverId", "s1"}, {"participant", seatOf("1")}});
    fake->push(QStringLiteral("voice:move"),
               {{"serverId", "s1"}, {"fromChannelId", "c"}, {"channelId", "d"}, {"channelName", "Lounge"}});
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:join") == 2; }));
    session.syncServerSnapshot(QStringLiteral("s1"));
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:snapshot") == 1; }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(idsIn("c"), std::vector<QString>{QStringLiteral("7")})
        << "the snapshot leaves the user where the server has them";

    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::spinUntil([&] {
        return session.state().phase == VoiceSessionPhase::joined && session.state().active->id == u"d";
    }));
    EXPECT_EQ(idsIn("c"), std::vector<QString>{QStringLiteral("7")});
    EXPECT_EQ(idsIn("d"), std::vector<QString>{kSelf});
}

// While connected the session reads the media path from the room's statistics: 2 s after connecting, again
// 10 s later; a path over TCP through a relay is degraded, reported to the gateway, and gone once the
// room drops.
TEST_F(SessionJoinFixture, TheMediaPathIsProbedWhileConnectedAndClearedWhenTheRoomDrops) {
    int reads = 0;
    session.setHooks({.readMediaPath = [&reads]() -> QCoro::Task<std::optional<VoiceMediaPathProbe>> {
        ++reads;
        contracts::VoiceMediaPath path;
        path.candidateType = QStringLiteral("relay");
        path.protocol = QStringLiteral("udp");
        path.relay = QStringLiteral("tcp");
        co_return VoiceMediaPathProbe{.path = path, .rttMs = 42};
    }});
    fake->reply(QStringLiteral("voice:join"), joinAck());
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    clock.advance(std::chrono::milliseconds(1900));
    EXPECT_FALSE(session.state().mediaPath);
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::spinUntil([&] { return session.state().mediaPath.has_value(); }));
    EXPECT_TRUE(session.state().mediaPath->degraded());
    EXPECT_EQ(session.state().rttMs, 42);
    ASSERT_EQ(sent("voice:transport"), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("voice:transport")).back()["relayProtocol"], "tcp");
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(test::spinUntil([&] { return reads == 2; }));
    EXPECT_EQ(sent("voice:transport"), 1u) << "an unchanged path is not reported again";

    transport.announce(VoiceConnectionState::disconnected);
    EXPECT_FALSE(session.state().mediaPath);
    EXPECT_FALSE(session.state().rttMs);
    clock.advance(std::chrono::seconds(20));
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(reads, 2) << "no probe while the room is down";
}

// A "voice:joined" that arrives while the join's acknowledgement is on its way is applied at once and again
// on top of the acknowledged roster (computed before the event), so the joiner stays listed; the others'
// comings and goings in the user's channel play their sounds, the user's own do not.
TEST_F(SessionJoinFixture, AJoinerDuringTheAcknowledgementStaysListedAndOthersPlayTheirSounds) {
    std::vector<VoiceSessionSound> sounds;
    session.setHooks({.playSound = [&sounds](VoiceSessionSound s) { sounds.push_back(s); }});
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.delay = std::chrono::milliseconds(100)});
    auto join = session.joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    test::spinFor(std::chrono::milliseconds(5));
    fake->push(QStringLiteral("voice:joined"),
               {{"channelId", "c"}, {"serverId", "s1"}, {"participant", seatOf("7")}});
    clock.advance(std::chrono::milliseconds(100));
    test::runTask(std::move(join));
    ASSERT_NE(store.state().rosterOf(QStringLiteral("c")), nullptr);
    std::vector<QString> ids;
    for (const auto& p : *store.state().rosterOf(QStringLiteral("c"))) ids.push_back(p.userId);
    EXPECT_EQ(ids, (std::vector<QString>{kSelf, QStringLiteral("7")}));
    EXPECT_EQ(sounds, std::vector<VoiceSessionSound>{VoiceSessionSound::join}) << "only the own join";

    sounds.clear();
    fake->push(QStringLiteral("voice:joined"), {{"channelId", "c"}, {"participant", seatOf("8")}});
    fake->push(QStringLiteral("voice:joined"), {{"channelId", "elsewhere"}, {"participant", seatOf("9")}});
    fake->push(QStringLiteral("voice:stream-state"),
               {{"channelId", "c"},
                {"userId", "8"},
                {"streaming", true},
                {"stream", {{"streamId", "st"}, {"startedAt", "2026-12-17T09:00:00Z"}}}});
    fake->push(QStringLiteral("voice:left"), {{"channelId", "c"}, {"userId", "8"}});
    EXPECT_EQ(sounds, (std::vector<VoiceSessionSound>{VoiceSessionSound::join, VoiceSessionSound::streamStart,
                                                      VoiceSessionSound::leave}));

    sounds.clear();
    fake->reply(QStringLiteral("voice:leave"), Json::object());
    test::runTask(session.leaveChannel(true));
    EXPECT_TRUE(sounds.empty()) << "leaving because the application quits plays no sound";
    EXPECT_EQ(transport.disconnects.back(), TransportDisconnectReason::appExit);
}

// After standing down for lost access, a late word that the owner deleted the room turns the error into
// that; a late word that the user deleted it clears the error.
TEST_F(SessionJoinFixture, ALateRoomDeletedAfterLostAccessRefinesTheError) {
    for (const bool self : {false, true}) {
        fake->reply(QStringLiteral("voice:join"), joinAck());
        test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
        fake->push(QStringLiteral("voice:access-lost"), {{"channelId", "c"}});
        ASSERT_TRUE(test::spinUntil([&] { return session.state().phase == VoiceSessionPhase::idle; }));
        ASSERT_EQ(session.state().error->kind, VoiceErrorKind::accessLost);
        fake->push(QStringLiteral("voice:access-lost"), {{"channelId", "other"}, {"reason", "room_deleted"}});
        EXPECT_EQ(session.state().error->kind, VoiceErrorKind::accessLost) << "another channel's word";
        Json late = {{"channelId", "c"}, {"reason", "room_deleted"}, {"byOwner", true}};
        if (self) late["self"] = true;
        fake->push(QStringLiteral("voice:access-lost"), late);
        if (self) {
            EXPECT_FALSE(session.state().error);
        } else {
            ASSERT_TRUE(session.state().error);
            EXPECT_EQ(session.state().error->kind, VoiceErrorKind::roomDeleted);
            EXPECT_EQ(session.state().error->reason, QStringLiteral("owner"));
        }
    }
}

namespace {

// Runs a session's task to its end: whether it ended because the session went (its owned waits refuse to
// resume into it).
bool endsWithTheSession(QCoro::Task<> task) {
    try {
        test::runTask(std::move(task));
    } catch (const state::OwnerGone&) {
        return true;
    }
    return false;
}

}  // namespace

// The session goes (an account switch disposes its engine) while its join waits for the seat: the join ends
// with it when the answer comes, and nothing of the join happens afterwards.
TEST_F(SessionJoinFixture, ASessionThatWentWhileItsJoinWaitedForTheSeatEndsTheJoinWhenTheAnswerComes) {
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.delay = std::chrono::seconds(5)});
    auto gone = std::make_unique<VoiceSession>(
        adapter, store, clock, [] { return std::optional<QString>(kSelf); }, &transport);
    auto join = gone->joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:join") == 1u; }));
    gone.reset();

    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(endsWithTheSession(std::move(join)));
    EXPECT_TRUE(transport.connects.empty()) << "no media room is opened for a session that went";
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c")), nullptr) << "the answer's roster is not taken up";
}

// The session goes while the media room it asked for connects: the room is still closed on the transport,
// and the join ends with the session.
TEST_F(SessionJoinFixture, ARoomConnectedAfterItsSessionWentIsClosedOnTheTransport) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    transport.hold = true;
    auto gone = std::make_unique<VoiceSession>(
        adapter, store, clock, [] { return std::optional<QString>(kSelf); }, &transport);
    auto join = gone->joinChannel(QStringLiteral("c"), QStringLiteral("C"));
    ASSERT_TRUE(test::spinUntil([&] { return transport.gate != nullptr; }));
    gone.reset();

    transport.hold = false;
    transport.release();
    EXPECT_TRUE(endsWithTheSession(std::move(join)));
    ASSERT_EQ(transport.connects.size(), 1u);
    EXPECT_EQ(transport.disconnects.size(), 1u) << "the room opened meanwhile is closed";
}

TEST(VoiceTransportIdentity, TheUserIdIsTheTextBeforeTheFirstHash) {
    EXPECT_EQ(voiceUserIdFromIdentity(QStringLiteral("42#camera")), QStringLiteral("42"));
    EXPECT_EQ(voiceUserIdFromIdentity(QStringLiteral("42")), QStringLiteral("42"));
    EXPECT_EQ(voiceUserIdFromIdentity(QStringLiteral("42#screen#x")), QStringLiteral("42"));
}

// Without the signed-in user's id at hand, the session knows the user by the identity the media room gave
// ("1#..." is user 1): leaving takes that seat out of the channel's picture.
TEST(SessionSelfId, WithoutTheSignedInIdTheRoomsIdentityNamesTheUser) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    ListenerSet<bool> connection;
    VoiceGatewayAdapter adapter{
        fake, [] { return std::optional<QString>(); }, [&clock] { return clock.wallNowMs(); },
        [&connection](std::function<void(bool)> l) { return connection.add(std::move(l)); }};
    VoicePresenceStore store{[&clock] { return clock.wallNowMs(); }};
    FakeTransport transport;
    transport.identity = QStringLiteral("1");
    VoiceSession session{adapter, store, clock, [] { return std::optional<QString>(); }, &transport};
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
    fake->reply(QStringLiteral("voice:leave"), Json::object(), {.times = 0});
    fake->reply(QStringLiteral("voice:speaking"), Json::object(), {.times = 0});
    test::runTask(session.joinChannel(QStringLiteral("c"), QStringLiteral("C")));
    ASSERT_EQ(session.state().phase, VoiceSessionPhase::joined);
    ASSERT_TRUE(store.state().rosterOf(QStringLiteral("c")));
    test::runTask(session.leaveChannel());
    const Roster* left = store.state().rosterOf(QStringLiteral("c"));
    EXPECT_TRUE(!left || std::none_of(left->begin(), left->end(), [](const auto& p) {
        return p.userId == QStringLiteral("1");
    })) << "the user's own seat stays in the channel";
}

// The media-server client's signalling against the development media server, with media off.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/voice/media/livekit_room.h"
#include "media_test_support.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

using Json = nlohmann::ordered_json;

class MediaSignal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::DevServer();
        server_->setEnvironment(QStringLiteral("TALEMO_MEDIA_NO_BOTS"), QStringLiteral("1"));
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        server().control(QStringLiteral("/media/switches"), Json{{"dropSignal", false},
                                                                 {"pingInterval", 5},
                                                                 {"pingTimeout", 15},
                                                                 {"media", false},
                                                                 {"refuseResume", false},
                                                                 {"failConnects", 0},
                                                                 {"departureTimeoutMs", 10000}});
        room_ =
            "room-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    static test::DevServer& server() { return *server_; }

    std::unique_ptr<LiveKitRoom> joined(const QString& identity, bool canPublish = true,
                                        RoomOptions options = {.media = false}) {
        auto room = std::make_unique<LiveKitRoom>(options);
        test::runTask(room->connect(test::mediaUrl(server()), test::mediaToken(identity, room_, canPublish)));
        return room;
    }
    QString bot(const QString& identity) {
        const auto answer =
            server().control(QStringLiteral("/media/bot"),
                             Json{{"room", room_.toStdString()}, {"identity", identity.toStdString()}});
        return QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
    }
    Json onServer(const QString& identity) { return test::serverParticipant(server(), room_, identity); }

    QString room_;

private:
    static test::DevServer* server_;
};

test::DevServer* MediaSignal::server_ = nullptr;

TEST_F(MediaSignal, JoinReportsTheRoomItsParticipantsAndTheServer) {
    const QString botTrack = bot(QStringLiteral("200"));
    auto room = joined(QStringLiteral("42"));
    EXPECT_EQ(room->state(), RoomState::connected);
    EXPECT_EQ(room->localIdentity(), QStringLiteral("42"));
    EXPECT_EQ(room->name(), room_);
    EXPECT_TRUE(room->canPublish());
    EXPECT_EQ(room->pingIntervalS(), 5);
    EXPECT_EQ(room->pingTimeoutS(), 15);
    ASSERT_TRUE(room->serverInfo().has_value());
    EXPECT_EQ(room->serverInfo()->nodeId, QStringLiteral("ND_dev"));
    EXPECT_EQ(room->serverInfo()->protocol, 16);
    const auto others = room->remoteParticipants();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].identity, QStringLiteral("200"));
    ASSERT_EQ(others[0].tracks.size(), 1u);
    EXPECT_EQ(others[0].tracks[0].sid, botTrack);
    EXPECT_EQ(others[0].tracks[0].source, TrackSourceKind::microphone);
    EXPECT_TRUE(room->isSubscribed(botTrack));
    // The bot plays all the time, so it is an active speaker.
    ASSERT_TRUE(test::spinUntil([&] { return room->speakers().size() == 1; }));
    EXPECT_EQ(room->speakers()[0].sid, others[0].sid);
    EXPECT_NEAR(room->speakers()[0].level, 0.3, 0.01);

    // A second participant joining and leaving reaches the first as remote changes.
    QSignalSpy changes(room.get(), &LiveKitRoom::remoteChanged);
    auto second = joined(QStringLiteral("43"));
    ASSERT_TRUE(test::spinUntil([&] { return room->remoteParticipants().size() == 2; }));
    second->disconnect();
    ASSERT_TRUE(test::spinUntil([&] { return room->remoteParticipants().size() == 1; }));
    EXPECT_GE(changes.count(), 2);
}

TEST_F(MediaSignal, RefusedTokenFailsTheConnect) {
    LiveKitRoom room(RoomOptions{.media = false});
    QString token = test::mediaToken(QStringLiteral("42"), room_);
    token.chop(2);
    EXPECT_THROW(test::runTask(room.connect(test::mediaUrl(server()), token)), std::runtime_error);
    EXPECT_EQ(room.state(), RoomState::disconnected);
}

TEST_F(MediaSignal, SilentServerEndsTheRoomAfterThePingTimeout) {
    server().control(QStringLiteral("/media/switches"), Json{{"pingInterval", 1}, {"pingTimeout", 2}});
    // The silent server answers no resume either: one try, briefly.
    auto room =
        joined(QStringLiteral("42"), true, {.media = false, .resumeDelaysMs = {0}, .resumeTimeoutMs = 500});
    QSignalSpy lost(room.get(), &LiveKitRoom::disconnected);
    // Pongs keep it alive past the time-out...
    test::spinFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(room->state(), RoomState::connected);
    // ...until the server stops answering.
    server().control(QStringLiteral("/media/switches"), Json{{"dropSignal", true}});
    ASSERT_TRUE(test::spinUntil([&] { return lost.count() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(lost.at(0).at(0).toString(), QStringLiteral("ping timeout"));
    EXPECT_EQ(room->state(), RoomState::disconnected);
}

TEST_F(MediaSignal, LeavesCarryTheirReasonBothWays) {
    auto room = joined(QStringLiteral("42"));
    room->disconnect();
    ASSERT_TRUE(test::spinUntil([&] {
        return server().query(QStringLiteral("/media/rooms")).at("lastLeave").value("42", "") ==
               "CLIENT_INITIATED";
    }));

    auto kicked = joined(QStringLiteral("44"));
    QSignalSpy lost(kicked.get(), &LiveKitRoom::disconnected);
    server().control(QStringLiteral("/media/kick"),
                     Json{{"identity", "44"}, {"reason", "PARTICIPANT_REMOVED"}});
    ASSERT_TRUE(test::spinUntil([&] { return lost.count() == 1; }));
    EXPECT_EQ(lost.at(0).at(0).toString(), QStringLiteral("PARTICIPANT_REMOVED"));
    EXPECT_EQ(kicked->state(), RoomState::disconnected);
}

TEST_F(MediaSignal, PublishedMicrophoneIsMatchedByItsCidAndFollowsThePermission) {
    auto room = joined(QStringLiteral("42"));
    const QString sid = test::runTask(room->publishMicrophone({}, false));
    EXPECT_TRUE(sid.startsWith(u"TR_"));
    auto me = onServer(QStringLiteral("42"));
    ASSERT_EQ(me.at("tracks").size(), 1u);
    EXPECT_EQ(QString::fromStdString(me.at("tracks").at(0).at("sid").get<std::string>()), sid);

    room->setMicrophoneMuted(true);
    ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("tracks").at(0).at("muted").get<bool>(); }));

    QSignalSpy permission(room.get(), &LiveKitRoom::canPublishChanged);
    server().control(QStringLiteral("/media/permission"), Json{{"identity", "42"}, {"canPublish", false}});
    ASSERT_TRUE(test::spinUntil([&] { return permission.count() == 1; }));
    EXPECT_FALSE(permission.at(0).at(0).toBool());
    EXPECT_FALSE(room->canPublish());

    // A participant without the right is refused by the server, not only by the client.
    auto listener = joined(QStringLiteral("45"), false);
    EXPECT_FALSE(listener->canPublish());
    EXPECT_THROW(test::runTask(listener->publishMicrophone({}, false)), std::runtime_error);
}

TEST_F(MediaSignal, SubscriptionsAndPausedTracksReachTheServer) {
    const QString track = bot(QStringLiteral("200"));
    auto room = joined(QStringLiteral("42"));
    const auto subscribedOnServer = [&] {
        const auto list = onServer("42").at("subscribed");
        return std::find(list.begin(), list.end(), track.toStdString()) != list.end();
    };
    ASSERT_TRUE(test::spinUntil(subscribedOnServer));

    // A size asked for and a pause travel in one setting: neither undoes the other.
    const auto asked = [&] { return onServer("42").at("dimensions").value(track.toStdString(), Json()); };
    room->setTrackDimensions(track, 960, 540);
    ASSERT_TRUE(test::spinUntil([&] { return asked() == Json{{"width", 960}, {"height", 540}}; }));
    room->setTrackEnabled(track, false);
    ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("disabled").size() == 1; }));
    EXPECT_EQ(asked(), (Json{{"width", 960}, {"height", 540}}));
    EXPECT_TRUE(room->isSubscribed(track));
    room->setTrackEnabled(track, true);
    ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("disabled").empty(); }));
    room->setTrackDimensions(track, 0, 0);
    ASSERT_TRUE(test::spinUntil([&] { return asked().is_null(); }));

    room->setSubscribed(track, false);
    EXPECT_FALSE(room->isSubscribed(track));
    ASSERT_TRUE(test::spinUntil([&] { return !subscribedOnServer(); }));
    room->setSubscribed(track, true);
    ASSERT_TRUE(test::spinUntil(subscribedOnServer));
    EXPECT_TRUE(room->isSubscribed(track));
}

// The signalling goes (the connection breaks, or the server asks for a resume) while the seat stays: the
// room resumes on the same seat, and what it changed meanwhile (a paused track, a mute sent into the
// broken connection) reaches the server through the sync state; what the server said meanwhile (a
// newcomer) reaches the room.
TEST_F(MediaSignal, LostSignallingResumesTheSameSeat) {
    const struct {
        const char* name;
        const char* control;
        Json body;
    } cases[] = {
        {"broken connection", "/media/dropSocket", Json{{"identity", "42"}}},
        {"server asks", "/media/kick",
         Json{{"identity", "42"}, {"reason", "MIGRATION"}, {"action", "RESUME"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room_ += QStringLiteral("-x");
        const QString track = bot(QStringLiteral("200"));
        auto room = joined(QStringLiteral("42"), true, {.media = false, .resumeDelaysMs = {0, 200, 400}});
        const QString mic = test::runTask(room->publishMicrophone({}, false));
        ASSERT_FALSE(mic.isEmpty());
        const std::string seat = onServer("42").at("sid").get<std::string>();
        QSignalSpy states(room.get(), &LiveKitRoom::stateChanged);
        QSignalSpy lost(room.get(), &LiveKitRoom::disconnected);

        server().control(QString::fromLatin1(c.control), c.body);
        room->setTrackEnabled(track, false);
        room->setMicrophoneMuted(true);
        auto newcomer = joined(QStringLiteral("43"));
        ASSERT_TRUE(test::spinUntil([&] { return onServer("42").value("resumes", 0) == 1; }));
        ASSERT_TRUE(
            test::spinUntil([&] { return room->state() == RoomState::connected && states.count() >= 2; }));
        EXPECT_EQ(states.at(0).at(0).value<RoomState>(), RoomState::reconnecting);
        EXPECT_EQ(states.at(states.count() - 1).at(0).value<RoomState>(), RoomState::connected);
        EXPECT_EQ(lost.count(), 0);

        const auto me = onServer("42");
        EXPECT_EQ(me.at("sid").get<std::string>(), seat);
        EXPECT_FALSE(me.at("away").get<bool>());
        EXPECT_EQ(me.at("disabled"), Json::array({track.toStdString()}));
        EXPECT_TRUE(me.at("tracks").at(0).at("muted").get<bool>());
        ASSERT_TRUE(test::spinUntil([&] { return room->remoteParticipants().size() == 2; }));

        // The resumed signalling carries requests again.
        room->setTrackEnabled(track, true);
        ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("disabled").empty(); }));
        room->disconnect();
        newcomer->disconnect();
    }
}

// A seat the server no longer has (or will not give back) ends the room at once, for a full rejoin above.
TEST_F(MediaSignal, RefusedResumeLosesTheRoom) {
    server().control(QStringLiteral("/media/switches"), Json{{"refuseResume", true}});
    auto room = joined(QStringLiteral("42"), true, {.media = false, .resumeDelaysMs = {0, 5000}});
    QSignalSpy lost(room.get(), &LiveKitRoom::disconnected);
    server().control(QStringLiteral("/media/dropSocket"), Json{{"identity", "42"}});
    ASSERT_TRUE(test::spinUntil([&] { return lost.count() == 1; }, std::chrono::seconds(3)));
    EXPECT_EQ(lost.at(0).at(0).toString(), QStringLiteral("signal closed"));
    EXPECT_EQ(room->state(), RoomState::disconnected);
}

}  // namespace
}  // namespace talemo::voice::media

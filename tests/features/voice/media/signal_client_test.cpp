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
        server().control(
            QStringLiteral("/media/switches"),
            Json{{"dropSignal", false}, {"pingInterval", 5}, {"pingTimeout", 15}, {"media", false}});
        room_ =
            "room-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    static test::DevServer& server() { return *server_; }

    std::unique_ptr<LiveKitRoom> joined(const QString& identity, bool canPublish = true) {
        auto room = std::make_unique<LiveKitRoom>(RoomOptions{.media = false});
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
    auto room = joined(QStringLiteral("42"));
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

    room->setTrackEnabled(track, false);
    ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("disabled").size() == 1; }));
    EXPECT_TRUE(room->isSubscribed(track));
    room->setTrackEnabled(track, true);
    ASSERT_TRUE(test::spinUntil([&] { return onServer("42").at("disabled").empty(); }));

    room->setSubscribed(track, false);
    EXPECT_FALSE(room->isSubscribed(track));
    ASSERT_TRUE(test::spinUntil([&] { return !subscribedOnServer(); }));
    room->setSubscribed(track, true);
    ASSERT_TRUE(test::spinUntil(subscribedOnServer));
    EXPECT_TRUE(room->isSubscribed(track));
}

}  // namespace
}  // namespace talemo::voice::media

// The voice transport over the development media server, with media off: the states it announces, the
// failures it passes on, and remote tracks paused through the track settings.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "features/voice/media/livekit_own_media.h"
#include "features/voice/media/livekit_transport.h"
#include "log_capture.h"
#include "media_test_support.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

using Json = nlohmann::ordered_json;

class LiveKitTransportTest : public ::testing::Test {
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
        server().control(QStringLiteral("/media/switches"), Json{{"media", false},
                                                                 {"dropSignal", false},
                                                                 {"holdClose", false},
                                                                 {"refuseResume", false},
                                                                 {"joinDelayMs", 0},
                                                                 {"upgradeDelayMs", 0}});
        room_ = "transport-" +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        unsubscribe_ = transport_.subscribe({
            .onStateChange = [this](VoiceConnectionState s) { states_.push_back(s); },
            .onError = [this](const QString& e) { errors_.push_back(e); },
            .onIdentity = [this](const QString& id) { identities_.push_back(id); },
            .onCanPublish = [this](bool can) { permissions_.push_back(can); },
            .onRemoteChange = [this] { ++remoteChanges_; },
            .onLocalChange = [this] { ++localChanges_; },
        });
    }
    void TearDown() override { unsubscribe_(); }
    static test::DevServer& server() { return *server_; }

    LiveKitTransport transport_{LiveKitTransportOptions{.media = false}};
    std::function<void()> unsubscribe_;
    std::vector<VoiceConnectionState> states_;
    std::vector<QString> errors_;
    std::vector<QString> identities_;
    int remoteChanges_ = 0;
    int localChanges_ = 0;
    std::vector<bool> permissions_;
    QString room_;

private:
    static test::DevServer* server_;
};

test::DevServer* LiveKitTransportTest::server_ = nullptr;

using S = VoiceConnectionState;

// The own camera or share is published and unpublished by the transport's own media: every such change
// reaches the transport's subscribers (a call view reads the self view again), and none after they left.
TEST_F(LiveKitTransportTest, OwnTracksComingAndGoingAreToldToTheSubscribers) {
    ASSERT_TRUE(transport_.ownMedia());
    transport_.ownMedia()->noteLocalChange();
    transport_.ownMedia()->noteLocalChange();
    EXPECT_EQ(localChanges_, 2);
    EXPECT_EQ(remoteChanges_, 0);
    unsubscribe_();
    unsubscribe_ = [] {};
    transport_.ownMedia()->noteLocalChange();
    EXPECT_EQ(localChanges_, 2);
}

TEST_F(LiveKitTransportTest, ConnectAndDisconnectAnnounceTheirStates) {
    test::runTask(
        transport_.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("42"), room_)));
    EXPECT_EQ(states_, (std::vector<S>{S::idle, S::connecting, S::connected}));
    EXPECT_EQ(identities_, std::vector<QString>{QStringLiteral("42")});
    ASSERT_TRUE(transport_.serverNode().has_value());
    EXPECT_EQ(transport_.serverNode()->id, QStringLiteral("ND_dev"));
    EXPECT_EQ(transport_.serverNode()->region, QStringLiteral("dev"));

    test::runTask(transport_.disconnect(TransportDisconnectReason::userLeave));
    EXPECT_EQ(states_.back(), S::idle);
    EXPECT_FALSE(transport_.hasRoom());
    ASSERT_TRUE(test::spinUntil([&] {
        return server().query(QStringLiteral("/media/rooms")).at("lastLeave").value("42", "") ==
               "CLIENT_INITIATED";
    }));
}

// A server that never lets go of a leaving room holds the disconnect for the leave wait only: 1.5 s when
// the application quits, 5 s otherwise (the coarse timer may end it up to 5 % early); a server that lets
// go ends the wait at once.
TEST_F(LiveKitTransportTest, ADisconnectWaitsForTheServerToLetGoAtMostTheLeaveWait) {
    struct Case {
        TransportDisconnectReason reason;
        bool hold;
        qint64 atLeastMs, belowMs;
    };
    const Case cases[] = {
        {TransportDisconnectReason::userLeave, false, 0, 1000},
        {TransportDisconnectReason::appExit, true, 1300, 3000},
        {TransportDisconnectReason::userLeave, true, 4400, 6500},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        server().control(QStringLiteral("/media/switches"), Json{{"holdClose", c.hold}});
        const QString identity = QStringLiteral("5%1").arg(n++);
        test::runTask(transport_.connect(test::mediaUrl(server()), test::mediaToken(identity, room_)));
        QElapsedTimer watch;
        watch.start();
        test::runTask(transport_.disconnect(c.reason));
        const qint64 took = watch.elapsed();
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LT(took, c.belowMs);
        EXPECT_EQ(states_.back(), S::idle);
        EXPECT_FALSE(transport_.hasRoom());
        ASSERT_TRUE(test::spinUntil([&] {
            return server()
                       .query(QStringLiteral("/media/rooms"))
                       .at("lastLeave")
                       .value(identity.toStdString(), "") == "CLIENT_INITIATED";
        })) << "the leave reached the server in every case";
    }
}

// A room closed before its join was answered: the warning names the reason and the callers that closed
// it (six frames, one a line), and the connect ends without leaving a room behind.
TEST_F(LiveKitTransportTest, ADisconnectWhileConnectingLogsWhoClosedTheRoom) {
    server().control(QStringLiteral("/media/switches"), Json{{"joinDelayMs", 2000}});
    test::LogCapture log;
    auto ended = std::make_shared<bool>(false);
    auto joining = [](LiveKitTransport* transport, QString url, QString token,
                      std::shared_ptr<bool> done) -> QCoro::Task<> {
        try {
            auto connect = transport->connect(url, token);
            co_await connect;
        } catch (const std::exception&) {
        }
        *done = true;
    }(&transport_, test::mediaUrl(server()), test::mediaToken(QStringLiteral("61"), room_), ended);
    ASSERT_TRUE(test::spinUntil([&] { return !states_.empty() && states_.back() == S::connecting; }));
    test::runTask(transport_.disconnect(TransportDisconnectReason::appExit));
    const QStringList warnings = log.matching(QStringLiteral("voice.livekit.disconnect.whileConnecting: "));
    ASSERT_EQ(warnings.size(), 1);
    const QStringList lines = warnings[0].split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("voice.livekit.disconnect.whileConnecting: "
                                       "TransportDisconnectReason.appExit"));
    EXPECT_EQ(lines.size(), 7) << warnings[0].toStdString();
    EXPECT_TRUE(test::spinUntil([&] { return *ended; }, std::chrono::seconds(15)));
    EXPECT_EQ(states_.back(), S::idle);
    EXPECT_FALSE(transport_.hasRoom());
}

// A room left while its signalling socket still opens: the leave goes out once the socket opens, so the
// server lets the participant go at once instead of keeping its seat for a resume (a client started again
// with the same identity meanwhile found itself in the room twice).
TEST_F(LiveKitTransportTest, ARoomLeftWhileItsSocketOpensLeavesNobodyOnTheServer) {
    server().control(QStringLiteral("/media/switches"), Json{{"upgradeDelayMs", 600}});
    const QString identity = QStringLiteral("62");
    auto joining = [](LiveKitTransport* transport, QString url, QString token) -> QCoro::Task<> {
        try {
            auto connect = transport->connect(url, token);
            co_await connect;
        } catch (const std::exception&) {
        }
    }(&transport_, test::mediaUrl(server()), test::mediaToken(identity, room_));
    ASSERT_TRUE(test::spinUntil([&] { return !states_.empty() && states_.back() == S::connecting; }));
    test::runTask(transport_.disconnect(TransportDisconnectReason::userLeave));
    EXPECT_FALSE(transport_.hasRoom());
    const auto seated = [&] {
        const Json answer = server().query(QStringLiteral("/media/rooms"));
        for (const auto& room : answer.at("rooms"))
            for (const auto& p : room.at("participants"))
                if (p.value("identity", "") == identity.toStdString()) return true;
        return false;
    };
    EXPECT_TRUE(test::spinUntil(
        [&] {
            return server()
                       .query(QStringLiteral("/media/rooms"))
                       .at("lastLeave")
                       .value(identity.toStdString(), "") == "CLIENT_INITIATED";
        },
        std::chrono::seconds(3)))
        << "the leave reached the server";
    EXPECT_FALSE(seated());
}

TEST_F(LiveKitTransportTest, FailedConnectReportsTheFailureAndEndsIdle) {
    EXPECT_THROW(test::runTask(transport_.connect(test::mediaUrl(server()), QStringLiteral("not-a-token"))),
                 std::runtime_error);
    EXPECT_EQ(states_, (std::vector<S>{S::idle, S::connecting, S::idle}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(errors_[0].contains(u"not-a-token")) << "the token must not reach the error text";
    EXPECT_FALSE(transport_.hasRoom());
}

TEST_F(LiveKitTransportTest, KickedRoomIsAnnouncedDisconnected) {
    test::runTask(
        transport_.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("46"), room_)));
    server().control(QStringLiteral("/media/kick"), Json{{"identity", "46"}, {"reason", "ROOM_DELETED"}});
    ASSERT_TRUE(test::spinUntil([&] { return states_.back() == S::disconnected; }));
    EXPECT_TRUE(transport_.hasRoom()) << "the room stays until the session disconnects it";
}

// A resumed signalling connection is announced as reconnecting, then connected, once each; a resume the
// server refuses ends in disconnected for the session's rejoin.
TEST_F(LiveKitTransportTest, ResumeIsAnnouncedReconnectingThenConnected) {
    test::runTask(
        transport_.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("47"), room_)));
    server().control(QStringLiteral("/media/dropSocket"), Json{{"identity", "47"}});
    ASSERT_TRUE(test::spinUntil([&] { return states_.size() == 5; }));
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(states_, (std::vector<S>{S::idle, S::connecting, S::connected, S::reconnecting, S::connected}));

    server().control(QStringLiteral("/media/switches"), Json{{"refuseResume", true}});
    server().control(QStringLiteral("/media/dropSocket"), Json{{"identity", "47"}});
    ASSERT_TRUE(test::spinUntil([&] { return states_.back() == S::disconnected; }));
    EXPECT_EQ(states_[5], S::reconnecting);
}

TEST_F(LiveKitTransportTest, UnwantedRemoteTrackIsPausedNotUnsubscribed) {
    const auto bot = server().control(QStringLiteral("/media/bot"),
                                      Json{{"room", room_.toStdString()}, {"identity", "200"}});
    const QString track = QString::fromStdString(bot.at("trackSids").at(0).get<std::string>());
    test::runTask(
        transport_.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("42"), room_)));
    const auto publication = [&] {
        const auto people = transport_.remoteParticipants();
        EXPECT_EQ(people.size(), 1u);
        return people.empty() || people[0].publications.empty() ? RemotePublication{}
                                                                : people[0].publications[0];
    };
    EXPECT_EQ(publication().sid, track);
    EXPECT_EQ(publication().source, RemoteTrackSource::microphone);
    EXPECT_TRUE(publication().subscribed);

    const int before = remoteChanges_;
    test::runTask(transport_.setSubscribed(track, false));
    EXPECT_FALSE(publication().subscribed);
    EXPECT_GT(remoteChanges_, before);
    ASSERT_TRUE(test::spinUntil([&] {
        const auto me = test::serverParticipant(server(), room_, QStringLiteral("42"));
        return me.at("disabled").size() == 1;
    }));
    const auto me = test::serverParticipant(server(), room_, QStringLiteral("42"));
    EXPECT_EQ(me.at("subscribed").size(), 1u) << "the m-line stays subscribed";

    test::runTask(transport_.setSubscribed(track, true));
    EXPECT_TRUE(publication().subscribed);
    ASSERT_TRUE(test::spinUntil([&] {
        return test::serverParticipant(server(), room_, QStringLiteral("42")).at("disabled").empty();
    }));
}

// The publish permission the room joined with is the baseline: the server taking it away (as its voice mute
// does) is passed on, and so is giving it back; a room joined without it says so at once.
TEST_F(LiveKitTransportTest, ThePublishPermissionTakenAwayAndGivenBackIsPassedOn) {
    test::runTask(
        transport_.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("43"), room_)));
    EXPECT_TRUE(transport_.canPublish());
    server().control(QStringLiteral("/media/permission"), Json{{"identity", "43"}, {"canPublish", false}});
    ASSERT_TRUE(test::spinUntil([&] { return !permissions_.empty(); }));
    EXPECT_EQ(permissions_, std::vector<bool>{false});
    EXPECT_FALSE(transport_.canPublish());
    server().control(QStringLiteral("/media/permission"), Json{{"identity", "43"}, {"canPublish", true}});
    ASSERT_TRUE(test::spinUntil([&] { return permissions_.size() == 2; }));
    EXPECT_TRUE(permissions_.back());
    test::runTask(transport_.disconnect(TransportDisconnectReason::userLeave));

    test::runTask(transport_.connect(test::mediaUrl(server()),
                                     test::mediaToken(QStringLiteral("44"), room_, /*canPublish=*/false)));
    EXPECT_FALSE(transport_.canPublish()) << "the joined permission, before any update";
    test::runTask(transport_.disconnect(TransportDisconnectReason::userLeave));
}

}  // namespace
}  // namespace talemo::voice::media

// Media through the development media server on loopback: a sine bot's audio decoded per track on a
// private PulseAudio, its volume, and a muted microphone that sends nothing.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "../../../runner/audio/pulse_daemon.h"
#include "features/voice/media/livekit_room.h"
#include "media_test_support.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

using Json = nlohmann::ordered_json;

class MediaLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir();
        pulse_ = new runner::Daemon(folder_->path());
        ASSERT_TRUE(pulse_->start());
        qputenv("PULSE_SERVER", pulse_->server().toUtf8());
        server_ = new test::DevServer();
        server_->setEnvironment(QStringLiteral("TALEMO_MEDIA_NO_BOTS"), QStringLiteral("1"));
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete pulse_;
        delete folder_;
        server_ = nullptr;
        pulse_ = nullptr;
        folder_ = nullptr;
        qunsetenv("PULSE_SERVER");
    }
    void SetUp() override {
        server().control(QStringLiteral("/media/switches"), Json{{"media", true}, {"dropSignal", false}});
        room_ =
            "media-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    static test::DevServer& server() { return *server_; }

    std::unique_ptr<LiveKitRoom> joined(const QString& identity) {
        auto room = std::make_unique<LiveKitRoom>(RoomOptions{.media = true, .loopbackOnly = true});
        test::runTask(room->connect(test::mediaUrl(server()), test::mediaToken(identity, room_)));
        return room;
    }
    QString bot(const QString& identity, double volume) {
        const auto answer = server().control(
            QStringLiteral("/media/bot"),
            Json{{"room", room_.toStdString()}, {"identity", identity.toStdString()}, {"volume", volume}});
        return QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
    }
    // The level once it has settled within `tolerance` dB of `want`; nullopt when it never does.
    static std::optional<double> settledLevel(LiveKitRoom& room, const QString& track, double want,
                                              double tolerance) {
        std::optional<double> seen;
        test::spinUntil(
            [&] {
                seen = room.trackLevelDb(track);
                return seen && std::abs(*seen - want) < tolerance;
            },
            std::chrono::seconds(8));
        return seen;
    }

    QString room_;

private:
    static QTemporaryDir* folder_;
    static runner::Daemon* pulse_;
    static test::DevServer* server_;
};

QTemporaryDir* MediaLoopback::folder_ = nullptr;
runner::Daemon* MediaLoopback::pulse_ = nullptr;
test::DevServer* MediaLoopback::server_ = nullptr;

TEST_F(MediaLoopback, RemoteSinePlaysAtItsLevelAndHalfVolumeIsSixDecibelsDown) {
    const QString track = bot(QStringLiteral("200"), 0.3);
    auto room = joined(QStringLiteral("42"));
    // A 0.3 sine has an RMS of 0.3 / sqrt(2): -13.5 dBFS.
    const auto full = settledLevel(*room, track, -13.5, 1.0);
    ASSERT_TRUE(full.has_value()) << "no decoded audio of the bot's track";
    EXPECT_NEAR(*full, -13.5, 1.0);
    EXPECT_TRUE(room->playingTracks().contains(track));

    room->setTrackVolume(track, 0.5);
    const auto half = settledLevel(*room, track, *full - 6.02, 0.5);
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(*half - *full, -6.02, 0.5);
}

// The sink a playback stream of this process plays on, by the sound server's sink names.
QString sinkOfOurPlayback() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    pactl.waitForFinished(10000);
    QHash<QString, QString> names;
    for (const auto& line :
         QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const auto cols = line.split(u'\t');
        if (cols.size() > 1) names.insert(cols[0], cols[1]);
    }
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(10000);
    const auto lines = QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : names.value(lines.first().split(u'\t').value(1));
}

TEST_F(MediaLoopback, OutputDeviceMovesThePlayback) {
    QProcess load;
    load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                         QStringLiteral("sink_name=second")});
    ASSERT_TRUE(load.waitForFinished(10000));
    const QString track = bot(QStringLiteral("200"), 0.3);
    auto room = joined(QStringLiteral("42"));
    ASSERT_TRUE(
        test::spinUntil([&] { return room->trackLevelDb(track).has_value(); }, std::chrono::seconds(8)));
    ASSERT_TRUE(test::spinUntil([&] { return sinkOfOurPlayback() == u"nul"; }));
    room->setOutputDevice(QStringLiteral("second"));
    EXPECT_TRUE(test::spinUntil([&] { return sinkOfOurPlayback() == u"second"; }));
}

TEST_F(MediaLoopback, MutedMicrophoneSendsNoPacketsUntilUnmuted) {
    auto room = joined(QStringLiteral("42"));
    // The capture reads the null sink's monitor: the test daemon's sine source does not keep a GStreamer
    // capture fed.
    const QString sid =
        test::runTask(room->publishMicrophone({.deviceId = QStringLiteral("nul.monitor")}, true));
    const auto packets = [&] {
        const auto me = test::serverParticipant(server(), room_, QStringLiteral("42"));
        return me.at("tracks").at(0).at("packets").get<int>();
    };
    ASSERT_TRUE(test::spinUntil([&] {
        return test::serverParticipant(server(), room_, "42").at("tracks").at(0).at("muted").get<bool>();
    }));
    test::spinFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(packets(), 0);

    room->setMicrophoneMuted(false);
    EXPECT_TRUE(test::spinUntil([&] { return packets() > 10; }, std::chrono::seconds(8)));
    EXPECT_FALSE(sid.isEmpty());
}

}  // namespace
}  // namespace talemo::voice::media

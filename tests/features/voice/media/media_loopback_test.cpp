// Media through the development media server on loopback: a sine bot's audio decoded per track on a
// private PulseAudio, its volume, and a muted microphone that sends nothing; the camera and screen bots'
// pictures, and an own camera published to another participant.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <thread>

#include "../../../runner/audio/pulse_daemon.h"
#include "features/calls/common/voice_marks.h"
#include "features/voice/media/livekit_own_media.h"
#include "features/voice/media/livekit_room.h"
#include "features/voice/media/livekit_transport.h"
#include "features/voice/transport/video_frame_source.h"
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
        server().control(QStringLiteral("/media/switches"), Json{{"media", true},
                                                                 {"dropSignal", false},
                                                                 {"transceiverReuse", false},
                                                                 {"subscriberPrimary", false},
                                                                 {"noRedFor", Json::array()},
                                                                 {"dropEvery", Json::object()}});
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

// A resumed signalling connection leaves the media alone: the same pipeline keeps playing the bot, and the
// server keeps forwarding to the seat while it waits for the resume.
TEST_F(MediaLoopback, ResumedSignallingKeepsTheSoundPlaying) {
    const QString track = bot(QStringLiteral("200"), 0.3);
    auto room = joined(QStringLiteral("42"));
    ASSERT_TRUE(settledLevel(*room, track, -13.5, 1.0).has_value());
    const MediaPipeline* media = room->media();
    const auto forwarded = [&] {
        return test::serverParticipant(server(), room_, QStringLiteral("42"))
            .at("received")
            .value(track.toStdString(), 0);
    };
    QSignalSpy states(room.get(), &LiveKitRoom::stateChanged);
    server().control(QStringLiteral("/media/dropSocket"), Json{{"identity", "42"}});
    ASSERT_TRUE(
        test::spinUntil([&] { return states.count() >= 2 && room->state() == RoomState::connected; }));
    EXPECT_EQ(room->media(), media);
    const int before = forwarded();
    ASSERT_TRUE(test::spinUntil([&] { return forwarded() > before + 20; }));
    room->setTrackVolume(track, 0.5);
    const auto half = settledLevel(*room, track, -13.5 - 6.02, 0.7);
    ASSERT_TRUE(half.has_value()) << "the resumed room no longer plays the bot";
}

// The server reuses freed m-lines, as the real one does, and webrtcbin cannot take an inactive m-line
// back: the transport stops receiving a track by pausing it, so no m-line is freed and a track published
// afterwards still gets one of its own and plays.
TEST_F(MediaLoopback, AStoppedTrackFreesNoMLineForTheNextOne) {
    server().control(QStringLiteral("/media/switches"), Json{{"transceiverReuse", true}});
    const QString first = bot(QStringLiteral("200"), 0.3);
    LiveKitTransport transport(LiveKitTransportOptions{.media = true, .loopbackOnly = true});
    test::runTask(transport.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("42"), room_)));
    ASSERT_NE(transport.room(), nullptr);
    ASSERT_TRUE(settledLevel(*transport.room(), first, -13.5, 1.0).has_value());
    test::runTask(transport.setSubscribed(first, false));
    const QString second = bot(QStringLiteral("201"), 0.3);
    const auto level = settledLevel(*transport.room(), second, -13.5, 1.0);
    EXPECT_TRUE(level.has_value()) << "the track published after a stopped one does not play";
    EXPECT_TRUE(test::serverParticipant(server(), room_, QStringLiteral("42")).at("reused").empty());
    test::runTask(transport.disconnect(TransportDisconnectReason::userLeave));
}

// With the subscriber connection as the primary one the join waits for it: the room is connected only
// once that connection is up, before any track needs it.
TEST_F(MediaLoopback, SubscriberPrimaryJoinWaitsForTheSubscriberConnection) {
    server().control(QStringLiteral("/media/switches"), Json{{"subscriberPrimary", true}});
    auto room = joined(QStringLiteral("42"));
    EXPECT_EQ(room->state(), RoomState::connected);
    ASSERT_NE(room->media(), nullptr);
    EXPECT_TRUE(room->media()->isConnected(SignalTargetKind::subscriber));
    EXPECT_TRUE(test::spinUntil([&] {
        return test::serverParticipant(server(), room_, QStringLiteral("42")).at("subscriberState") ==
               "connected";
    }));
}

// A busy client reads the subscriber's offer in the same read as the join answer, before its pipeline is
// made: the offer is answered once it is, and the subscriber connection comes up.
TEST_F(MediaLoopback, AnOfferReadWithTheJoinIsAnsweredOnceThePipelineIsMade) {
    server().control(QStringLiteral("/media/switches"),
                     Json{{"subscriberPrimary", true}, {"offerWithJoin", true}});
    const auto restore = qScopeGuard([&] {
        server().control(QStringLiteral("/media/switches"),
                         Json{{"subscriberPrimary", false}, {"offerWithJoin", false}});
    });
    auto room = joined(QStringLiteral("42"));
    EXPECT_EQ(room->state(), RoomState::connected);
    ASSERT_NE(room->media(), nullptr);
    EXPECT_TRUE(room->media()->isConnected(SignalTargetKind::subscriber));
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

// A virtual microphone: a null sink of its own whose monitor is the capture, with a 0.3 sine played into
// it until `silence` (or the end); the sink goes with it.
class VirtualMicrophone {
public:
    explicit VirtualMicrophone(const QString& name) : name_(name) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=") + name});
        if (pactl.waitForFinished(10000))
            module_ = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
        tone_.start(QStringLiteral("gst-launch-1.0"),
                    {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("wave=sine"),
                     QStringLiteral("freq=440"), QStringLiteral("volume=0.3"), QStringLiteral("is-live=true"),
                     QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
                     QStringLiteral("pulsesink"), QStringLiteral("device=") + name});
        started_ = tone_.waitForStarted(10000);
    }
    ~VirtualMicrophone() {
        silence();
        if (module_.isEmpty()) return;
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module_});
        pactl.waitForFinished(10000);
    }
    bool ready() const { return started_ && !module_.isEmpty(); }
    void silence() {
        if (tone_.state() == QProcess::NotRunning) return;
        tone_.kill();
        tone_.waitForFinished(5000);
    }
    // Capture options that take the tone as it is.
    CaptureOptions capture() const {
        return {.deviceId = name_ + QStringLiteral(".monitor"),
                .echoCancellation = false,
                .noiseSuppression = false,
                .autoGainControl = false};
    }

private:
    QString name_;
    QString module_;
    QProcess tone_;
    bool started_ = false;
};

// What one client says reaches another, and is seen as speaking: a tone played into a virtual microphone (a
// null sink of its own whose monitor is the capture) is published by one participant and decoded at the
// other's end.
TEST_F(MediaLoopback, PublishedMicrophoneIsHeardByASecondClient) {
    VirtualMicrophone mic(QStringLiteral("mic"));
    ASSERT_TRUE(mic.ready());

    auto listener = joined(QStringLiteral("7"));
    auto speaker = joined(QStringLiteral("42"));
    const QString sid = test::runTask(speaker->publishMicrophone(mic.capture(), false));
    ASSERT_FALSE(sid.isEmpty());
    std::optional<double> heard;
    // A 0.3 sine is -13.5 dBFS; silence and comfort noise stay far below -40.
    EXPECT_TRUE(test::spinUntil(
        [&] {
            heard = listener->trackLevelDb(sid);
            return heard && *heard > -25.0;
        },
        std::chrono::seconds(60)))
        << "level at the second client: " << (heard ? QString::number(*heard).toStdString() : "none");

    // The server tells who speaks from the level each packet carries in its audio-level extension: both
    // ends see the speaker, and neither once the tone stops.
    const auto speaks = [&](LiveKitRoom& room) {
        const auto& list = room.speakers();
        return std::any_of(list.begin(), list.end(),
                           [&](const SpeakerData& s) { return s.sid == speaker->localSid(); });
    };
    EXPECT_TRUE(test::spinUntil([&] { return speaks(*listener) && speaks(*speaker); }));
    mic.silence();
    EXPECT_TRUE(test::spinUntil([&] { return !speaks(*listener) && !speaks(*speaker); }));

    // The sender's connection carries its round trip once the media server's receiver reports came back.
    double roundTrip = 0;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            for (const auto& r : test::runTask(speaker->stats(SignalTargetKind::publisher)))
                if (r.type == u"candidate-pair")
                    roundTrip = std::max(roundTrip, r.values.value("currentRoundTripTime").toDouble());
            return roundTrip > 0;
        },
        std::chrono::seconds(60)));
    EXPECT_LT(roundTrip, 1.0);  // seconds, on the loopback
}

// Redundant audio: a microphone whose publisher connection negotiated it sends every packet with the one
// before it, and the server passes that on to a listener who negotiated it too (whose end unpacks it) and
// the plain Opus to one who did not; both hear the tone. A publisher without it sends plain Opus, which a
// listener with redundant audio still receives wrapped and hears.
TEST_F(MediaLoopback, RedundantAudioIsHeardWhereNegotiatedAndPlainOpusElsewhere) {
    server().control(QStringLiteral("/media/switches"), Json{{"noRedFor", Json::array({"8", "43"})}});
    VirtualMicrophone mic(QStringLiteral("redmic"));
    ASSERT_TRUE(mic.ready());
    auto withRed = joined(QStringLiteral("7"));
    auto withoutRed = joined(QStringLiteral("8"));
    auto speaker = joined(QStringLiteral("42"));
    const QString sid = test::runTask(speaker->publishMicrophone(mic.capture(), false));
    ASSERT_FALSE(sid.isEmpty());
    const auto hears = [&](LiveKitRoom& room, const QString& track) {
        std::optional<double> heard;
        const bool loud = test::spinUntil(
            [&] {
                heard = room.trackLevelDb(track);
                return heard && *heard > -25.0;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(loud) << "level: " << (heard ? QString::number(*heard).toStdString() : "none");
        return loud;
    };
    EXPECT_TRUE(hears(*withRed, sid));
    EXPECT_TRUE(hears(*withoutRed, sid));
    const auto sentAs = [&](const QString& identity, const QString& track, const char* what) {
        const auto p = test::serverParticipant(server(), room_, identity);
        for (const auto& t : p.at("tracks"))
            if (t.at("sid").get<std::string>() == track.toStdString()) return t.at(what).get<int>();
        return -1;
    };
    const auto sentRed = [&](const QString& identity, const QString& track) {
        return sentAs(identity, track, "redPackets");
    };
    const auto received = [&](const QString& identity, const char* what, const QString& track) {
        const auto p = test::serverParticipant(server(), room_, identity);
        return p.at(what).value(track.toStdString(), 0);
    };
    EXPECT_GT(sentRed(QStringLiteral("42"), sid), 0) << "the publisher sent no redundant audio";
    EXPECT_GT(received(QStringLiteral("7"), "receivedRed", sid), 0);
    EXPECT_GT(received(QStringLiteral("8"), "received", sid), 0);
    EXPECT_EQ(received(QStringLiteral("8"), "receivedRed", sid), 0)
        << "sent redundant audio it did not negotiate";
    // The redundancy itself: packets carry, ahead of their own block, the block of the packet before (the
    // same bytes, one frame earlier), which is what a lost packet is rebuilt from.
    EXPECT_GT(sentAs(QStringLiteral("42"), sid, "redRepeats"), 0) << "no packet carried the one before it";
    // The level extension stays on the redundant packets: the server tells the speaker by it, and both ends
    // see them speak.
    const auto speaks = [&](LiveKitRoom& room) {
        const auto& list = room.speakers();
        return std::any_of(list.begin(), list.end(),
                           [&](const SpeakerData& s) { return s.sid == speaker->localSid(); });
    };
    EXPECT_TRUE(test::spinUntil([&] { return speaks(*withRed) && speaks(*speaker); }))
        << "a publisher of redundant audio is not seen speaking";
    mic.silence();

    VirtualMicrophone plainMic(QStringLiteral("plainmic"));
    ASSERT_TRUE(plainMic.ready());
    auto plain = joined(QStringLiteral("43"));
    const QString plainSid = test::runTask(plain->publishMicrophone(plainMic.capture(), false));
    ASSERT_FALSE(plainSid.isEmpty());
    EXPECT_TRUE(hears(*withRed, plainSid));
    EXPECT_EQ(sentRed(QStringLiteral("43"), plainSid), 0) << "redundant audio the answer did not keep";
    EXPECT_EQ(sentAs(QStringLiteral("43"), plainSid, "redRepeats"), 0);
    EXPECT_GT(received(QStringLiteral("7"), "receivedRed", plainSid), 0);
}

// Audio lost on the way is concealed by the decoder, and the statistics say how much: a bot's tone reaches a
// listener with every tenth packet lost, and the received stream's report counts the concealed samples
// (none while nothing is lost).
TEST_F(MediaLoopback, LostAudioIsCountedAsConcealedSamples) {
    server().control(QStringLiteral("/media/switches"), Json{{"noRedFor", Json::array({"8"})}});
    const QString track = bot(QStringLiteral("200"), 0.3);
    auto listener = joined(QStringLiteral("8"));
    ASSERT_TRUE(settledLevel(*listener, track, -13.5, 2.0).has_value()) << "the tone is not heard";
    const auto concealed = [&] {
        qint64 out = -1;
        for (const auto& r : test::runTask(listener->stats(SignalTargetKind::subscriber)))
            if (r.type == u"inbound-rtp" && r.values.value(QStringLiteral("kind")).toString() == u"audio")
                out = std::max(out, r.values.value(QStringLiteral("concealedSamples")).toLongLong());
        return out;
    };
    EXPECT_EQ(concealed(), 0);
    server().control(QStringLiteral("/media/switches"), Json{{"dropEvery", Json{{"8", 10}}}});
    qint64 seen = 0;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            seen = concealed();
            return seen >= 960 * 5;  // five lost 20 ms packets
        },
        std::chrono::seconds(60)))
        << "concealed samples: " << seen;
}

// Redundant audio rebuilds what is lost: with every tenth packet of a redundant publisher lost on the way to
// a listener who negotiated it too, each lost packet comes back from the copy the next one carries, so the
// decoder fills in next to nothing (a stream without redundancy has every lost packet concealed).
TEST_F(MediaLoopback, RedundantAudioRebuildsSingleLostPackets) {
    VirtualMicrophone mic(QStringLiteral("lossmic"));
    ASSERT_TRUE(mic.ready());
    auto listener = joined(QStringLiteral("7"));
    auto speaker = joined(QStringLiteral("42"));
    const QString sid = test::runTask(speaker->publishMicrophone(mic.capture(), false));
    ASSERT_FALSE(sid.isEmpty());
    std::optional<double> heard;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            heard = listener->trackLevelDb(sid);
            return heard && *heard > -25.0;
        },
        std::chrono::seconds(60)))
        << "the tone is not heard";
    const auto forwarded = [&] {
        const auto p = test::serverParticipant(server(), room_, QStringLiteral("7"));
        return p.at("received").value(sid.toStdString(), 0);
    };
    const auto receivedReport = [&] {
        std::pair<qint64, qint64> out{0, 0};  // packets received, concealed samples
        for (const auto& r : test::runTask(listener->stats(SignalTargetKind::subscriber)))
            if (r.type == u"inbound-rtp" && r.values.value(QStringLiteral("kind")).toString() == u"audio") {
                out.first =
                    std::max(out.first, r.values.value(QStringLiteral("packetsReceived")).toLongLong());
                out.second =
                    std::max(out.second, r.values.value(QStringLiteral("concealedSamples")).toLongLong());
            }
        return out;
    };
    const qint64 concealedBefore = receivedReport().second;

    // Every tenth packet forwarded to the listener is lost, for 300 packets (30 lost), then none.
    const int from = forwarded();
    server().control(QStringLiteral("/media/switches"), Json{{"dropEvery", Json{{"7", 10}}}});
    ASSERT_TRUE(test::spinUntil([&] { return forwarded() >= from + 300; }, std::chrono::seconds(30)));
    server().control(QStringLiteral("/media/switches"), Json{{"dropEvery", Json::object()}});
    const int until = forwarded();
    const int lost = (until - from) / 10;
    // Whatever was lost has passed the listener's decoder once fifty more packets came in.
    const qint64 receivedAtEnd = receivedReport().first;
    std::pair<qint64, qint64> report;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            report = receivedReport();
            return report.first >= receivedAtEnd + 50;
        },
        std::chrono::seconds(60)));
    const qint64 concealedPackets = (report.second - concealedBefore) / 960;
    EXPECT_GE(lost, 25);
    EXPECT_LT(concealedPackets * 4, lost)
        << concealedPackets << " of " << lost << " lost packets were concealed";
}

// Unpublishing withdraws the track from the room, not only mutes it: the server drops it from the publisher
// and from every subscriber. The microphone published again afterwards is heard again, on the m-line the
// withdrawn one left.
TEST_F(MediaLoopback, UnpublishedMicrophoneLeavesTheRoomAndComesBackWhenPublishedAgain) {
    VirtualMicrophone mic(QStringLiteral("mic2"));
    ASSERT_TRUE(mic.ready());
    const CaptureOptions capture = mic.capture();
    auto listener = joined(QStringLiteral("7"));
    auto speaker = joined(QStringLiteral("42"));
    const auto listedTracks = [&] {
        QStringList out;
        for (const auto& p : listener->remoteParticipants())
            for (const auto& t : p.tracks) out << t.sid;
        return out;
    };
    const auto serverTracks = [&] {
        return test::serverParticipant(server(), room_, QStringLiteral("42")).at("tracks").size();
    };
    const auto heard = [&](const QString& sid) {
        return test::spinUntil([&] { return listener->trackLevelDb(sid).value_or(-200) > -25; },
                               std::chrono::seconds(10));
    };

    const QString first = test::runTask(speaker->publishMicrophone(capture, false));
    ASSERT_TRUE(heard(first));
    speaker->unpublishMicrophone();
    EXPECT_TRUE(test::spinUntil([&] { return serverTracks() == 0 && !listedTracks().contains(first); }))
        << "the server still has " << serverTracks() << " tracks of the speaker";
    EXPECT_FALSE(listener->isSubscribed(first));

    const QString second = test::runTask(speaker->publishMicrophone(capture, false));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(heard(second)) << "the microphone published again is not heard: "
                               << test::serverParticipant(server(), room_, QStringLiteral("42")).dump();
    EXPECT_EQ(serverTracks(), 1u);
}

// The published microphone names the device the capture opened (PulseAudio's description of the source),
// which the gate compares with the chosen device's label.
TEST_F(MediaLoopback, TheMicrophoneTrackNamesTheDeviceItCaptures) {
    LiveKitTransport transport{LiveKitTransportOptions{.media = true, .loopbackOnly = true}};
    test::runTask(transport.connect(test::mediaUrl(server()), test::mediaToken(QStringLiteral("42"), room_)));
    test::runTask(transport.publishMicrophone({.deviceId = QStringLiteral("nul.monitor")}));
    QString label;
    EXPECT_TRUE(test::spinUntil([&] {
        const auto mic = transport.microphone();
        label = mic ? mic->label : QString();
        return !label.isEmpty();
    }));
    EXPECT_EQ(label, QStringLiteral("Monitor of Null Output"));
    test::runTask(transport.disconnect(TransportDisconnectReason::userLeave));
}

// ---- video

QString videoBot(test::DevServer& server, const QString& room, const QString& identity, const QString& source,
                 int width, int height) {
    const auto answer =
        server.control(QStringLiteral("/media/videoBot"), Json{{"room", room.toStdString()},
                                                               {"identity", identity.toStdString()},
                                                               {"source", source.toStdString()},
                                                               {"width", width},
                                                               {"height", height},
                                                               {"fps", 15}});
    return QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
}

TEST_F(MediaLoopback, BotsCameraAndScreenArriveAsPicturesOfTheirSize) {
    const QString camera = videoBot(server(), room_, QStringLiteral("201#camera"), "camera", 320, 180);
    const QString screen = videoBot(server(), room_, QStringLiteral("200#screen"), "screen", 640, 360);
    auto room = joined(QStringLiteral("42"));
    const auto cameraFrames = room->remoteVideo(camera);
    const auto screenFrames = room->remoteVideo(screen);
    ASSERT_TRUE(cameraFrames && screenFrames);
    EXPECT_TRUE(
        test::spinUntil([&] { return cameraFrames->frameCount() > 3 && screenFrames->frameCount() > 3; },
                        std::chrono::seconds(60)))
        << "camera frames " << cameraFrames->frameCount() << ", screen frames " << screenFrames->frameCount();
    EXPECT_EQ(cameraFrames->frameSize(), QSize(320, 180));
    EXPECT_EQ(screenFrames->frameSize(), QSize(640, 360));
    // The test picture is not blank.
    const QImage picture = screenFrames->latest();
    EXPECT_NE(picture.pixel(picture.width() / 8, picture.height() / 4),
              picture.pixel(picture.width() * 7 / 8, picture.height() / 4));
}

// A received video is converted at the size its screens show it at: in a small tile at about the tile's
// size (its aspect kept), a few pixels more of a drag change nothing, and a second, fullscreen view (the
// largest) gets the whole picture until it closes.
TEST_F(MediaLoopback, AReceivedVideoIsMadeAtTheSizeItsScreensShowIt) {
    const QString screen = videoBot(server(), room_, QStringLiteral("200#screen"), "screen", 1280, 720);
    auto room = joined(QStringLiteral("42"));
    const auto frames = room->remoteVideo(screen);
    ASSERT_TRUE(frames);
    ASSERT_TRUE(test::spinUntil([&] { return frames->frameCount() > 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(frames->frameSize(), QSize(1280, 720)) << "shown nowhere yet: the whole picture";

    QWidget window;
    window.resize(1600, 1000);
    auto* tile = new calls::AdaptiveVideoBox(&window);
    tile->setGeometry(10, 10, 240, 160);
    tile->setSource(frames);
    window.show();
    const auto fitsTile = [&] {
        const QSize s = frames->frameSize();
        // Fitted inside 240x160: 240 wide, up to 1.6 times that, 16:9.
        return s.width() >= 240 && s.width() <= 384 && std::abs(s.width() * 9 - s.height() * 16) <= 32;
    };
    ASSERT_TRUE(test::spinUntil(fitsTile, std::chrono::seconds(60)))
        << "in the tile " << frames->frameSize().width() << "x" << frames->frameSize().height();
    const QSize inTile = frames->frameSize();

    tile->resize(252, 166);
    const quint64 dragged = frames->frameCount();
    ASSERT_TRUE(test::spinUntil([&] { return frames->frameCount() > dragged + 5; }));
    EXPECT_EQ(frames->frameSize(), inTile) << "a slightly larger tile keeps the size";

    auto* full = new calls::AdaptiveVideoBox(&window);
    full->setGeometry(0, 0, 1600, 1000);
    full->setSource(frames);
    full->show();
    EXPECT_TRUE(
        test::spinUntil([&] { return frames->frameSize() == QSize(1280, 720); }, std::chrono::seconds(60)))
        << "fullscreen " << frames->frameSize().width() << "x" << frames->frameSize().height();
    const QImage picture = frames->latest();
    EXPECT_NE(picture.pixel(picture.width() / 8, picture.height() / 4),
              picture.pixel(picture.width() * 7 / 8, picture.height() / 4));

    full->hide();
    EXPECT_TRUE(test::spinUntil(fitsTile, std::chrono::seconds(60)))
        << "back in the tile alone " << frames->frameSize().width() << "x" << frames->frameSize().height();
}

// The names of this process's threads that belong to a call's connections: each connection's own thread
// ("pub:pc", "sub:pc") and its ICE agent's ("pub:ice", "sub:ice").
QStringList callThreads() {
    QStringList out;
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.endsWith(u":pc") || name.endsWith(u":ice")) out << name;
    }
    return out;
}

// The names of this process's queue threads ("queueN:src"): a received video's packets queue for its
// decoder, and a thread that the decoder starts takes the name of the queue's thread that starts it.
QStringList queueThreads() {
    QStringList out;
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.startsWith(u"queue") && name.endsWith(u":src")) out << name;
    }
    return out;
}

// Each received video decodes on its queue's thread alone, whatever the number of cores: the decoders of a
// camera and a screen watched together start no threads of their own.
TEST_F(MediaLoopback, EachReceivedVideoDecodesOnOneThread) {
    const QString camera = videoBot(server(), room_, QStringLiteral("201#camera"), "camera", 640, 360);
    const QString screen = videoBot(server(), room_, QStringLiteral("200#screen"), "screen", 1280, 720);
    auto room = joined(QStringLiteral("42"));
    const auto cameraFrames = room->remoteVideo(camera);
    const auto screenFrames = room->remoteVideo(screen);
    ASSERT_TRUE(cameraFrames && screenFrames);
    ASSERT_TRUE(
        test::spinUntil([&] { return cameraFrames->frameCount() > 3 && screenFrames->frameCount() > 3; },
                        std::chrono::seconds(60)));
    const QStringList threads = queueThreads();
    EXPECT_GE(threads.size(), 2) << "one queue thread per received video";
    EXPECT_EQ(QSet<QString>(threads.begin(), threads.end()).size(), threads.size())
        << threads.join(u' ').toStdString();
}

// While the screens are late (the UI thread busy), the received pictures are not converted for them one
// after the other: one waits, and the next comes once the screens have taken it.
TEST_F(MediaLoopback, ALateScreenHasOnePictureWaitingNotOnePerFrame) {
    const QString camera = videoBot(server(), room_, QStringLiteral("201#camera"), "camera", 640, 360);
    auto room = joined(QStringLiteral("42"));
    const auto frames = room->remoteVideo(camera);
    ASSERT_TRUE(frames);
    ASSERT_TRUE(test::spinUntil([&] { return frames->frameCount() > 3; }, std::chrono::seconds(60)));
    test::spinUntil([&] { return !frames->pictureWaiting(); });
    const quint64 before = frames->frameCount();
    // The UI thread is held for over ten of the camera's frames (30 a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_LE(frames->frameCount(), before + 1);
    EXPECT_TRUE(test::spinUntil([&] { return frames->frameCount() > before + 2; }, std::chrono::seconds(60)))
        << "pictures come again once the screens have taken the waiting one";
}

// A call left gives back what it took: its connections' threads end, and the last picture of a watched
// video no longer holds the decoder's buffers.
TEST_F(MediaLoopback, ALeftCallLeavesNoThreadsOrPicturesBehind) {
    VirtualMicrophone mic(QStringLiteral("mic-left"));
    ASSERT_TRUE(mic.ready());
    const QString screen = videoBot(server(), room_, QStringLiteral("200#screen"), "screen", 640, 360);
    for (int call = 0; call < 2; ++call) {
        auto room = joined(QStringLiteral("42"));
        ASSERT_FALSE(test::runTask(room->publishMicrophone(mic.capture(), false)).isEmpty());
        const auto frames = room->remoteVideo(screen);
        ASSERT_TRUE(frames);
        ASSERT_TRUE(test::spinUntil([&] { return frames->frameCount() > 3; }, std::chrono::seconds(60)));
        ASSERT_FALSE(callThreads().isEmpty()) << "the call's connections run threads of their own";
        room->disconnect();
        room.reset();
        EXPECT_TRUE(test::spinUntil([&] { return callThreads().isEmpty(); }))
            << "left after call " << call + 1 << ": " << callThreads().join(u' ').toStdString();
        EXPECT_TRUE(frames->ended());
        EXPECT_TRUE(frames->latest().isNull());
    }
}

// The sid of `identity`'s video as `viewer` lists it, once listed (empty when it never is).
QString listedVideo(LiveKitRoom& viewer, const QString& identity) {
    QString sid;
    test::spinUntil([&] {
        for (const auto& p : viewer.remoteParticipants())
            for (const auto& t : p.tracks)
                if (p.identity == identity && t.kind == TrackKind::video) sid = t.sid;
        return !sid.isEmpty();
    });
    return sid;
}

// A camera published on its own connection (a test picture) reaches a second participant decoded at the
// published size, and both connections' statistics carry the W3C figures of the call.
TEST_F(MediaLoopback, PublishedCameraReachesTheOtherParticipantWithStatistics) {
    auto viewer = joined(QStringLiteral("7"));
    LiveKitOwnMedia own(OwnMediaOptions{.media = true, .loopbackOnly = true, .testSource = true});
    auto track = test::runTask(own.openCamera(OwnVideoCapture{.width = 320, .height = 240, .frameRate = 15}));
    auto publisher = own.createRoom();
    test::runTask(publisher->connect(test::mediaUrl(server()), test::mediaToken("42#camera", room_), 10000));
    ASSERT_TRUE(publisher->hasLocalParticipant());
    test::runTask(publisher->publishVideo(
        track,
        OwnPublishOptions{.trackName = QStringLiteral("camera"), .maxFrameRate = 15, .maxBitrate = 400'000}));
    const QString sid = listedVideo(*viewer, QStringLiteral("42#camera"));
    ASSERT_FALSE(sid.isEmpty());
    const auto frames = viewer->remoteVideo(sid);
    EXPECT_TRUE(test::spinUntil([&] { return frames->frameCount() > 5; }, std::chrono::seconds(60)))
        << "frames " << frames->frameCount();
    EXPECT_EQ(frames->frameSize(), QSize(320, 240));
    // The self view shows what is sent.
    EXPECT_GT(track->frames()->frameCount(), 0u);
    EXPECT_EQ(track->frames()->frameSize(), QSize(320, 240));

    const auto reports = test::runTask(viewer->stats(SignalTargetKind::subscriber));
    const auto inbound = std::find_if(reports.begin(), reports.end(), [](const MediaStatsReport& r) {
        return r.type == u"inbound-rtp" && r.values.value("kind").toString() == u"video";
    });
    ASSERT_NE(inbound, reports.end());
    EXPECT_GT(inbound->values.value("packetsReceived").toLongLong(), 5);
    EXPECT_GT(inbound->values.value("bytesReceived").toDouble(), 1000);
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const auto& r) { return r.type == u"candidate-pair"; }));
    test::runTask(publisher->disconnect());
    publisher->dispose();
}

// A camera publishes its simulcast layers (a quarter, a half and the whole picture, each an RTP stream of
// its own in one m-line); a viewer gets the whole picture, and the layer that covers a smaller size once
// it asks for one.
TEST_F(MediaLoopback, SimulcastCameraSendsItsLayersAndTheViewerGetsTheSizeItAsksFor) {
    auto viewer = joined(QStringLiteral("7"));
    LiveKitOwnMedia own(OwnMediaOptions{.media = true, .loopbackOnly = true, .testSource = true});
    auto track = test::runTask(own.openCamera(OwnVideoCapture{.width = 640, .height = 360, .frameRate = 15}));
    auto publisher = own.createRoom();
    test::runTask(publisher->connect(test::mediaUrl(server()), test::mediaToken("42#camera", room_), 10000));
    test::runTask(publisher->publishVideo(track, OwnPublishOptions{.trackName = QStringLiteral("camera"),
                                                                   .maxFrameRate = 15,
                                                                   .maxBitrate = 800'000,
                                                                   .simulcast = true}));
    const QString sid = listedVideo(*viewer, QStringLiteral("42#camera"));
    ASSERT_FALSE(sid.isEmpty());
    const auto layerPackets = [&] {
        std::map<std::string, int> out;
        const auto me = test::serverParticipant(server(), room_, QStringLiteral("42#camera"));
        for (const auto& layer : me.at("tracks").at(0).at("layers"))
            out[layer.at("rid").get<std::string>()] = layer.at("packets").get<int>();
        return out;
    };
    EXPECT_TRUE(test::spinUntil([&] {
        const auto layers = layerPackets();
        return layers.size() == 3 &&
               std::all_of(layers.begin(), layers.end(), [](const auto& l) { return l.second > 10; });
    })) << "every layer sends";
    const auto frames = viewer->remoteVideo(sid);
    EXPECT_TRUE(
        test::spinUntil([&] { return frames->frameSize() == QSize(640, 360); }, std::chrono::seconds(60)))
        << "first picture " << frames->frameSize().width() << "x" << frames->frameSize().height();

    viewer->setTrackDimensions(sid, 320, 180);
    EXPECT_TRUE(
        test::spinUntil([&] { return frames->frameSize() == QSize(320, 180); }, std::chrono::seconds(60)))
        << "picture after asking for 320x180: " << frames->frameSize().width() << "x"
        << frames->frameSize().height();
    const auto seat = test::serverParticipant(server(), room_, QStringLiteral("7"));
    EXPECT_EQ(seat.at("layersForwarded").value(sid.toStdString(), std::string()), "h");
    const quint64 shown = frames->frameCount();
    EXPECT_TRUE(test::spinUntil([&] { return frames->frameCount() > shown + 5; }))
        << "the smaller layer keeps playing";
    test::runTask(publisher->disconnect());
    publisher->dispose();
}

}  // namespace
}  // namespace talemo::voice::media

namespace talemo::voice::media {
namespace {

// A screen shared in layers: both reach the server, the viewer who asks for a small picture gets the half
// size, and the own preview shows that lower layer's pictures (scaled once for the encoder and the preview).
TEST_F(MediaLoopback, SimulcastScreenSendsBothLayersAndPreviewsTheLowerOne) {
    auto viewer = joined(QStringLiteral("7"));
    LiveKitRoom publisher(
        RoomOptions{.media = true, .loopbackOnly = true, .autoSubscribe = false, .playback = false});
    test::runTask(publisher.connect(test::mediaUrl(server()), test::mediaToken("42#screen", room_)));
    auto preview = std::make_shared<VideoFrameSource>();
    test::runTask(publisher.publishVideo(VideoCaptureSpec{.source = VideoCaptureSpec::Source::test,
                                                          .pattern = QStringLiteral("ball"),
                                                          .width = 640,
                                                          .height = 360,
                                                          .frameRate = 15,
                                                          .maxBitrate = 800'000,
                                                          .simulcast = true,
                                                          .screenContent = true},
                                         QStringLiteral("screen-share-video"), TrackSourceKind::screenShare,
                                         preview));
    const QString sid = listedVideo(*viewer, QStringLiteral("42#screen"));
    ASSERT_FALSE(sid.isEmpty());
    EXPECT_TRUE(test::spinUntil([&] {
        const auto me = test::serverParticipant(server(), room_, QStringLiteral("42#screen"));
        const auto& layers = me.at("tracks").at(0).at("layers");
        return layers.size() == 2 && std::all_of(layers.begin(), layers.end(), [](const auto& l) {
                   return l.at("packets").template get<int>() > 10;
               });
    })) << "every layer sends";
    EXPECT_TRUE(test::spinUntil([&] { return preview->frameSize() == QSize(320, 180); }))
        << "preview " << preview->frameSize().width() << "x" << preview->frameSize().height();
    viewer->setTrackDimensions(sid, 320, 180);
    const auto frames = viewer->remoteVideo(sid);
    EXPECT_TRUE(
        test::spinUntil([&] { return frames->frameSize() == QSize(320, 180); }, std::chrono::seconds(60)))
        << "picture after asking for 320x180: " << frames->frameSize().width() << "x"
        << frames->frameSize().height();
    publisher.disconnect();
}

// Discontinuous transmission: while the microphone hears a tone it sends a packet every 20 ms; in silence
// it sends next to nothing (a packet of comfort noise now and then).
TEST_F(MediaLoopback, ASilentMicrophoneSendsNextToNothing) {
    VirtualMicrophone mic(QStringLiteral("mic"));
    ASSERT_TRUE(mic.ready());
    auto room = joined(QStringLiteral("42"));
    ASSERT_FALSE(test::runTask(room->publishMicrophone(mic.capture(), false)).isEmpty());
    // The packets sent and the media time the microphone captured, read together.
    struct Count {
        qint64 packets = -1;
        double seconds = 0;
    };
    const auto count = [&] {
        Count out;
        for (const auto& r : test::runTask(room->stats(SignalTargetKind::publisher))) {
            if (r.type == u"outbound-rtp" && r.values.value("kind").toString() == u"audio")
                out.packets = r.values.value("packetsSent").toLongLong();
            if (r.type == u"media-source") out.seconds = r.values.value("totalSamplesDuration").toDouble();
        }
        return out;
    };
    // The packets sent over the next second of captured sound, however long the machine takes for it.
    const auto overASecond = [&] {
        const Count before = count();
        Count after = before;
        test::spinUntil(
            [&] {
                after = count();
                return after.seconds - before.seconds >= 1.0;
            },
            std::chrono::seconds(30));
        return std::pair{after.packets - before.packets, after.seconds - before.seconds};
    };
    // The first packets wait for the connection and the encoder: a loaded machine takes its time.
    ASSERT_TRUE(test::spinUntil([&] { return count().packets > 50; }, std::chrono::seconds(60)))
        << "the microphone's packets did not start";
    // A 20 ms packet for each 20 ms of the tone: 50 a second (half of it leaves room for the encoder's lag).
    const auto [talking, talkingSeconds] = overASecond();
    ASSERT_GE(talkingSeconds, 1.0) << "captured sound";
    EXPECT_GE(double(talking) / talkingSeconds, 25.0)
        << talking << " packets in " << talkingSeconds << " s of tone";
    mic.silence();
    qint64 quiet = 0;
    double quietSeconds = 1;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            std::tie(quiet, quietSeconds) = overASecond();
            return quietSeconds >= 1.0 && double(quiet) / quietSeconds < 10;
        },
        std::chrono::seconds(60)))
        << quiet << " packets in " << quietSeconds << " s of silence";
}

// The statistics of a room that sends its microphone and receives a tone and a camera: the sent audio stream
// with its codec and the level of its source, and each received stream of its own kind, although the
// connection bundles them (webrtcbin labels every stream of a bundle with the last pad's kind).
TEST_F(MediaLoopback, TheStatisticsTellEachStreamsKindAndTheMicrophonesLevel) {
    VirtualMicrophone mic(QStringLiteral("mic"));
    ASSERT_TRUE(mic.ready());
    const QString tone = bot(QStringLiteral("200"), 0.3);
    const QString camera = videoBot(server(), room_, QStringLiteral("201#camera"), "camera", 320, 180);
    auto room = joined(QStringLiteral("42"));
    ASSERT_FALSE(test::runTask(room->publishMicrophone(mic.capture(), false)).isEmpty());
    ASSERT_TRUE(settledLevel(*room, tone, -13.5, 1.0).has_value());
    const auto frames = room->remoteVideo(camera);
    ASSERT_TRUE(test::spinUntil([&] { return frames->frameCount() > 3; }, std::chrono::seconds(60)));

    const auto ofKind = [](const std::vector<MediaStatsReport>& reports, const char* type, const char* kind) {
        std::vector<MediaStatsReport> out;
        for (const auto& r : reports)
            if (r.type == QLatin1String(type) && r.values.value("kind").toString() == QLatin1String(kind))
                out.push_back(r);
        return out;
    };
    std::vector<MediaStatsReport> received;
    // Once the tone's stream has counted a second of packets.
    EXPECT_TRUE(test::spinUntil(
        [&] {
            received = test::runTask(room->stats(SignalTargetKind::subscriber));
            const auto audio = ofKind(received, "inbound-rtp", "audio");
            return audio.size() == 1 && audio.front().values.value("packetsReceived").toLongLong() > 50;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(ofKind(received, "inbound-rtp", "audio").size(), 1u) << "the tone";
    ASSERT_EQ(ofKind(received, "inbound-rtp", "video").size(), 1u) << "the camera";
    EXPECT_GT(ofKind(received, "inbound-rtp", "video").front().values.value("bytesReceived").toDouble(),
              1000);
    // The bundle's one transport has selected its pair once.
    const auto transport =
        std::find_if(received.begin(), received.end(), [](const auto& r) { return r.type == u"transport"; });
    ASSERT_NE(transport, received.end());
    EXPECT_EQ(transport->values.value("selectedCandidatePairChanges").toLongLong(), 1);

    // Once the microphone has sent its first packets.
    std::vector<MediaStatsReport> sent;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            sent = test::runTask(room->stats(SignalTargetKind::publisher));
            const auto audio = ofKind(sent, "outbound-rtp", "audio");
            return audio.size() == 1 && audio.front().values.value("packetsSent").toLongLong() > 10;
        },
        std::chrono::seconds(60)));
    const auto outbound = ofKind(sent, "outbound-rtp", "audio");
    ASSERT_EQ(outbound.size(), 1u);
    const QString codecId = outbound.front().values.value("codecId").toString();
    const auto codec = std::find_if(sent.begin(), sent.end(), [&](const auto& r) { return r.id == codecId; });
    ASSERT_NE(codec, sent.end());
    EXPECT_EQ(codec->values.value("mimeType").toString().toLower(), QStringLiteral("audio/opus"));
    EXPECT_FALSE(codec->values.value("sdpFmtpLine").toString().startsWith(u"111"))
        << "the line, without its type";
    // The tone (a 0.3 sine, RMS 0.21) as the microphone's source level.
    const auto source = ofKind(sent, "media-source", "audio");
    ASSERT_EQ(source.size(), 1u);
    EXPECT_NEAR(source.front().values.value("audioLevel").toDouble(), 0.21, 0.05);
}

}  // namespace
}  // namespace talemo::voice::media

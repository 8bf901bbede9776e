// Voice records: join results, participants, presence, affinity, playback settings, media tokens, and the
// plain values of the voice engine, the note recorder and the call screens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "contract_checks.h"
#include "core/config/app_config.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/contracts/voice_capture_error.h"
#include "core/contracts/voice_note_track.h"
#include "core/contracts/voice_record_state.h"
#include "core/json/codec.h"
#include "core/record_helpers/links.h"
#include "core/record_helpers/voice_volume.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using talemo::test::expectRoundTrip;
using talemo::test::without;
using namespace talemo::contracts;

namespace {

const char* const participantJson =
    R"({"userId": "7", "displayName": "Ann", "username": "ann", "muted": false, "deafened": false,
        "streaming": false})";

Json withKey(const char* text, const char* key, const Json& value) {
    Json json = parseJson(text);
    json[key] = value;
    return json;
}

// Points the REST endpoint somewhere for one test and restores it afterwards.
class ApiEndpoint {
public:
    explicit ApiEndpoint(const QString& api) : saved_(talemo::config::AppConfig::current()) {
        auto config = saved_;
        config.api = api;
        talemo::config::AppConfig::setCurrent(config);
    }
    ~ApiEndpoint() { talemo::config::AppConfig::setCurrent(saved_); }

private:
    talemo::config::AppConfig saved_;
};

}  // namespace

TEST(VoiceRecords, RoundTrip) {
    expectRoundTrip<VoiceJoinResult>(R"({"token": "t", "url": "wss://m", "roomName": "r", "serverId": "1"})");
    expectRoundTrip<VoiceJoinResult>(
        R"({"token": "t", "url": "wss://m", "roomName": "r", "serverId": "1", "listenOnly": "muted_by_staff",
            "participants": [{"userId": "7", "displayName": "A", "username": "a", "muted": true, "deafened": false,
                              "streaming": true, "stream": {"streamId": "s", "startedAt": "x", "sourceType": "window",
                              "title": "T"}, "videoOn": true, "joinedAt": "2024-01-01T00:00:00Z", "hidden": true,
                              "discriminator": "0042", "avatarId": "av"}]})");
    expectRoundTrip<CallJoinResult>(R"({"token": "t", "url": "u", "roomName": "r", "ringing": false})");
    expectRoundTrip<VoiceRejoinResult>(R"({"serverId": "1", "participants": []})");
    expectRoundTrip<VoiceParticipant>(participantJson);
    expectRoundTrip<VoiceStreamState>(R"({"streamId": "s", "startedAt": "x"})");
    expectRoundTrip<VoicePresenceSnapshot>(R"({"byChannel": [{"channelId": "c", "count": 3}]})");
    expectRoundTrip<VoicePresenceChannel>(R"({"channelId": "c"})");
    expectRoundTrip<VoiceAffinityPayload>(
        R"({"channels": [{"serverId": "1", "channelId": "2", "score": 2}, {"serverId": "1", "channelId": "3", "score": 0.5}]})");
    expectRoundTrip<VoiceAffinityChannel>(R"({"serverId": "1", "channelId": "2"})");
    // Playback settings have no text form.
    const auto settings = VoiceParticipantAudioSettings::fromJson(
        parseJson(R"({"volume": 0, "muted": true, "streamVolume": 400, "streamMuted": true})"));
    EXPECT_EQ(VoiceParticipantAudioSettings::fromJson(settings.toJson()), settings);
    EXPECT_EQ(VoiceParticipantAudioSettings::fromJson(settings.toJson()).hash(), settings.hash());
    EXPECT_EQ(settings.copyWith({}), settings);
    expectRoundTrip<VoiceStreamPublisherToken>(
        R"({"token": "t", "url": "u", "roomName": "r", "identity": "i"})");
    expectRoundTrip<VoiceStreamViewerToken>(R"({"token": "t", "url": "u", "roomName": "r"})");
}

TEST(VoiceRecords, JoinAndPresenceEdges) {
    const VoiceParticipant participant = VoiceParticipant::fromJson(parseJson(participantJson));
    EXPECT_EQ(participant.discriminator, QStringLiteral("0000"));
    EXPECT_FALSE(participant.videoOn);
    EXPECT_FALSE(participant.hidden);
    EXPECT_FALSE(participant.stream.has_value());
    for (const char* flag : {"muted", "deafened", "streaming"}) {
        SCOPED_TRACE(flag);
        EXPECT_THROW(VoiceParticipant::fromJson(without(participantJson, flag)), TypeFailure);
        EXPECT_THROW(VoiceParticipant::fromJson(withKey(participantJson, flag, Json())), TypeFailure);
    }

    const char* join = R"({"token": "t", "url": "u", "roomName": "r", "serverId": "1", "listenOnly": null})";
    const VoiceJoinResult result = VoiceJoinResult::fromJson(parseJson(join));
    EXPECT_TRUE(result.participants.empty());
    EXPECT_FALSE(result.listenOnly.has_value());
    // One broken participant fails the whole result.
    Json broken = parseJson(join);
    broken["participants"] = Json::array({parseJson(participantJson), parseJson(R"({"userId": "8"})")});
    EXPECT_THROW(VoiceJoinResult::fromJson(broken), TypeFailure);
    EXPECT_THROW(VoiceJoinResult::fromJson(withKey(join, "token", Json())), TypeFailure);
    EXPECT_THROW(
        VoiceStreamPublisherToken::fromJson(parseJson(R"({"token": "t", "url": "u", "roomName": "r"})")),
        TypeFailure);
    // Media tokens stay out of text forms.
    EXPECT_FALSE(result.toString().contains(QStringLiteral("token: t")));
    EXPECT_TRUE(result.toString().contains(QStringLiteral("token: ***")));

    const char* call = R"({"token": "t", "url": "u", "roomName": "r"})";
    const CallJoinResult noRing = CallJoinResult::fromJson(parseJson(call));
    const CallJoinResult ringFalse = CallJoinResult::fromJson(withKey(call, "ringing", false));
    EXPECT_FALSE(noRing.ringing.has_value());
    EXPECT_EQ(ringFalse.ringing, false);
    EXPECT_NE(noRing, ringFalse);

    Json channel = parseJson(R"({"channelId": "c", "count": 3})");
    channel["participants"] = Json::array({parseJson(participantJson)});
    const VoicePresenceChannel counted = VoicePresenceChannel::fromJson(channel);
    EXPECT_EQ(counted.count, 3);
    EXPECT_EQ(counted.participants.size(), 1u);
}

TEST(VoiceRecords, AffinityScoresKeepTheirNumberKind) {
    struct Case {
        const char* json;
        const char* written;
    };
    const Case cases[] = {
        {R"({"serverId": "1", "channelId": "2", "score": 2})", "2"},
        {R"({"serverId": "1", "channelId": "2", "score": 2.5})", "2.5"},
        {R"({"serverId": "1", "channelId": "2"})", "0"},
        {R"({"serverId": "1", "channelId": "2", "score": null})", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(VoiceAffinityChannel::fromJson(parseJson(c.json)).toJson().at("score").dump(), c.written);
    }
    EXPECT_THROW(
        VoiceAffinityChannel::fromJson(parseJson(R"({"serverId": "1", "channelId": "2", "score": "2"})")),
        TypeFailure);
}

TEST(VoiceRecords, ClampParticipantVolume) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {{std::nan(""), 100}, {inf, 100},  {-inf, 100}, {-5, 0},
                                            {1000, 400},         {2.5, 3},    {-0.5, 0},   {150.5, 151},
                                            {0.49, 0},           {399.6, 400}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(talemo::voice::clampParticipantVolume(value), expected);
    }
}

TEST(VoiceParticipantAudioSettings, ReadingNeverFails) {
    struct Case {
        const char* json;
        std::int64_t volume;
        bool muted;
        std::int64_t streamVolume;
        bool streamMuted;
    };
    const Case cases[] = {
        {R"({"volume": 150.5, "muted": "true"})", 151, false, 100, false},
        {R"({"volume": -3})", 0, false, 100, false},
        {R"({"volume": 1000, "streamVolume": 2.5})", 400, false, 3, false},
        {R"({"volume": "80", "streamVolume": null, "muted": 1, "streamMuted": true})", 100, false, 100, true},
        {R"({"volume": 18446744073709551615, "muted": true})", 400, true, 100, false},
        {R"({})", 100, false, 100, false},
        {R"([1, 2])", 100, false, 100, false},
        {R"(null)", 100, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto settings = VoiceParticipantAudioSettings::fromJson(parseJson(c.json));
        EXPECT_EQ(settings,
                  (VoiceParticipantAudioSettings{c.volume, c.muted, c.streamVolume, c.streamMuted}));
    }
    EXPECT_EQ(VoiceParticipantAudioSettings{}.toJson().dump(),
              R"({"volume":100,"muted":false,"streamVolume":100,"streamMuted":false})");
    // Copies store what they are given; callers clamp first.
    const auto loud = VoiceParticipantAudioSettings{}.copyWith({.streamVolume = std::int64_t{1000}});
    EXPECT_EQ(loud.streamVolume, 1000);
    EXPECT_EQ(loud.volume, 100);
    EXPECT_NE(loud.hash(), VoiceParticipantAudioSettings{}.hash());
}

TEST(VoiceRecords, MediaPathAndServerNode) {
    struct Case {
        std::optional<QString> candidateType, protocol, relay, local;
        bool degraded;
        const char* text;
    };
    const Case cases[] = {
        {QStringLiteral("host"), QStringLiteral("TCP"), std::nullopt, std::nullopt, true, "host/TCP"},
        {QStringLiteral("relay"), QStringLiteral("udp"), QStringLiteral("tls"), QStringLiteral("10.0.0.2"),
         true, "relay/udp relay:tls local:10.0.0.2"},
        {QStringLiteral("srflx"), QStringLiteral("udp"), std::nullopt, QStringLiteral("1.2.3.4"), false,
         "srflx/udp local:1.2.3.4"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "-/-"},
        {std::nullopt, std::nullopt, QStringLiteral("udp"), std::nullopt, true, "-/- relay:udp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VoiceMediaPath path{c.candidateType, c.protocol, c.relay, c.local};
        EXPECT_EQ(path.degraded(), c.degraded);
        EXPECT_EQ(path.toString(), QString::fromUtf8(c.text));
    }

    EXPECT_EQ((VoiceServerNode{.id = "n7", .version = "1.8"}).toString(), QStringLiteral("- n7 v1.8"));
    EXPECT_EQ((VoiceServerNode{.id = "n7", .region = "eu"}).toString(), QStringLiteral("eu n7"));
    EXPECT_NE((VoiceServerNode{.id = "n7", .region = "eu"}), (VoiceServerNode{.id = "n7"}));
}

TEST(VoiceRecords, PlainValuesOfScreensAndErrors) {
    using talemo::voice::VoiceErrorKind;
    using talemo::voice::VoiceVideoKind;
    EXPECT_EQ((VoiceVideoRequest{.userId = "7", .kind = VoiceVideoKind::camera, .self = true, .mirror = true})
                  .toString(),
              QStringLiteral("VoiceVideoRequest(7, camera, self: true, mirror: true)"));
    EXPECT_EQ((VoiceVideoRequest{.userId = "7", .kind = VoiceVideoKind::screen}).toString(),
              QStringLiteral("VoiceVideoRequest(7, screen, self: false, mirror: false)"));
    EXPECT_NE((VoiceVideoRequest{.userId = "7", .kind = VoiceVideoKind::screen}),
              (VoiceVideoRequest{.userId = "7", .kind = VoiceVideoKind::camera}));

    EXPECT_EQ((RailFold{.camera = true, .screen = true}).toString(),
              QStringLiteral("RailFold(camera: true, screen: true, afk: false)"));
    EXPECT_EQ((RailFold{.afk = true}), (RailFold{.afk = true}));

    const VoiceError denied{VoiceErrorKind::micDenied, QStringLiteral("Microphone permission denied")};
    EXPECT_EQ(denied,
              (VoiceError{VoiceErrorKind::micDenied, QStringLiteral("Microphone permission denied")}));
    EXPECT_NE(denied,
              (VoiceError{VoiceErrorKind::cameraDenied, QStringLiteral("Microphone permission denied")}));
    EXPECT_NE(denied, (VoiceError{VoiceErrorKind::micDenied}));

    using talemo::voice_notes::VoiceCaptureFailure;
    EXPECT_EQ(VoiceCaptureError(VoiceCaptureFailure::denied).toString(),
              QStringLiteral("VoiceCaptureError(denied)"));
    const VoiceCaptureError failed(VoiceCaptureFailure::failed, QStringLiteral("device busy"));
    EXPECT_EQ(failed.toString(), QStringLiteral("VoiceCaptureError(failed: device busy)"));
    EXPECT_STREQ(failed.what(), "VoiceCaptureError(failed: device busy)");

    VoiceDiagSample sample;
    EXPECT_TRUE(sample.isEmpty());
    EXPECT_EQ(sample.inboundStreams, 0);
    sample.codec = QStringLiteral("audio/opus");
    EXPECT_FALSE(sample.isEmpty());
    EXPECT_FALSE((VoiceDiagSample{.rttMs = 12.0}).isEmpty());
    EXPECT_TRUE((VoiceDiagSample{.sendLossPct = 1.0, .inboundStreams = 2}).isEmpty());

    EXPECT_TRUE(VoiceStatsFrame{}.isEmpty());
    EXPECT_FALSE(
        (VoiceStatsFrame{.subscriber = {VoiceStatsReport{.id = "r", .type = "inbound-rtp"}}}).isEmpty());
}

TEST(VoiceCornerSpec, DesktopGeometryBySize) {
    const VoiceCornerSpec small{18, 2, 9, -4};
    const VoiceCornerSpec medium{20, 2.5, 10, -4};
    const VoiceCornerSpec large{28, 3, 14, -2};
    const std::pair<double, std::optional<VoiceCornerSpec>> cases[] = {
        {38, small},         {40, small},          {39.6, small},     {38.4, small},
        {37.5, small},       {44, medium},         {43.5, medium},    {88, large},
        {42, std::nullopt},  {37.4, std::nullopt}, {0, std::nullopt}, {std::nan(""), std::nullopt},
        {-40, std::nullopt},
    };
    for (const auto& [size, expected] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(VoiceCornerSpec::desktopFor(size), expected);
    }
}

TEST(VoiceRecordState, CopiesClearOnlyWhatTheyAreGiven) {
    using namespace talemo::voice_notes;
    const VoiceRecordState taken{.phase = VoiceRecordPhase::preview,
                                 .kind = RecordKind::video,
                                 .conversationId = QStringLiteral("c1"),
                                 .elapsed = std::chrono::milliseconds(4200),
                                 .bars = {0.1, 0.5},
                                 .path = QStringLiteral("/tmp/take.ogg"),
                                 .duration = std::chrono::milliseconds(4200),
                                 .envelope = talemo::json::List<std::int64_t>{1, 2},
                                 .notice = VoiceRecordNotice::tooShort,
                                 .noticeSeq = 3,
                                 .silence = VideoNoteSilence::noMicrophone};
    EXPECT_EQ(taken.copyWith({}), taken);
    EXPECT_EQ(taken.copyWith({}).hash(), taken.hash());

    const VoiceRecordState cleared = taken.copyWith({.path = std::optional<QString>(),
                                                     .duration = talemo::clear,
                                                     .envelope = talemo::clear,
                                                     .notice = talemo::clear,
                                                     .silence = talemo::clear});
    EXPECT_FALSE(cleared.path.has_value());
    EXPECT_FALSE(cleared.duration.has_value());
    EXPECT_FALSE(cleared.envelope.has_value());
    EXPECT_FALSE(cleared.notice.has_value());
    EXPECT_FALSE(cleared.silence.has_value());
    EXPECT_EQ(cleared.kind, RecordKind::video);
    EXPECT_EQ(cleared.conversationId, QStringLiteral("c1"));
    EXPECT_EQ(cleared.bars, taken.bars);

    const VoiceRecordState idle = taken.copyWith({.phase = VoiceRecordPhase::idle, .elapsed = talemo::clear});
    EXPECT_EQ(idle.path, taken.path);
    EXPECT_EQ(idle.elapsed, taken.elapsed);  // a field that always holds a value keeps it when told to clear
    EXPECT_EQ(idle.phase, VoiceRecordPhase::idle);

    EXPECT_NE(taken.copyWith({.bars = talemo::json::List<double>{0.1, 0.6}}), taken);
    // An empty envelope is not an absent one.
    EXPECT_NE(cleared.copyWith({.envelope = talemo::json::List<std::int64_t>{}}), cleared);
    EXPECT_NE(taken.copyWith({.duration = std::chrono::milliseconds(4201)}), taken);
}

TEST(VoiceNoteTrack, SourcesOfAttachmentAddresses) {
    const ApiEndpoint api(QStringLiteral("https://api.example:8443/base/"));
    struct Case {
        const char* address;
        const char* source;  // null: none
    };
    const Case cases[] = {
        {"", nullptr},
        {"file:///tmp/notes/a%20b.ogg", "/tmp/notes/a b.ogg"},
        {"FILE:///tmp/x.ogg", "/tmp/x.ogg"},
        {"file:///tmp/x.ogg?v=1", nullptr},
        {"/api/media/7", "https://api.example:8443/api/media/7"},
        {"api/media/7", "https://api.example:8443/api/media/7"},
        {"https://cdn.example/v.ogg", "https://cdn.example/v.ogg"},
        {"HTTP://cdn.example/v.ogg", "HTTP://cdn.example/v.ogg"},
        {"ftp://cdn.example/v.ogg", nullptr},
        {"data:audio/ogg;base64,T2dnUw==", nullptr},
        {"Javascript:x", nullptr},
        {"%%not a uri", "https://api.example:8443/%%not a uri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto source = VoiceNoteTrack::sourceOf(QString::fromUtf8(c.address));
        if (c.source == nullptr) {
            EXPECT_FALSE(source.has_value()) << source->toStdString();
        } else {
            EXPECT_EQ(source, QString::fromUtf8(c.source));
        }
    }

    const ApiEndpoint plain(QStringLiteral("http://127.0.0.1:8787"));
    EXPECT_EQ(talemo::media::resolveApiUrl(QStringLiteral("/a")), QStringLiteral("http://127.0.0.1:8787/a"));
    EXPECT_EQ(talemo::media::resolveApiUrl(QStringLiteral("a")), QStringLiteral("http://127.0.0.1:8787/a"));
    // A local file or another scheme is never joined to the endpoint.
    EXPECT_EQ(talemo::media::resolveApiUrl(QStringLiteral("file:///etc/passwd")), QString());
    EXPECT_EQ(talemo::media::resolveApiUrl(QStringLiteral("gopher:x")), QString());
    EXPECT_EQ(talemo::media::resolveApiUrl(QStringLiteral("a/b:c")),
              QStringLiteral("http://127.0.0.1:8787/a/b:c"));
}

TEST(VoiceNoteTrack, TracksOfVoiceNoteAttachments) {
    const ApiEndpoint api(QStringLiteral("http://127.0.0.1:8787"));
    // The track holds the row without looking into it; any pointer serves to see that it is kept.
    const auto owner = std::make_shared<int>(0);
    const std::shared_ptr<const talemo::conversations::UiMessage> row(
        owner, reinterpret_cast<const talemo::conversations::UiMessage*>(owner.get()));
    const AttachmentPayload note{.url = "/api/media/5",
                                 .filename = "v.ogg",
                                 .type = "audio/ogg",
                                 .size = 10,
                                 .voice = true,
                                 .durationMs = 1500};

    const auto track = VoiceNoteTrack::of(row, note, QStringLiteral("m1:0"), true, false);
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(track->id, QStringLiteral("m1:0"));
    EXPECT_EQ(track->source, QStringLiteral("http://127.0.0.1:8787/api/media/5"));
    EXPECT_EQ(track->duration, std::chrono::milliseconds(1500));
    EXPECT_EQ(track->message, row);
    EXPECT_TRUE(track->mine);

    const auto unknownLength =
        VoiceNoteTrack::of(nullptr, note.copyWith({.durationMs = talemo::clear}), "x", false, false);
    ASSERT_TRUE(unknownLength.has_value());
    EXPECT_EQ(unknownLength->duration, std::chrono::milliseconds(0));
    EXPECT_FALSE(VoiceNoteTrack::of(row, note.copyWith({.url = QString()}), "x", false, false).has_value());
}

// The settings record: reading stored forms of any age, writing the compact form, copies and defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "features/preferences/settings_state.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

preferences::SettingsState read(const char* text) {
    return preferences::SettingsState::fromJson(json::parseJson(text));
}

}  // namespace

// Each row: a stored object, a member and the value it reads back as (through toJson, so a row checks the
// reader and the writer of that member together).
TEST(SettingsRead, MembersFollowTheirReadingRules) {
    struct Case {
        const char* stored;
        const char* member;
        Json expected;
    };
    const Case cases[] = {
        {R"({})", "voiceMode", "ptt"},
        {R"({"voiceMode":"vad"})", "voiceMode", "vad"},
        {R"({"voiceMode":"VAD"})", "voiceMode", "ptt"},
        {R"({"pttKey":""})", "pttKey", "Space"},
        {R"({"muteKey":""})", "muteKey", nullptr},
        {R"({"muteKey":"KeyM"})", "muteKey", "KeyM"},
        {R"({"vadThreshold":0.9})", "vadThreshold", 0.9},
        {R"({"vadThreshold":"0.1"})", "vadThreshold", 0.04},
        {R"({"vadAutoSensitivity":"true"})", "vadAutoSensitivity", false},
        {R"({"vadAutoSensitivity":1})", "vadAutoSensitivity", false},
        {R"({"soundVolume":0.555})", "soundVolume", 0.56},
        {R"({"soundVolume":7})", "soundVolume", 1.0},
        {R"({"soundVolume":-1})", "soundVolume", 0.0},
        {R"({"screenShareCodec":"H264"})", "screenShareCodec", "vp8"},
        {R"({"screenShareCodec":"h264"})", "screenShareCodec", "h264"},
        {R"({"screenShareSourceTab":"screen"})", "screenShareSourceTab", "screen"},
        {R"({"screenShareSourceTab":"tab"})", "screenShareSourceTab", "window"},
        {R"({"screenShareQuality":"4k"})", "screenShareQuality", "1080p"},
        {R"({"screenShareQuality":"1440p"})", "screenShareQuality", "1440p"},
        {R"({"screenShareFps":45})", "screenShareFps", 30},
        {R"({"screenShareFps":60.0})", "screenShareFps", 30},
        {R"({"screenShareFps":60})", "screenShareFps", 60},
        {R"({"updateAutoInstall":"false"})", "updateAutoInstall", true},
        {R"({"updateAutoInstall":false})", "updateAutoInstall", false},
        {R"({"updateChannel":"nightly"})", "updateChannel", nullptr},
        {R"({"updateChannel":"beta"})", "updateChannel", "beta"},
        {R"({"outputVolume":250.6})", "outputVolume", 251},
        {R"({"outputVolume":-5})", "outputVolume", 0},
        {R"({"outputVolume":1000})", "outputVolume", 400},
        {R"({"micVolume":"50"})", "micVolume", 100},
        {R"({"emojiSkinTone":7})", "emojiSkinTone", 5},
        {R"({"emojiSkinTone":-1})", "emojiSkinTone", 0},
        {R"({"emojiSkinTone":2.0})", "emojiSkinTone", 0},
        {R"({"emojiSkinTone":18446744073709551615})", "emojiSkinTone", 5},
        {R"({"uiScale":1.2})", "uiScale", 1.25},
        {R"({"uiScale":5})", "uiScale", 1.4},
        {R"({"uiScale":0.1})", "uiScale", 0.8},
        {R"({"uiScale":"1.1"})", "uiScale", 1.0},
        {R"({"glassTransparency":2})", "glassTransparency", 1.0},
        {R"({"glassTransparency":-0.5})", "glassTransparency", 0.0},
        {R"({"schemeId":""})", "schemeId", "graphite"},
        {R"({"schemeId":"custom"})", "schemeId", "graphite"},
        {R"({"v":3,"schemeId":"custom"})", "schemeId", "custom"},
        {R"({"stickerSuggest":"mine"})", "stickerSuggest", "mine"},
        {R"({"stickerSuggest":"none"})", "stickerSuggest", "all"},
        {R"({"mediaCacheLimitMb":10})", "mediaCacheLimitMb", 10},
        {R"({"mediaCacheLimitMb":9000})", "mediaCacheLimitMb", 4096},
        {R"({"mediaCacheLimitMb":100.0})", "mediaCacheLimitMb", 0},
        {R"({"mediaCacheLimitMb":-18446744073})", "mediaCacheLimitMb", 0},
        {R"({"sidebarWidth":240})", "sidebarWidth", 300.0},
        {R"({"v":3,"sidebarWidth":240})", "sidebarWidth", 300.0},
        {R"({"v":4,"sidebarWidth":240})", "sidebarWidth", 240.0},
        {R"({"v":4,"sidebarWidth":500})", "sidebarWidth", 480.0},
        {R"({"v":4,"sidebarWidth":100})", "sidebarWidth", 240.0},
        {R"({"sidebarWidth":"350"})", "sidebarWidth", 300.0},
        {R"({"voiceChatWidth":200})", "voiceChatWidth", 320.0},
        {R"({"voiceChatWidth":1000})", "voiceChatWidth", 1000.0},
        {R"({"voiceNoteSpeed":1.5})", "voiceNoteSpeed", 1.5},
        {R"({"voiceNoteSpeed":2})", "voiceNoteSpeed", 2.0},
        {R"({"voiceNoteSpeed":1.25})", "voiceNoteSpeed", 1.0},
        {R"({"voiceMutedBeforeDeafen":true})", "voiceMutedBeforeDeafen", true},
        {R"({"voiceMutedBeforeDeafen":"true"})", "voiceMutedBeforeDeafen", nullptr},
        {R"({"outputSwitchMemo":{"to":"","before":"a"}})", "outputSwitchMemo", nullptr},
        {R"({"outputSwitchMemo":{"to":"b","before":""}})",
         "outputSwitchMemo",
         {{"to", "b"}, {"before", nullptr}}},
        {R"({"inputSwitchMemo":{"to":"b","before":"a"}})", "inputSwitchMemo", {{"to", "b"}, {"before", "a"}}},
        {R"({"inputSwitchMemo":"b"})", "inputSwitchMemo", nullptr},
        {R"({"participantAudioSettings":{"u1":{"volume":250.6},"u2":5}})",
         "participantAudioSettings",
         {{"u1", {{"volume", 251}, {"muted", false}, {"streamVolume", 100}, {"streamMuted", false}}}}},
        {R"({"localNicknames":{"u1":"  Ann \uFEFF","u2":"   ","u3":7}})", "localNicknames", {{"u1", "Ann"}}},
        {R"({"localNicknames":[]})", "localNicknames", Json::object()},
        {R"({"soundEvents":{"poke":{"enabled":false},"beep":{"enabled":false},"error":true}})",
         "soundEvents",
         {{"poke", {{"enabled", false}, {"volume", 1.0}}}}},
        {R"({"soundEvents":{"poke":{"volume":3}}})", "soundEvents", Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const preferences::SettingsState state = read(c.stored);
        EXPECT_TRUE(state.hydrated);
        EXPECT_EQ(state.toJson().at(c.member), c.expected);
    }
}

TEST(SettingsRead, OldCustomColoursMigrateToACustomScheme) {
    // Untouched old colours (absent or the steel pair): the default custom scheme.
    for (const char* stored :
         {R"({"schemeId":"custom"})",
          R"({"schemeId":"custom","customBgArgb":4279967783,"customAccentArgb":4286558921})"}) {
        SCOPED_TRACE(stored);
        const preferences::SettingsState state = read(stored);
        EXPECT_EQ(state.schemeId, u"graphite");
        EXPECT_EQ(state.customScheme, theme::CustomSchemeSpec());
    }
    // A changed background: "steel" with that background, the scheme id kept.
    const preferences::SettingsState changed = read(R"({"schemeId":"custom","customBgArgb":4278190335})");
    EXPECT_EQ(changed.schemeId, u"custom");
    theme::CustomSchemeSpec expected = theme::CustomSchemeSpec::fromPreset(*theme::presetById(u"steel"));
    expected.bgArgb = 0xFF0000FF;
    EXPECT_EQ(changed.customScheme, expected);
    // A stored custom scheme object wins over the old members, at any version.
    const preferences::SettingsState object =
        read(R"({"schemeId":"custom","customScheme":{"bg":1},"customBgArgb":4278190335})");
    EXPECT_EQ(object.schemeId, u"custom");
    EXPECT_EQ(object.customScheme.bgArgb, 1u);
    EXPECT_EQ(object.customScheme.baseId, u"graphite");
    EXPECT_FALSE(object.toJson().contains("customBgArgb"));
}

TEST(SettingsRead, EmptyObjectAndNonObjectsGiveTheDefaults) {
    preferences::SettingsState defaults = preferences::SettingsState::storedNothingDefaults();
    EXPECT_FALSE(defaults.hydrated);
    defaults.hydrated = true;
    EXPECT_EQ(read("{}"), defaults);
    EXPECT_EQ(preferences::SettingsState::fromJson(Json::array()), defaults);
    const preferences::SettingsState first = preferences::SettingsState::firstRunDefaults();
    EXPECT_EQ(first.voiceMode, u"vad");
    EXPECT_TRUE(first.vadAutoSensitivity);
    EXPECT_EQ(first.vadThreshold, 0.028);
    EXPECT_FALSE(first.hydrated);
}

TEST(SettingsWrite, CompactTextInTheStoredOrder) {
    preferences::SettingsState state = preferences::SettingsState::storedNothingDefaults().copyWith(
        {.updateAutoInstall = false, .updateChannel = preferences::UpdateChannel::beta});
    const QString text = state.toStoredText();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral(R"({"v":4,"voiceMode":"ptt","pttKey":"Space","muteKey":null,)")));
    EXPECT_TRUE(text.contains(QStringLiteral(R"("updateAutoInstall":false,"updateChannel":"beta",)")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        R"("askNewDevices":true,"outputSwitchMemo":null,"inputSwitchMemo":null,"voiceMutedBeforeDeafen":null})")));
    EXPECT_FALSE(text.contains(u' '));
    EXPECT_FALSE(text.contains(QStringLiteral("hydrated")));
    const Json json = state.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    ASSERT_EQ(keys.size(), 61u);
    EXPECT_EQ(keys[24], "updateChannel");
    EXPECT_EQ(keys[36], "customScheme");
    EXPECT_EQ(keys[56], "voiceNoteSpeed");
    EXPECT_EQ(
        json.at("customScheme").dump(),
        R"({"baseId":"graphite","bg":4279703579,"accent":4292336610,"text":4294112245,"danger":4293231483,)"
        R"("afk":4293904766,"voice":4280526170,"light":false})");
}

TEST(SettingsWrite, WrittenRecordsReadBackEqual) {
    const preferences::SettingsState full = preferences::SettingsState::firstRunDefaults().copyWith({
        .muteKey = QStringLiteral("Ctrl+KeyM"),
        .inputDeviceId = QStringLiteral("mic"),
        .soundEvents = SoundEventMap({{QStringLiteral("poke"), SoundEventSettings{false, 0.3}}}),
        .updateChannel = preferences::UpdateChannel::stable,
        .participantAudioSettings =
            preferences::ParticipantAudioMap({{QStringLiteral("u1"), {.volume = 50, .muted = true}}}),
        .localNicknames = preferences::NicknameMap({{QStringLiteral("u1"), QStringLiteral("Ann")}}),
        .hydrated = true,
        .uiScale = 1.1,
        .schemeId = QStringLiteral("custom"),
        .customScheme = theme::CustomSchemeSpec().withColor(theme::CustomSchemeColor::accent, 0x80FF0000),
        .stickerSuggest = preferences::StickerSuggest::off,
        .voiceMutedBeforeDeafen = false,
        .outputSwitchMemo = preferences::DeviceSwitchMemo{QStringLiteral("b"), std::nullopt},
        .voiceChatWidth = 455.5,
    });
    EXPECT_EQ(preferences::SettingsState::fromJson(json::parseJson(full.toStoredText().toStdString())), full);
    // A scale off the ladder comes back snapped.
    const preferences::SettingsState offLadder = full.copyWith({.uiScale = 1.2});
    EXPECT_EQ(preferences::SettingsState::fromJson(offLadder.toJson()).uiScale, 1.25);
}

TEST(SettingsRecord, EqualityAndHashIgnoreMapOrder) {
    const preferences::SettingsState a = preferences::SettingsState{}.copyWith(
        {.localNicknames = preferences::NicknameMap(
             {{QStringLiteral("u1"), QStringLiteral("A")}, {QStringLiteral("u2"), QStringLiteral("B")}})});
    const preferences::SettingsState b = preferences::SettingsState{}.copyWith(
        {.localNicknames = preferences::NicknameMap(
             {{QStringLiteral("u2"), QStringLiteral("B")}, {QStringLiteral("u1"), QStringLiteral("A")}})});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, a.copyWith({.hydrated = true}));
    EXPECT_NE(a.hash(), a.copyWith({.hydrated = true}).hash());
    // Clearing wins: an optional field given `clear` becomes none.
    const preferences::SettingsState keyed = a.copyWith({.muteKey = QStringLiteral("KeyM")});
    EXPECT_EQ(keyed.copyWith({.muteKey = clear}).muteKey, std::nullopt);
    EXPECT_EQ(keyed.copyWith({}).muteKey, QStringLiteral("KeyM"));
}

TEST(SettingsRecord, DerivedValues) {
    struct Snap {
        double in;
        double out;
    };
    for (const Snap& c : {Snap{1.2, 1.25}, Snap{0.95, 1.0}, Snap{1.05, 1.0}, Snap{0.85, 0.9},
                          Snap{1.175, 1.1}, Snap{1.325, 1.25}, Snap{0.8, 0.8}, Snap{3.0, 1.4}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(preferences::snapUiScale(c.in), c.out);
    }
    EXPECT_EQ(preferences::nextVoiceNoteSpeed(1.0), 1.5);
    EXPECT_EQ(preferences::nextVoiceNoteSpeed(1.5), 2.0);
    EXPECT_EQ(preferences::nextVoiceNoteSpeed(2.0), 1.0);
    EXPECT_EQ(preferences::nextVoiceNoteSpeed(0.7), 1.5);
    preferences::SettingsState s;
    EXPECT_EQ(s.effectiveMediaCacheLimitMb(), 512);
    EXPECT_EQ(s.copyWith({.mediaCacheLimitMb = 64}).effectiveMediaCacheLimitMb(), 64);
    EXPECT_EQ(s.soundEvent(u"poke"), SoundEventSettings{});
    EXPECT_EQ(s.participantAudio(u"u9").volume, 100);
    EXPECT_EQ(preferences::DeviceSwitchMemo({QStringLiteral("b"), std::nullopt}).toString(),
              QString::fromUtf16(u"DeviceSwitchMemo(b ← default)"));
    const preferences::KeyBinding ptt =
        s.copyWith({.pttKey = QStringLiteral("Ctrl+Shift+KeyM")}).pttBinding();
    EXPECT_EQ(ptt.label, QStringLiteral("Ctrl + Shift + M"));
    EXPECT_EQ(ptt.desktopKeycode, 50);
    EXPECT_EQ(ptt.desktopMouseButton, std::nullopt);
    const preferences::KeyBinding mouse = preferences::bindingFromCode(u"Mouse4");
    EXPECT_EQ(mouse.desktopMouseButton, 5);
    EXPECT_EQ(mouse.desktopKeycode, std::nullopt);
}

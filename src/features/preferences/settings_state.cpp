#include "features/preferences/settings_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json/hashing.h"
#include "core/json/number.h"
#include "core/json/trim.h"
#include "core/record_helpers/voice_volume.h"

namespace talemo::preferences {

namespace {

constexpr QRgb kSteelBg = 0xFF1B2027;
constexpr QRgb kSteelAccent = 0xFF7FB2C9;

// The member, or null when absent.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isInteger(const Json* value) {
    return value != nullptr && value->is_number_integer();
}
bool isNumber(const Json* value) {
    return value != nullptr && value->is_number();
}

// A JSON integer as a signed 64-bit value (an unsigned one above the range saturates).
std::int64_t integerOf(const Json& value) {
    return json::Number::fromJson(value).toInt64();
}

bool flagOr(const Json& object, const char* key, bool fallback) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<QString> textOf(const Json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

// A non-empty text, else none.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    std::optional<QString> text = textOf(member(object, key));
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

QString nonEmptyTextOr(const Json& object, const char* key, const QString& fallback) {
    return nonEmptyText(object, key).value_or(fallback);
}

std::optional<double> numberOf(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return isNumber(value) ? std::optional<double>(value->get<double>()) : std::nullopt;
}

std::int64_t volumeOf(const Json& object, const char* key) {
    const std::optional<double> number = numberOf(object, key);
    return number ? voice::clampParticipantVolume(*number) : 100;
}

// A JSON integer clamped to lo..hi; anything else (a real included) gives the fallback.
std::int64_t clampedIntegerOr(const Json& object, const char* key, std::int64_t lo, std::int64_t hi,
                              std::int64_t fallback) {
    const Json* value = member(object, key);
    return isInteger(value) ? std::clamp(integerOf(*value), lo, hi) : fallback;
}

ParticipantAudioMap participantAudioFrom(const Json* value) {
    if (value == nullptr || !value->is_object()) return {};
    std::vector<ParticipantAudioMap::Entry> entries;
    for (const auto& [key, entry] : value->items()) {
        if (entry.is_object()) {
            entries.emplace_back(QString::fromStdString(key),
                                 contracts::VoiceParticipantAudioSettings::fromJson(entry));
        }
    }
    return ParticipantAudioMap(std::move(entries));
}

NicknameMap nicknamesFrom(const Json* value) {
    if (value == nullptr || !value->is_object()) return {};
    std::vector<NicknameMap::Entry> entries;
    for (const auto& [key, entry] : value->items()) {
        if (!entry.is_string()) continue;
        QString nickname = json::trimmed(QString::fromStdString(entry.get_ref<const std::string&>()));
        if (!nickname.isEmpty()) entries.emplace_back(QString::fromStdString(key), std::move(nickname));
    }
    return NicknameMap(std::move(entries));
}

std::optional<StickerSuggest> stickerSuggestFromName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    if (*name == u"all") return StickerSuggest::all;
    if (*name == u"mine") return StickerSuggest::mine;
    if (*name == u"off") return StickerSuggest::off;
    return std::nullopt;
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json participantAudioToJson(const ParticipantAudioMap& map) {
    Json json = Json::object();
    for (const auto& [userId, entry] : map) json[userId.toStdString()] = entry.toJson();
    return json;
}

Json nicknamesToJson(const NicknameMap& map) {
    Json json = Json::object();
    for (const auto& [userId, nickname] : map) json[userId.toStdString()] = nickname.toStdString();
    return json;
}

Json memoOrNull(const std::optional<DeviceSwitchMemo>& memo) {
    return memo ? memo->toJson() : Json(nullptr);
}

}  // namespace

std::optional<DeviceSwitchMemo> DeviceSwitchMemo::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    std::optional<QString> to = nonEmptyText(json, "to");
    if (!to) return std::nullopt;
    return DeviceSwitchMemo{*to, nonEmptyText(json, "before")};
}

Json DeviceSwitchMemo::toJson() const {
    Json json = Json::object();
    json["to"] = to.toStdString();
    json["before"] = textOrNull(before);
    return json;
}

QString DeviceSwitchMemo::toString() const {
    return QStringLiteral("DeviceSwitchMemo(") + to + QString::fromUtf16(u" ← ") +
           before.value_or(QStringLiteral("default")) + u')';
}

std::size_t DeviceSwitchMemo::hash() const {
    return json::Hasher(json::typeSeed("DeviceSwitchMemo")).add(to).add(before).value();
}

SettingsState SettingsState::fromJson(const Json& json) {
    SettingsState s;
    s.hydrated = true;
    if (!json.is_object()) return s;
    const Json* v = member(json, "v");
    const std::int64_t version = isInteger(v) ? integerOf(*v) : 1;

    // The custom scheme, or the two colour members that older versions stored in its place.
    bool oldColoursUntouched = true;
    const Json* custom = member(json, "customScheme");
    const bool hasCustomObject = custom != nullptr && custom->is_object();
    if (hasCustomObject) {
        s.customScheme = theme::CustomSchemeSpec::fromJson(*custom);
    } else {
        const Json* bg = member(json, "customBgArgb");
        const Json* accent = member(json, "customAccentArgb");
        const bool hasBg = isInteger(bg);
        const bool hasAccent = isInteger(accent);
        const QRgb oldBg = hasBg ? QRgb(integerOf(*bg)) : kSteelBg;
        const QRgb oldAccent = hasAccent ? QRgb(integerOf(*accent)) : kSteelAccent;
        oldColoursUntouched = oldBg == kSteelBg && oldAccent == kSteelAccent;
        if (!oldColoursUntouched) {
            theme::CustomSchemeSpec steel = theme::CustomSchemeSpec::fromPreset(*theme::presetById(u"steel"));
            if (hasBg) steel.bgArgb = oldBg;
            if (hasAccent) steel.accentArgb = oldAccent;
            s.customScheme = steel;
        }
    }
    s.schemeId = nonEmptyTextOr(json, "schemeId", s.schemeId);
    if (s.schemeId == u"custom" && version < 3 && !hasCustomObject && oldColoursUntouched) {
        s.schemeId = QStringLiteral("graphite");
    }

    const QString voiceMode = textOf(member(json, "voiceMode")).value_or(QString());
    s.voiceMode = voiceMode == u"vad" ? QStringLiteral("vad") : QStringLiteral("ptt");
    s.pttKey = nonEmptyTextOr(json, "pttKey", s.pttKey);
    s.muteKey = nonEmptyText(json, "muteKey");
    s.vadThreshold = numberOf(json, "vadThreshold").value_or(s.vadThreshold);
    s.vadAutoSensitivity = flagOr(json, "vadAutoSensitivity", s.vadAutoSensitivity);
    s.inputDeviceId = nonEmptyText(json, "inputDeviceId");
    s.outputDeviceId = nonEmptyText(json, "outputDeviceId");
    s.cameraDeviceId = nonEmptyText(json, "cameraDeviceId");
    s.soundVolume = settings::wholePercentLevel(numberOf(json, "soundVolume").value_or(s.soundVolume));
    if (const Json* events = member(json, "soundEvents"))
        s.soundEvents = settings::soundEventsFromJson(*events);
    s.echoCancellation = flagOr(json, "echoCancellation", s.echoCancellation);
    s.noiseSuppression = flagOr(json, "noiseSuppression", s.noiseSuppression);
    s.autoGainControl = flagOr(json, "autoGainControl", s.autoGainControl);
    s.screenShareCodec = textOf(member(json, "screenShareCodec")) == QStringLiteral("h264")
                             ? QStringLiteral("h264")
                             : QStringLiteral("vp8");
    s.screenShareSourceTab = textOf(member(json, "screenShareSourceTab")) == QStringLiteral("screen")
                                 ? QStringLiteral("screen")
                                 : QStringLiteral("window");
    s.screenShareLastSourceId = nonEmptyTextOr(json, "screenShareLastSourceId", QString());
    s.screenShareAudio = flagOr(json, "screenShareAudio", s.screenShareAudio);
    if (const Json* quality = member(json, "screenShareQuality"))
        s.screenShareQuality = screenShareQualityOr(*quality);
    if (const Json* fps = member(json, "screenShareFps")) s.screenShareFps = screenShareFpsOr(*fps);
    s.confirmVoiceSwitch = flagOr(json, "confirmVoiceSwitch", s.confirmVoiceSwitch);
    s.openCallWindow = flagOr(json, "openCallWindow", s.openCallWindow);
    s.systemNotifications = flagOr(json, "systemNotifications", s.systemNotifications);
    s.updateAutoInstall = flagOr(json, "updateAutoInstall", true);
    if (const std::optional<QString> channel = textOf(member(json, "updateChannel"))) {
        s.updateChannel = updateChannelFromWire(*channel);
    }
    s.outputVolume = volumeOf(json, "outputVolume");
    s.micVolume = volumeOf(json, "micVolume");
    s.afkKey = nonEmptyText(json, "afkKey");
    s.deafenKey = nonEmptyText(json, "deafenKey");
    s.leaveKey = nonEmptyText(json, "leaveKey");
    s.participantAudioSettings = participantAudioFrom(member(json, "participantAudioSettings"));
    s.localNicknames = nicknamesFrom(member(json, "localNicknames"));
    s.emojiSkinTone = clampedIntegerOr(json, "emojiSkinTone", 0, 5, 0);
    s.uiScale = uiScaleFromBlob(numberOf(json, "uiScale").value_or(1.0));
    s.glassTransparency = std::clamp(numberOf(json, "glassTransparency").value_or(1.0), 0.0, 1.0);
    s.animateAvatars = flagOr(json, "animateAvatars", s.animateAvatars);
    s.spellCheck = flagOr(json, "spellCheck", s.spellCheck);
    s.gifsOnlyWhenFocused = flagOr(json, "gifsOnlyWhenFocused", s.gifsOnlyWhenFocused);
    s.stickersRaiseUsed = flagOr(json, "stickersRaiseUsed", s.stickersRaiseUsed);
    s.stickersLoop = flagOr(json, "stickersLoop", s.stickersLoop);
    s.bigEmoji = flagOr(json, "bigEmoji", s.bigEmoji);
    s.stickerSuggest =
        stickerSuggestFromName(textOf(member(json, "stickerSuggest"))).value_or(StickerSuggest::all);
    s.taskbarUnreadDot = flagOr(json, "taskbarUnreadDot", s.taskbarUnreadDot);
    s.animateSpeakingBars = flagOr(json, "animateSpeakingBars", s.animateSpeakingBars);
    s.openVoiceViewOnJoin = flagOr(json, "openVoiceViewOnJoin", s.openVoiceViewOnJoin);
    s.mediaCacheLimitMb = clampedIntegerOr(json, "mediaCacheLimitMb", 0, 4096, 0);
    const std::optional<double> sidebar = numberOf(json, "sidebarWidth");
    if (sidebar && version < 4 && *sidebar == 240.0) {
        s.sidebarWidth = 300.0;
    } else {
        s.sidebarWidth = sidebar ? std::clamp(*sidebar, 240.0, 480.0) : 300.0;
    }
    s.voiceSelfMuted = flagOr(json, "voiceSelfMuted", s.voiceSelfMuted);
    s.voiceSelfDeafened = flagOr(json, "voiceSelfDeafened", s.voiceSelfDeafened);
    s.agentAutoApprove = flagOr(json, "agentAutoApprove", s.agentAutoApprove);
    s.rightPanelServer = flagOr(json, "rightPanelServer", s.rightPanelServer);
    s.rightPanelDm = flagOr(json, "rightPanelDm", s.rightPanelDm);
    s.rightPanelVoiceChat = flagOr(json, "rightPanelVoiceChat", s.rightPanelVoiceChat);
    const std::optional<double> chatWidth = numberOf(json, "voiceChatWidth");
    s.voiceChatWidth = chatWidth && std::isfinite(*chatWidth) && *chatWidth >= 320.0 ? *chatWidth : 320.0;
    if (const Json* speed = member(json, "voiceNoteSpeed")) s.voiceNoteSpeed = voiceNoteSpeedOr(*speed);
    s.askNewDevices = flagOr(json, "askNewDevices", s.askNewDevices);
    if (const Json* memo = member(json, "outputSwitchMemo"))
        s.outputSwitchMemo = DeviceSwitchMemo::fromJson(*memo);
    if (const Json* memo = member(json, "inputSwitchMemo"))
        s.inputSwitchMemo = DeviceSwitchMemo::fromJson(*memo);
    if (const Json* muted = member(json, "voiceMutedBeforeDeafen"); muted != nullptr && muted->is_boolean()) {
        s.voiceMutedBeforeDeafen = muted->get<bool>();
    }
    return s;
}

Json SettingsState::toJson() const {
    Json j = Json::object();
    j["v"] = kVersion;
    j["voiceMode"] = voiceMode.toStdString();
    j["pttKey"] = pttKey.toStdString();
    j["muteKey"] = textOrNull(muteKey);
    j["vadThreshold"] = vadThreshold;
    j["vadAutoSensitivity"] = vadAutoSensitivity;
    j["inputDeviceId"] = textOrNull(inputDeviceId);
    j["outputDeviceId"] = textOrNull(outputDeviceId);
    j["cameraDeviceId"] = textOrNull(cameraDeviceId);
    j["soundVolume"] = soundVolume;
    j["soundEvents"] = settings::soundEventsToJson(soundEvents);
    j["echoCancellation"] = echoCancellation;
    j["noiseSuppression"] = noiseSuppression;
    j["autoGainControl"] = autoGainControl;
    j["screenShareCodec"] = screenShareCodec.toStdString();
    j["screenShareSourceTab"] = screenShareSourceTab.toStdString();
    j["screenShareLastSourceId"] = screenShareLastSourceId.toStdString();
    j["screenShareAudio"] = screenShareAudio;
    j["screenShareQuality"] = screenShareQuality.toStdString();
    j["screenShareFps"] = screenShareFps;
    j["confirmVoiceSwitch"] = confirmVoiceSwitch;
    j["openCallWindow"] = openCallWindow;
    j["systemNotifications"] = systemNotifications;
    j["updateAutoInstall"] = updateAutoInstall;
    j["updateChannel"] =
        updateChannel ? Json(updateChannelWire(*updateChannel).toStdString()) : Json(nullptr);
    j["outputVolume"] = outputVolume;
    j["micVolume"] = micVolume;
    j["afkKey"] = textOrNull(afkKey);
    j["deafenKey"] = textOrNull(deafenKey);
    j["leaveKey"] = textOrNull(leaveKey);
    j["participantAudioSettings"] = participantAudioToJson(participantAudioSettings);
    j["localNicknames"] = nicknamesToJson(localNicknames);
    j["emojiSkinTone"] = emojiSkinTone;
    j["uiScale"] = uiScale;
    j["glassTransparency"] = glassTransparency;
    j["schemeId"] = schemeId.toStdString();
    j["customScheme"] = customScheme.toJson();
    j["animateAvatars"] = animateAvatars;
    j["spellCheck"] = spellCheck;
    j["gifsOnlyWhenFocused"] = gifsOnlyWhenFocused;
    j["stickersRaiseUsed"] = stickersRaiseUsed;
    j["stickersLoop"] = stickersLoop;
    j["bigEmoji"] = bigEmoji;
    j["stickerSuggest"] = stickerSuggestName(stickerSuggest).toStdString();
    j["taskbarUnreadDot"] = taskbarUnreadDot;
    j["animateSpeakingBars"] = animateSpeakingBars;
    j["openVoiceViewOnJoin"] = openVoiceViewOnJoin;
    j["mediaCacheLimitMb"] = mediaCacheLimitMb;
    j["sidebarWidth"] = sidebarWidth;
    j["voiceSelfMuted"] = voiceSelfMuted;
    j["voiceSelfDeafened"] = voiceSelfDeafened;
    j["agentAutoApprove"] = agentAutoApprove;
    j["rightPanelServer"] = rightPanelServer;
    j["rightPanelDm"] = rightPanelDm;
    j["rightPanelVoiceChat"] = rightPanelVoiceChat;
    j["voiceChatWidth"] = voiceChatWidth;
    j["voiceNoteSpeed"] = voiceNoteSpeed;
    j["askNewDevices"] = askNewDevices;
    j["outputSwitchMemo"] = memoOrNull(outputSwitchMemo);
    j["inputSwitchMemo"] = memoOrNull(inputSwitchMemo);
    j["voiceMutedBeforeDeafen"] = voiceMutedBeforeDeafen ? Json(*voiceMutedBeforeDeafen) : Json(nullptr);
    return j;
}

QString SettingsState::toStoredText() const {
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

SettingsState SettingsState::copyWith(const Changes& changes) const {
    SettingsState copy = *this;
#define TALEMO_SETTINGS_APPLY(Type, name, def) changes.name.applyTo(copy.name);
    TALEMO_SETTINGS_FIELDS(TALEMO_SETTINGS_APPLY)
#undef TALEMO_SETTINGS_APPLY
    return copy;
}

settings::SoundEventSettings SettingsState::soundEvent(QStringView event) const {
    return soundEvents.value(event).value_or(settings::SoundEventSettings{});
}

contracts::VoiceParticipantAudioSettings SettingsState::participantAudio(QStringView userId) const {
    return participantAudioSettings.value(userId).value_or(contracts::VoiceParticipantAudioSettings{});
}

std::int64_t SettingsState::effectiveMediaCacheLimitMb() const {
    return mediaCacheLimitMb < 1 ? 512 : mediaCacheLimitMb;
}

KeyBinding SettingsState::pttBinding() const {
    return bindingFromCode(pttKey);
}

SettingsState SettingsState::storedNothingDefaults() {
    return SettingsState{};
}

SettingsState SettingsState::firstRunDefaults() {
    SettingsState s;
    s.voiceMode = firstRunVoiceMode();
    s.vadAutoSensitivity = true;
    s.vadThreshold = 0.028;
    return s;
}

std::size_t SettingsState::hash() const {
    json::Hasher h(json::typeSeed("SettingsState"));
#define TALEMO_SETTINGS_HASH(Type, name, def) h.add(name);
    TALEMO_SETTINGS_FIELDS(TALEMO_SETTINGS_HASH)
#undef TALEMO_SETTINGS_HASH
    return h.value();
}

QString firstRunVoiceMode() {
    return QStringLiteral("vad");
}

double voiceNoteSpeedOr(double value) {
    return value == 1.5 || value == 2.0 ? value : 1.0;
}

double voiceNoteSpeedOr(const Json& value) {
    return value.is_number() ? voiceNoteSpeedOr(value.get<double>()) : 1.0;
}

double nextVoiceNoteSpeed(double speed) {
    const double current = voiceNoteSpeedOr(speed);
    if (current == 1.0) return 1.5;
    if (current == 1.5) return 2.0;
    return 1.0;
}

std::int64_t screenShareFpsOr(std::int64_t value) {
    return value == 15 || value == 60 ? value : 30;
}

std::int64_t screenShareFpsOr(const Json& value) {
    return value.is_number_integer() ? screenShareFpsOr(integerOf(value)) : 30;
}

QString screenShareQualityOr(QStringView value) {
    for (const char16_t* preset : {u"720p", u"1080p", u"1440p"}) {
        if (value == QStringView(preset)) return value.toString();
    }
    return QStringLiteral("1080p");
}

QString screenShareQualityOr(const Json& value) {
    const std::optional<QString> text = textOf(&value);
    return text ? screenShareQualityOr(*text) : QStringLiteral("1080p");
}

double snapUiScale(double x) {
    static constexpr std::array<double, 6> kLadder = {0.8, 0.9, 1.0, 1.1, 1.25, 1.4};
    double result = kLadder[0];
    for (std::size_t i = 1; i < kLadder.size(); ++i) {
        const double step = kLadder[i];
        const double stepDistance = std::abs(step - x);
        const double resultDistance = std::abs(result - x);
        if (stepDistance < resultDistance - 1e-9) {
            result = step;
        } else if (std::abs(stepDistance - resultDistance) <= 1e-9 &&
                   std::abs(step - 1.0) < std::abs(result - 1.0)) {
            result = step;
        }
    }
    return result;
}

double uiScaleFromBlob(double x) {
    return snapUiScale(std::clamp(x, 0.8, 1.4));
}

QString stickerSuggestName(StickerSuggest value) {
    switch (value) {
        case StickerSuggest::mine:
            return QStringLiteral("mine");
        case StickerSuggest::off:
            return QStringLiteral("off");
        case StickerSuggest::all:
            break;
    }
    return QStringLiteral("all");
}

}  // namespace talemo::preferences

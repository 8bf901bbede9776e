#pragma once

// The user's local settings: one immutable record per process profile, stored as compact JSON under the
// preferences key "talemo_settings" (format version 4).

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/contracts/voice.gen.h"
#include "core/json/change.h"
#include "core/json/json_fwd.h"
#include "core/json/map.h"
#include "core/record_helpers/sound_event_settings.h"
#include "core/theme/color_schemes.h"
#include "features/preferences/keys/key_binding.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/update_channel.h"

namespace talemo::preferences {

// Sticker suggestions when the composer holds a single emoji; stored by name.
enum class StickerSuggest { all, mine, off };

// One automatic device switch that may be undone: the device switched to and the one chosen before (none:
// the system default).
struct DeviceSwitchMemo {
    QString to;
    std::optional<QString> before;

    // An object whose "to" is a non-empty text; "before" kept when a non-empty text. Anything else: none.
    static std::optional<DeviceSwitchMemo> fromJson(const Json& json);
    Json toJson() const;
    // "DeviceSwitchMemo(" to " ← " (before or "default") ")".
    QString toString() const;

    bool operator==(const DeviceSwitchMemo&) const = default;
    std::size_t hash() const;
};

using ParticipantAudioMap = json::Map<contracts::VoiceParticipantAudioSettings>;
using OptionalText = std::optional<QString>;
using OptionalChannel = std::optional<UpdateChannel>;
using OptionalMemo = std::optional<DeviceSwitchMemo>;
using OptionalFlag = std::optional<bool>;

// The fields of SettingsState in the record's order: type, name, default (the nothing-stored defaults).
#define TALEMO_SETTINGS_FIELDS(X)                                           \
    X(QString, voiceMode, QStringLiteral("ptt"))                            \
    X(QString, pttKey, QStringLiteral("Space"))                             \
    X(OptionalText, muteKey, std::nullopt)                                  \
    X(double, vadThreshold, 0.04)                                           \
    X(bool, vadAutoSensitivity, false)                                      \
    X(OptionalText, inputDeviceId, std::nullopt)                            \
    X(OptionalText, outputDeviceId, std::nullopt)                           \
    X(OptionalText, cameraDeviceId, std::nullopt)                           \
    X(double, soundVolume, 0.5)                                             \
    X(settings::SoundEventMap, soundEvents, settings::SoundEventMap())      \
    X(bool, echoCancellation, false)                                        \
    X(bool, noiseSuppression, true)                                         \
    X(bool, autoGainControl, false)                                         \
    X(QString, screenShareCodec, QStringLiteral("vp8"))                     \
    X(QString, screenShareSourceTab, QStringLiteral("window"))              \
    X(QString, screenShareLastSourceId, QString())                          \
    X(bool, screenShareAudio, false)                                        \
    X(QString, screenShareQuality, QStringLiteral("1080p"))                 \
    X(std::int64_t, screenShareFps, 30)                                     \
    X(bool, confirmVoiceSwitch, true)                                       \
    X(bool, openCallWindow, true)                                           \
    X(bool, systemNotifications, true)                                      \
    X(bool, updateAutoInstall, true)                                        \
    X(OptionalChannel, updateChannel, std::nullopt)                         \
    X(std::int64_t, outputVolume, 100)                                      \
    X(std::int64_t, micVolume, 100)                                         \
    X(OptionalText, afkKey, std::nullopt)                                   \
    X(OptionalText, deafenKey, std::nullopt)                                \
    X(OptionalText, leaveKey, std::nullopt)                                 \
    X(ParticipantAudioMap, participantAudioSettings, ParticipantAudioMap()) \
    X(NicknameMap, localNicknames, NicknameMap())                           \
    X(bool, hydrated, false)                                                \
    X(std::int64_t, emojiSkinTone, 0)                                       \
    X(double, uiScale, 1.0)                                                 \
    X(double, glassTransparency, 1.0)                                       \
    X(QString, schemeId, QStringLiteral("graphite"))                        \
    X(theme::CustomSchemeSpec, customScheme, theme::CustomSchemeSpec())     \
    X(bool, animateAvatars, true)                                           \
    X(bool, spellCheck, true)                                               \
    X(bool, gifsOnlyWhenFocused, true)                                      \
    X(bool, stickersRaiseUsed, true)                                        \
    X(bool, stickersLoop, true)                                             \
    X(bool, bigEmoji, true)                                                 \
    X(StickerSuggest, stickerSuggest, StickerSuggest::all)                  \
    X(bool, taskbarUnreadDot, true)                                         \
    X(bool, animateSpeakingBars, true)                                      \
    X(bool, openVoiceViewOnJoin, true)                                      \
    X(std::int64_t, mediaCacheLimitMb, 0)                                   \
    X(double, sidebarWidth, 300.0)                                          \
    X(bool, voiceSelfMuted, false)                                          \
    X(bool, voiceSelfDeafened, false)                                       \
    X(OptionalFlag, voiceMutedBeforeDeafen, std::nullopt)                   \
    X(bool, askNewDevices, true)                                            \
    X(OptionalMemo, outputSwitchMemo, std::nullopt)                         \
    X(OptionalMemo, inputSwitchMemo, std::nullopt)                          \
    X(bool, agentAutoApprove, false)                                        \
    X(bool, rightPanelServer, true)                                         \
    X(bool, rightPanelDm, true)                                             \
    X(bool, rightPanelVoiceChat, true)                                      \
    X(double, voiceChatWidth, 320.0)                                        \
    X(double, voiceNoteSpeed, 1.0)

namespace detail {
template <class T>
struct ChangeOf {
    using type = json::Change<T>;
};
template <class T>
struct ChangeOf<std::optional<T>> {
    using type = json::Change<T>;
};
}  // namespace detail

// Every local choice of the user. `hydrated` is never stored: it is false only in the placeholder the
// controller shows before it has read the store.
struct SettingsState {
#define TALEMO_SETTINGS_MEMBER(Type, name, def) Type name = def;
    TALEMO_SETTINGS_FIELDS(TALEMO_SETTINGS_MEMBER)
#undef TALEMO_SETTINGS_MEMBER

    // One member per field, in the record's order, all kept unless given; an optional field is cleared with
    // `clear` (or std::nullopt), which stands for the clear flags (clearMuteKey and the like).
    struct Changes {
#define TALEMO_SETTINGS_CHANGE(Type, name, def) typename detail::ChangeOf<Type>::type name{};
        TALEMO_SETTINGS_FIELDS(TALEMO_SETTINGS_CHANGE)
#undef TALEMO_SETTINGS_CHANGE
    };

    // The stored form format version the writer writes.
    static constexpr int kVersion = 4;

    // Reads a stored object with every reader rule, clamp, snap and migration; never fails (anything but
    // an object reads as the defaults). The result is hydrated.
    static SettingsState fromJson(const Json& json);
    // "v" 4 first, then every member in the stored order, none written as null; `hydrated` is left out.
    Json toJson() const;
    // The compact JSON text stored under the preferences key.
    QString toStoredText() const;
    SettingsState copyWith(const Changes& changes) const;

    // The stored entry of an interface sound event, or the default entry.
    settings::SoundEventSettings soundEvent(QStringView event) const;
    // The stored entry of a user, or the default entry.
    contracts::VoiceParticipantAudioSettings participantAudio(QStringView userId) const;
    // mediaCacheLimitMb, or 512 when it is below 1 (automatic).
    std::int64_t effectiveMediaCacheLimitMb() const;
    KeyBinding pttBinding() const;

    // The record of the "Default" column (`hydrated` false).
    static SettingsState storedNothingDefaults();
    // The defaults of a first start: voice activity with automatic sensitivity and threshold 0.028
    // (`hydrated` false; the caller sets it).
    static SettingsState firstRunDefaults();

    bool operator==(const SettingsState&) const = default;
    std::size_t hash() const;
};

// The voice mode of a first start: "vad".
QString firstRunVoiceMode();
// 1.0, 1.5 or 2.0 when the value is a number equal to one of them, else 1.0.
double voiceNoteSpeedOr(const Json& value);
double voiceNoteSpeedOr(double value);
// The next speed of the cycle 1.0, 1.5, 2.0 (wrapping) after the normalised speed.
double nextVoiceNoteSpeed(double speed);
// The value when an integer among 15, 30, 60, else 30.
std::int64_t screenShareFpsOr(const Json& value);
std::int64_t screenShareFpsOr(std::int64_t value);
// The value when one of "720p", "1080p", "1440p", else "1080p".
QString screenShareQualityOr(const Json& value);
QString screenShareQualityOr(QStringView value);
// The nearest step of 0.8, 0.9, 1.0, 1.1, 1.25, 1.4 (ties go to the step nearer 1.0).
double snapUiScale(double x);
// Clamped to 0.8..1.4, then snapped.
double uiScaleFromBlob(double x);

QString stickerSuggestName(StickerSuggest value);

}  // namespace talemo::preferences

#include "features/preferences/settings_controller.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/codec.h"
#include "core/json/trim.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/record_helpers/voice_volume.h"
#include "core/state/microtask.h"

namespace talemo::preferences {

namespace {

using contracts::VoiceParticipantAudioSettings;

const QString& key() {
    static const QString k = QString::fromLatin1(SettingsController::kPreferenceKey);
    return k;
}

constexpr const char* kNotPersisted = "the preferences store did not persist the change";

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

void warn(const QString& message) {
    logging::AppLogger::root().warning(message);
}

SettingsState hydratedCopy(const SettingsState& state) {
    return state.copyWith({.hydrated = true});
}

}  // namespace

const state::Provider<std::optional<SettingsState>> settingsBootProvider(
    "settingsBootProvider", [](state::Ref&) { return std::optional<SettingsState>(); });

const state::Provider<platform::Preferences*> settingsPreferencesProvider(
    "settingsPreferencesProvider", [](state::Ref&) { return &platform::Preferences::instance(); });

const state::NotifierProvider<SettingsController> settingsControllerProvider("settingsControllerProvider");
const state::NotifierProvider<SettingsWriteFailed> settingsWriteFailedProvider("settingsWriteFailedProvider");

bool SettingsController::isFirstRun(platform::Preferences& prefs) {
    try {
        return !prefs.unreadable() && prefs.keys().isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

bool SettingsController::isFirstRun() {
    return isFirstRun(platform::Preferences::instance());
}

std::optional<SettingsState> SettingsController::preload(platform::Preferences& prefs, bool firstRun) {
    try {
        if (const std::optional<QString> text = prefs.text(key())) {
            const Json decoded = json::parseJson(text->toStdString());
            if (decoded.is_object()) return SettingsState::fromJson(decoded);
        }
        if (firstRun) {
            SettingsState first = SettingsState::firstRunDefaults().copyWith({.hydrated = true});
            if (!prefs.setText(key(), first.toStoredText())) {
                throw std::runtime_error("the first-run settings were not written");
            }
            logging::AppLogger::root().info(QStringLiteral("settings.firstRun voiceMode=%1 vadAuto=%2")
                                                .arg(first.voiceMode, first.vadAutoSensitivity
                                                                          ? QStringLiteral("true")
                                                                          : QStringLiteral("false")));
            return first;
        }
        return SettingsState::storedNothingDefaults().copyWith({.hydrated = true});
    } catch (const std::exception& error) {
        warn(QStringLiteral("[settings] preload failed: ") + errorText(error));
        return std::nullopt;
    }
}

std::optional<SettingsState> SettingsController::preload(bool firstRun) {
    return preload(platform::Preferences::instance(), firstRun);
}

SettingsState SettingsController::build() {
    prefs_ = ref().read(settingsPreferencesProvider);
    // A queued write that fails is told here, so the notice comes for that change itself (also the
    // session's last one), not only at the next change.
    failureWatch_ = prefs().watchWriteFailures(key(), [this, alive = aliveToken()] {
        if (!alive || !mounted()) return;
        warn(QStringLiteral("[settings] persist failed: ") + QLatin1String(kNotPersisted));
        ref().read(settingsWriteFailedProvider.notifier()).raise();
    });
    if (const std::optional<SettingsState> boot = ref().read(settingsBootProvider)) {
        LocalNicknames::setCurrent(boot->localNicknames);
        storedScheme_ = {boot->schemeId, boot->customScheme};
        return *boot;
    }
    const SettingsState placeholder = SettingsState::storedNothingDefaults();
    storedScheme_ = {placeholder.schemeId, placeholder.customScheme};
    state::scheduleMicrotask([this, alive = aliveToken()] {
        if (alive) hydrate();
    });
    return placeholder;
}

platform::Preferences& SettingsController::prefs() const {
    return prefs_ != nullptr ? *prefs_ : platform::Preferences::instance();
}

void SettingsController::adopt(SettingsState next) {
    storedScheme_ = {next.schemeId, next.customScheme};
    setState(std::move(next));
}

void SettingsController::hydrate() {
    try {
        const std::optional<QString> text = prefs().text(key());
        if (!text) {
            adopt(hydratedCopy(state()));
            return;
        }
        const Json decoded = json::parseJson(text->toStdString());
        if (decoded.is_object()) {
            SettingsState stored = SettingsState::fromJson(decoded);
            LocalNicknames::setCurrent(stored.localNicknames);
            adopt(std::move(stored));
        } else {
            adopt(hydratedCopy(state()));
        }
    } catch (const std::exception& error) {
        warn(QStringLiteral("[settings] hydrate failed: ") + errorText(error));
        if (mounted()) adopt(hydratedCopy(state()));
    }
}

void SettingsController::persist() {
    if (!state().hydrated) return;
    try {
        // The stored scheme, not a preview that may still be cancelled.
        const SettingsState stored = state().copyWith(
            {.schemeId = storedScheme_.schemeId, .customScheme = storedScheme_.customScheme});
        if (!prefs().setText(key(), stored.toStoredText())) {
            throw std::runtime_error(kNotPersisted);
        }
    } catch (const std::exception& error) {
        warn(QStringLiteral("[settings] persist failed: ") + errorText(error));
        if (mounted()) ref().read(settingsWriteFailedProvider.notifier()).raise();
    }
}

void SettingsController::change(SettingsState next) {
    setState(std::move(next));
    persist();
}

void SettingsController::changeUnlessSame(SettingsState next) {
    if (next == state()) return;
    change(std::move(next));
}

void SettingsController::setVoiceMode(const QString& mode) {
    change(state().copyWith({.voiceMode = mode == u"vad" ? QStringLiteral("vad") : QStringLiteral("ptt")}));
}

void SettingsController::setPttKey(const QString& key) {
    change(state().copyWith({.pttKey = key}));
}
void SettingsController::setMuteKey(const std::optional<QString>& key) {
    change(state().copyWith({.muteKey = key}));
}
void SettingsController::setDeafenKey(const std::optional<QString>& key) {
    change(state().copyWith({.deafenKey = key}));
}
void SettingsController::setAfkKey(const std::optional<QString>& key) {
    change(state().copyWith({.afkKey = key}));
}
void SettingsController::setLeaveKey(const std::optional<QString>& key) {
    change(state().copyWith({.leaveKey = key}));
}

void SettingsController::setVadThreshold(double value) {
    change(state().copyWith({.vadThreshold = std::clamp(value, 0.0, 0.3)}));
}

void SettingsController::setVadAutoSensitivity(bool on) {
    change(state().copyWith({.vadAutoSensitivity = on}));
}
void SettingsController::setEchoCancellation(bool on) {
    change(state().copyWith({.echoCancellation = on}));
}
void SettingsController::setNoiseSuppression(bool on) {
    change(state().copyWith({.noiseSuppression = on}));
}
void SettingsController::setAutoGainControl(bool on) {
    change(state().copyWith({.autoGainControl = on}));
}

void SettingsController::setInputDeviceId(const std::optional<QString>& id) {
    change(state().copyWith({.inputDeviceId = id, .inputSwitchMemo = clear}));
}

void SettingsController::setOutputDeviceId(const std::optional<QString>& id) {
    change(state().copyWith({.outputDeviceId = id, .outputSwitchMemo = clear}));
}

void SettingsController::setCameraDeviceId(const std::optional<QString>& id) {
    change(state().copyWith({.cameraDeviceId = id}));
}

void SettingsController::setMicVolume(double value) {
    change(state().copyWith({.micVolume = std::int64_t{voice::clampParticipantVolume(value)}}));
}

void SettingsController::setOutputVolume(double value) {
    change(state().copyWith({.outputVolume = std::int64_t{voice::clampParticipantVolume(value)}}));
}

void SettingsController::setSoundVolume(double value) {
    changeUnlessSame(state().copyWith({.soundVolume = settings::wholePercentLevel(value)}));
}

void SettingsController::updateSoundEvent(
    const QString& event,
    const std::function<settings::SoundEventSettings(settings::SoundEventSettings)>& edit) {
    const settings::SoundEventSettings current = state().soundEvent(event);
    const settings::SoundEventSettings next = edit(current);
    if (next == current) return;
    const settings::SoundEventMap events =
        next.isDefault() ? state().soundEvents.without(event) : state().soundEvents.with(event, next);
    change(state().copyWith({.soundEvents = events}));
}

void SettingsController::setSoundEventEnabled(const QString& event, bool enabled) {
    updateSoundEvent(
        event, [&](settings::SoundEventSettings entry) { return entry.copyWith({.enabled = enabled}); });
}

void SettingsController::setSoundEventVolume(const QString& event, double volume) {
    updateSoundEvent(event, [&](settings::SoundEventSettings entry) {
        return entry.copyWith({.volume = settings::clampSoundEventVolume(volume)});
    });
}

void SettingsController::setSoundEventLevel(const QString& event, double level) {
    updateSoundEvent(event, [&](settings::SoundEventSettings entry) { return entry.withLevel(level); });
}

void SettingsController::updateParticipantAudio(
    const QString& userId,
    const std::function<VoiceParticipantAudioSettings(VoiceParticipantAudioSettings)>& edit) {
    const VoiceParticipantAudioSettings current = state().participantAudio(userId);
    const VoiceParticipantAudioSettings next = edit(current);
    if (next == current) return;
    const ParticipantAudioMap map = next == VoiceParticipantAudioSettings{}
                                        ? state().participantAudioSettings.without(userId)
                                        : state().participantAudioSettings.with(userId, next);
    change(state().copyWith({.participantAudioSettings = map}));
}

void SettingsController::setParticipantVolume(const QString& userId, double value) {
    updateParticipantAudio(userId, [&](VoiceParticipantAudioSettings entry) {
        return entry.copyWith({.volume = std::int64_t{voice::clampParticipantVolume(value)}});
    });
}

void SettingsController::setParticipantStreamVolume(const QString& userId, double value) {
    updateParticipantAudio(userId, [&](VoiceParticipantAudioSettings entry) {
        return entry.copyWith({.streamVolume = std::int64_t{voice::clampParticipantVolume(value)}});
    });
}

void SettingsController::setParticipantMuted(const QString& userId, bool muted) {
    updateParticipantAudio(
        userId, [&](VoiceParticipantAudioSettings entry) { return entry.copyWith({.muted = muted}); });
}

void SettingsController::setParticipantStreamMuted(const QString& userId, bool muted) {
    updateParticipantAudio(
        userId, [&](VoiceParticipantAudioSettings entry) { return entry.copyWith({.streamMuted = muted}); });
}

void SettingsController::setLocalNickname(const QString& userId, const QString& nickname) {
    const QString trimmed = cleanNickname(nickname);
    const NicknameMap& current = state().localNicknames;
    NicknameMap next;
    if (!trimmed.isEmpty()) {
        const QString* existing = current.find(userId);
        if (existing != nullptr && *existing == trimmed) return;
        next = current.with(userId, trimmed);
    } else {
        if (!current.contains(userId)) return;
        next = current.without(userId);
    }
    LocalNicknames::setCurrent(next);
    change(state().copyWith({.localNicknames = next}));
}

void SettingsController::setScreenShareCodec(const QString& codec) {
    change(state().copyWith(
        {.screenShareCodec = codec == u"h264" ? QStringLiteral("h264") : QStringLiteral("vp8")}));
}

void SettingsController::setScreenShareSourceTab(const QString& tab) {
    change(state().copyWith(
        {.screenShareSourceTab = tab == u"screen" ? QStringLiteral("screen") : QStringLiteral("window")}));
}

void SettingsController::setScreenShareLastSourceId(const QString& id) {
    changeUnlessSame(state().copyWith({.screenShareLastSourceId = id}));
}

void SettingsController::setScreenShareAudio(bool on) {
    change(state().copyWith({.screenShareAudio = on}));
}

void SettingsController::setScreenShareQuality(const QString& quality) {
    changeUnlessSame(state().copyWith({.screenShareQuality = screenShareQualityOr(QStringView(quality))}));
}

void SettingsController::setScreenShareFps(std::int64_t fps) {
    changeUnlessSame(state().copyWith({.screenShareFps = screenShareFpsOr(fps)}));
}

void SettingsController::setConfirmVoiceSwitch(bool on) {
    change(state().copyWith({.confirmVoiceSwitch = on}));
}
void SettingsController::setOpenCallWindow(bool on) {
    change(state().copyWith({.openCallWindow = on}));
}
void SettingsController::setSystemNotifications(bool on) {
    change(state().copyWith({.systemNotifications = on}));
}
void SettingsController::setUpdateAutoInstall(bool on) {
    change(state().copyWith({.updateAutoInstall = on}));
}

void SettingsController::setUpdateChannel(std::optional<UpdateChannel> channel) {
    if (channel == state().updateChannel) return;
    change(state().copyWith({.updateChannel = channel}));
}

void SettingsController::setEmojiSkinTone(std::int64_t tone) {
    change(state().copyWith({.emojiSkinTone = std::clamp<std::int64_t>(tone, 0, 5)}));
}

void SettingsController::setUiScale(double scale) {
    change(state().copyWith({.uiScale = std::clamp(scale, 0.8, 1.4)}));
}

void SettingsController::setGlassTransparency(double value) {
    change(state().copyWith({.glassTransparency = std::clamp(value, 0.0, 1.0)}));
}

void SettingsController::setSchemeId(const QString& id) {
    storedScheme_.schemeId = id;
    change(state().copyWith({.schemeId = id}));
}

void SettingsController::previewCustomScheme(const theme::CustomSchemeSpec& scheme) {
    setState(state().copyWith({.schemeId = QStringLiteral("custom"), .customScheme = scheme}));
}

void SettingsController::commitCustomScheme(const theme::CustomSchemeSpec& scheme) {
    storedScheme_ = {QStringLiteral("custom"), scheme};
    change(state().copyWith({.schemeId = QStringLiteral("custom"), .customScheme = scheme}));
}

void SettingsController::setAnimateAvatars(bool on) {
    change(state().copyWith({.animateAvatars = on}));
}
void SettingsController::setSpellCheck(bool on) {
    change(state().copyWith({.spellCheck = on}));
}
void SettingsController::setGifsOnlyWhenFocused(bool on) {
    change(state().copyWith({.gifsOnlyWhenFocused = on}));
}
void SettingsController::setStickersRaiseUsed(bool on) {
    change(state().copyWith({.stickersRaiseUsed = on}));
}
void SettingsController::setStickersLoop(bool on) {
    change(state().copyWith({.stickersLoop = on}));
}
void SettingsController::setBigEmoji(bool on) {
    change(state().copyWith({.bigEmoji = on}));
}
void SettingsController::setTaskbarUnreadDot(bool on) {
    change(state().copyWith({.taskbarUnreadDot = on}));
}
void SettingsController::setAnimateSpeakingBars(bool on) {
    change(state().copyWith({.animateSpeakingBars = on}));
}
void SettingsController::setOpenVoiceViewOnJoin(bool on) {
    change(state().copyWith({.openVoiceViewOnJoin = on}));
}
void SettingsController::setAgentAutoApprove(bool on) {
    change(state().copyWith({.agentAutoApprove = on}));
}
void SettingsController::setStickerSuggest(StickerSuggest value) {
    change(state().copyWith({.stickerSuggest = value}));
}

void SettingsController::setMediaCacheLimitMb(std::int64_t value) {
    const std::int64_t limit = value <= 0 ? 0 : value < 64 ? 64 : std::min<std::int64_t>(value, 4096);
    change(state().copyWith({.mediaCacheLimitMb = limit}));
}

void SettingsController::setSidebarWidth(double width, bool persist) {
    setState(state().copyWith({.sidebarWidth = std::clamp(width, 240.0, 480.0)}));
    if (persist) this->persist();
}

void SettingsController::setVoiceChatWidth(double width, bool persist) {
    setState(state().copyWith({.voiceChatWidth = std::isfinite(width) && width >= 320.0 ? width : 320.0}));
    if (persist) this->persist();
}

void SettingsController::setVoiceSelfState(bool deafened, bool muted, std::optional<bool> mutedBeforeDeafen) {
    change(state().copyWith({.voiceSelfMuted = muted,
                             .voiceSelfDeafened = deafened,
                             .voiceMutedBeforeDeafen = mutedBeforeDeafen}));
}

void SettingsController::setRightPanelServer(bool on) {
    changeUnlessSame(state().copyWith({.rightPanelServer = on}));
}
void SettingsController::setRightPanelDm(bool on) {
    changeUnlessSame(state().copyWith({.rightPanelDm = on}));
}
void SettingsController::setRightPanelVoiceChat(bool on) {
    changeUnlessSame(state().copyWith({.rightPanelVoiceChat = on}));
}
void SettingsController::setAskNewDevices(bool on) {
    changeUnlessSame(state().copyWith({.askNewDevices = on}));
}

void SettingsController::setVoiceNoteSpeed(double speed) {
    changeUnlessSame(state().copyWith({.voiceNoteSpeed = voiceNoteSpeedOr(speed)}));
}

void SettingsController::switchToDevice(const std::optional<QString>& inputId,
                                        const std::optional<QString>& outputId) {
    if (!inputId && !outputId) return;
    SettingsState::Changes changes;
    if (outputId) {
        changes.outputSwitchMemo = DeviceSwitchMemo{*outputId, state().outputDeviceId};
        changes.outputDeviceId = *outputId;
    }
    if (inputId) {
        changes.inputSwitchMemo = DeviceSwitchMemo{*inputId, state().inputDeviceId};
        changes.inputDeviceId = *inputId;
    }
    change(state().copyWith(changes));
}

void SettingsController::switchBackDevice(bool output) {
    const std::optional<DeviceSwitchMemo>& memo = output ? state().outputSwitchMemo : state().inputSwitchMemo;
    if (!memo) return;
    const std::optional<QString>& chosen = output ? state().outputDeviceId : state().inputDeviceId;
    const std::optional<QString> target = chosen == memo->to ? memo->before : chosen;
    SettingsState::Changes changes;
    if (output) {
        changes.outputDeviceId = target;
        changes.outputSwitchMemo = clear;
    } else {
        changes.inputDeviceId = target;
        changes.inputSwitchMemo = clear;
    }
    change(state().copyWith(changes));
}

}  // namespace talemo::preferences

#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/preferences/settings_state.h"

namespace talemo::platform {
class Preferences;
}

namespace talemo::preferences {

// Owns the live settings record of a provider container and is the only writer of the stored settings
// (preferences key "talemo_settings"). Every setter that does not skip replaces the record and writes the
// whole record back at once. The store's reads and writes are blocking (a small file, see
// platform::Preferences), so the operations the start-up awaits complete when they return.
//
// A custom-scheme preview changes the live record only: the stored scheme (id and custom scheme) is the
// last one set with setSchemeId or commitCustomScheme, and a write made by any other setter while a preview
// is live stores that scheme, so a cancelled preview never becomes permanent.
class SettingsController : public state::Notifier<SettingsState> {
public:
    static constexpr const char* kPreferenceKey = "talemo_settings";

    // True exactly when the store holds no key at all; false when it holds any key or cannot be read.
    static bool isFirstRun(platform::Preferences& prefs);
    static bool isFirstRun();
    // The record to start a container from: the stored object read back; on a first run the first-run
    // record (written at once); otherwise the nothing-stored defaults. None when reading or the first-run
    // write failed (logged).
    static std::optional<SettingsState> preload(platform::Preferences& prefs, bool firstRun = false);
    static std::optional<SettingsState> preload(bool firstRun = false);

    SettingsState build() override;

    void setVoiceMode(const QString& mode);
    void setPttKey(const QString& key);
    void setMuteKey(const std::optional<QString>& key);
    void setDeafenKey(const std::optional<QString>& key);
    void setAfkKey(const std::optional<QString>& key);
    void setLeaveKey(const std::optional<QString>& key);
    void setVadThreshold(double value);
    void setVadAutoSensitivity(bool on);
    void setEchoCancellation(bool on);
    void setNoiseSuppression(bool on);
    void setAutoGainControl(bool on);
    void setInputDeviceId(const std::optional<QString>& id);
    void setOutputDeviceId(const std::optional<QString>& id);
    void setCameraDeviceId(const std::optional<QString>& id);
    void setMicVolume(double value);
    void setOutputVolume(double value);
    void setSoundVolume(double value);
    void setSoundEventEnabled(const QString& event, bool enabled);
    void setSoundEventVolume(const QString& event, double volume);
    void setSoundEventLevel(const QString& event, double level);
    void setParticipantVolume(const QString& userId, double value);
    void setParticipantStreamVolume(const QString& userId, double value);
    void setParticipantMuted(const QString& userId, bool muted);
    void setParticipantStreamMuted(const QString& userId, bool muted);
    void setLocalNickname(const QString& userId, const QString& nickname);
    void setScreenShareCodec(const QString& codec);
    void setScreenShareSourceTab(const QString& tab);
    void setScreenShareLastSourceId(const QString& id);
    void setScreenShareAudio(bool on);
    void setScreenShareQuality(const QString& quality);
    void setScreenShareFps(std::int64_t fps);
    void setConfirmVoiceSwitch(bool on);
    void setOpenCallWindow(bool on);
    void setSystemNotifications(bool on);
    void setUpdateAutoInstall(bool on);
    void setUpdateChannel(std::optional<UpdateChannel> channel);
    void setEmojiSkinTone(std::int64_t tone);
    void setUiScale(double scale);
    void setGlassTransparency(double value);
    void setSchemeId(const QString& id);
    // Shows the scheme at once without writing it (the custom scheme editor while a colour dialog is open,
    // and with the unchanged scheme when the dialog is cancelled).
    void previewCustomScheme(const theme::CustomSchemeSpec& scheme);
    void commitCustomScheme(const theme::CustomSchemeSpec& scheme);
    void setAnimateAvatars(bool on);
    void setSpellCheck(bool on);
    void setGifsOnlyWhenFocused(bool on);
    void setStickersRaiseUsed(bool on);
    void setStickersLoop(bool on);
    void setBigEmoji(bool on);
    void setTaskbarUnreadDot(bool on);
    void setAnimateSpeakingBars(bool on);
    void setOpenVoiceViewOnJoin(bool on);
    void setAgentAutoApprove(bool on);
    void setStickerSuggest(StickerSuggest value);
    // 0 or less: 0 (automatic); 1 to 63: 64; above 4096: 4096.
    void setMediaCacheLimitMb(std::int64_t value);
    // The shell's resize handles pass persist false on every step of a drag and true when it ends.
    void setSidebarWidth(double width, bool persist = true);
    void setVoiceChatWidth(double width, bool persist = true);
    void setVoiceSelfState(bool deafened, bool muted, std::optional<bool> mutedBeforeDeafen);
    void setRightPanelServer(bool on);
    void setRightPanelDm(bool on);
    void setRightPanelVoiceChat(bool on);
    void setAskNewDevices(bool on);
    void setVoiceNoteSpeed(double speed);
    // An accepted offer to use a newly connected device: switches the given sides and remembers what they
    // used before.
    void switchToDevice(const std::optional<QString>& inputId, const std::optional<QString>& outputId);
    // The device of the side's memo has gone: back to the device chosen before the switch (or keep the
    // current choice when it changed since), and forget the memo.
    void switchBackDevice(bool output);

private:
    struct StoredScheme {
        QString schemeId;
        theme::CustomSchemeSpec customScheme;
    };

    platform::Preferences& prefs() const;
    void hydrate();
    void persist();
    // Replaces the state and writes it.
    void change(SettingsState next);
    // Replaces the state and writes it, unless it equals the current one.
    void changeUnlessSame(SettingsState next);
    void adopt(SettingsState next);
    void updateSoundEvent(
        const QString& event,
        const std::function<settings::SoundEventSettings(settings::SoundEventSettings)>& edit);
    void updateParticipantAudio(const QString& userId,
                                const std::function<contracts::VoiceParticipantAudioSettings(
                                    contracts::VoiceParticipantAudioSettings)>& edit);

    platform::Preferences* prefs_ = nullptr;
    // Keeps the front telling this controller of a write of the record that failed on the store's worker.
    std::shared_ptr<void> failureWatch_;
    StoredScheme storedScheme_;
};

// Set once a write of the settings failed in this container's life (the change stays in memory, and the
// next change writes the whole record again). The shell shows one notice for it; it is never cleared, so
// the notice comes once per session.
class SettingsWriteFailed : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    void raise() {
        if (!state()) setState(true);
    }
};
extern const state::NotifierProvider<SettingsWriteFailed> settingsWriteFailedProvider;

// The record preloaded for the container (none when preloading failed); every container of the
// application is built with an override. Without one it holds none.
extern const state::Provider<std::optional<SettingsState>> settingsBootProvider;
// The preferences front the controller reads and writes; the process-wide one unless overridden.
extern const state::Provider<platform::Preferences*> settingsPreferencesProvider;
extern const state::NotifierProvider<SettingsController> settingsControllerProvider;

}  // namespace talemo::preferences

#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/media/playback/sound_output.h"
#include "core/record_helpers/sound_event_settings.h"
#include "core/state/provider.h"

class QObject;

namespace talemo::state {
class Clock;
}

namespace talemo::media {

// The interface sounds, in this order (their names are the settings keys).
enum class AppSoundEvent {
    appOpen,
    voiceJoin,
    voiceLeave,
    streamStart,
    streamStop,
    notification,
    poke,
    error,
    callIncoming,
    callOutgoing,
    callEnd,
    callRoomKnock,
    pttOn,
    pttOff,
    micMute,
    micUnmute,
    deafen,
    undeafen,
    afkOn,
    afkOff,
};
inline constexpr int kAppSoundEventCount = 20;

const char* appSoundEventName(AppSoundEvent event);
// "AppSoundEvent.<name>", the form of log lines.
QString appSoundEventText(AppSoundEvent event);
// The asset file under "sounds/".
QString appSoundEventFile(AppSoundEvent event);
// The short cues that share one player (push-to-talk, mute, deafen, away).
bool isCueEvent(AppSoundEvent event);

// Ends one looping sound; stopping twice is harmless.
class LoopingSoundHandle {
public:
    explicit LoopingSoundHandle(std::function<void()> stop) : stop_(std::move(stop)) {}
    void stop() {
        if (stop_) std::exchange(stop_, nullptr)();
    }

private:
    std::function<void()> stop_;
};

// The one player of interface sounds. It decides from the settings whether and how loud a sound is, routes
// it to the chosen output device and plays it once (or in a loop for ring tones). No operation throws:
// every failure ends in a log line. TALEMO_DISABLE_SOUND=1 silences everything before a player is made.
class AppSoundPlayer {
public:
    using MasterVolume = std::function<double()>;
    using EventSettings = std::function<settings::SoundEventSettings(AppSoundEvent)>;
    using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;

    AppSoundPlayer(MasterVolume masterVolume, EventSettings eventSettings,
                   OutputFactory factory = defaultSoundOutput, state::Clock* clock = nullptr);
    ~AppSoundPlayer();
    AppSoundPlayer(const AppSoundPlayer&) = delete;
    AppSoundPlayer& operator=(const AppSoundPlayer&) = delete;

    // Set by the application's wiring: whether the user is deafened, and the chosen output device id.
    std::function<bool()> deafenedResolver;
    std::function<std::optional<QString>()> outputDeviceResolver;

    // Plays the event once; an explicit volume (0..1) overrides the settings and the event's switch.
    void play(AppSoundEvent event, std::optional<double> volume = std::nullopt);
    // Plays the event in a loop until the handle is stopped; none when it is skipped or fails to start.
    std::shared_ptr<LoopingSoundHandle> playLoop(AppSoundEvent event);
    // Plays the event at its effective volume even when it is switched off.
    void preview(AppSoundEvent event);
    // A 440 Hz tone of 0.35 s at the master volume.
    void playTestTone();

    static bool soundHostAvailable();
    static double clampVolume(std::optional<double> value, double fallback);
    static std::optional<double> resolvePlaybackVolume(const settings::SoundEventSettings& entry,
                                                       std::optional<double> explicitVolume, double master);
    // "auto" for no id or an empty one, else "pulse/" + id: libmpv's name of that PulseAudio sink (the id
    // the audio device service gives on Linux).
    static QString deviceFor(const std::optional<QString>& id);
    // The test tone: a 44-byte-header PCM WAV, mono, 16 bits, 44,100 Hz.
    static QByteArray sineWav();

    // One-shot outputs still alive (tests).
    std::size_t liveOneShots() const { return oneShots_.size(); }

private:
    struct OneShot;
    void playBeep(AppSoundEvent event, const SoundSource& source, double volume);
    void playMedia(const SoundSource& source, std::optional<double> volume);
    void disposeOneShot(std::uint64_t id);
    void route(SoundOutput& output);
    void logDeviceKnown(SoundOutput& output, const QString& device);

    MasterVolume masterVolume_;
    EventSettings eventSettings_;
    OutputFactory factory_;
    state::Clock* clock_;
    std::optional<QString> loggedDevice_;
    std::unique_ptr<SoundOutput> cue_;
    std::map<std::uint64_t, std::shared_ptr<OneShot>> oneShots_;
    std::uint64_t nextId_ = 1;
    std::unique_ptr<QObject> context_;  // deferred work ends with the player
};

// Where the player reads the master volume and an event's entry at each sound. The application points this
// at the settings record; without that every event plays at the default master volume, 0.5.
struct AppSoundSettingsSource {
    AppSoundPlayer::MasterVolume masterVolume;
    AppSoundPlayer::EventSettings eventSettings;
};
extern const state::Provider<AppSoundSettingsSource> appSoundSettingsProvider;

// The container's sound player, made once and kept for the container's life, over the settings source.
extern const state::Provider<std::shared_ptr<AppSoundPlayer>> appSoundPlayerProvider;

}  // namespace talemo::media

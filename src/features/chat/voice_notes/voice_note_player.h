#pragma once

// The one player of voice notes of an account: the bubbles of the message list and the composer's preview
// of a finished take share it. One note plays at a time; another note moves the first aside and remembers
// where it stopped. Starting another person's note reports it as listened once. Opening another
// conversation stops playback.

#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/contracts/voice_note_track.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::chat {

struct VoiceNotePlayerState {
    std::optional<QString> trackId;
    bool playing = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    // The current track could not be opened (its fetch was refused or failed, no player library): it
    // shows as paused at its position, and the next start opens it again.
    bool failed = false;
    bool operator==(const VoiceNotePlayerState&) const = default;
};

// The playback engine the player drives; events come on the UI thread.
class VoiceNoteEngine {
public:
    struct Events {
        std::function<void(std::chrono::milliseconds)> position;
        std::function<void(std::chrono::milliseconds)> duration;
        std::function<void()> completed;
        std::function<void(QString)> error;
        // The media asked for by the last `open` could not be opened after `open` returned (its fetch
        // failed or was refused, the player library is missing): nothing plays.
        std::function<void(QString)> openFailed;
    };
    virtual ~VoiceNoteEngine() = default;
    virtual void setEvents(Events events) = 0;
    // Loads the media, ready at `start`, without playing. Throws on failure.
    virtual void open(const QString& source, std::chrono::milliseconds start) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    virtual void setRate(double rate) = 0;
    // The audio output: a PulseAudio sink by name, or none for the system's default.
    virtual void setOutput(const std::optional<QString>& deviceId) { static_cast<void>(deviceId); }
    virtual void stop() = 0;
};

using VoiceNoteEngineFactory = std::function<std::unique_ptr<VoiceNoteEngine>()>;

class VoiceNotePlayer : public state::Notifier<VoiceNotePlayerState> {
public:
    using State = VoiceNotePlayerState;
    ~VoiceNotePlayer() override;
    State build() override;

    // Plays or pauses a track (resuming where it was left).
    void toggle(const contracts::VoiceNoteTrack& track);
    void pause();
    // Seeks a track to a fraction of its length; a track that is not current starts there.
    void seekFraction(const contracts::VoiceNoteTrack& track, double fraction);
    // The next playback speed (1 -> 1.5 -> 2 -> 1), kept in the settings.
    void cycleSpeed();
    void stop();
    // Forgets a track: stops it when current, drops its remembered position.
    void release(const QString& trackId);

    const std::optional<contracts::VoiceNoteTrack>& current() const { return current_; }

private:
    VoiceNoteEngine* engine();
    void start(const contracts::VoiceNoteTrack& track, std::chrono::milliseconds at);
    void markHeard(const contracts::VoiceNoteTrack& track);
    void onCompleted();
    void onOpenFailed(const QString& why);
    double speed() const;

    std::unique_ptr<VoiceNoteEngine> engine_;
    std::optional<contracts::VoiceNoteTrack> current_;
    std::map<QString, std::chrono::milliseconds> remembered_;
    QSet<QString> reported_;
    bool openFailed_ = false;  // the engine reported the last open as failed
};

extern const state::NotifierProvider<VoiceNotePlayer> voiceNotePlayerProvider;
extern const state::Provider<VoiceNoteEngineFactory> voiceNoteEngineFactoryProvider;

// "1×", "1.5×" ("1,5×" in Russian), "2×".
QString voiceNoteSpeedLabel(const QString& languageCode, double speed);

}  // namespace talemo::chat

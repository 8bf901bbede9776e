#pragma once

// Remembers the server voice channel the user is in ("talemo_voice_resume" in the preferences), refreshed
// every 30 s while the user stays, so that the next start within ten minutes can offer to rejoin it. Direct
// calls are never remembered; leaving or quitting from the menu forgets the record.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "features/voice/session/voice_session_types.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::voice {

struct VoiceResumeRecord {
    QString serverId;
    QString channelId;
    QString channelName;
    std::int64_t atMs = 0;  // wall time of the last write
    std::optional<QString> userId = std::nullopt;
    bool operator==(const VoiceResumeRecord&) const = default;

    static constexpr std::int64_t maxAgeMs = 10 * 60 * 1000;
    // A clock that was set back, or a record from another machine, can date a record ahead of now; beyond
    // this it is not trusted.
    static constexpr std::int64_t maxAheadMs = 60 * 1000;

    QString toJsonText() const;
    // None unless the text is an object with the three ids as texts and "at" an ISO-8601 time.
    static std::optional<VoiceResumeRecord> fromJsonText(const QString& text);
    bool isFresh(std::int64_t nowMs) const;
};

class VoiceResume : public state::Notifier<std::optional<VoiceResumeRecord>> {
public:
    static constexpr const char* kPreferenceKey = "talemo_voice_resume";
    static constexpr std::chrono::seconds refreshEvery{30};

    std::optional<VoiceResumeRecord> build() override;
    // Stops following the voice state (at shutdown, before the leave), so the record survives.
    void freeze();
    void clearForQuit();
    void dismiss();

private:
    // The stored record when it is fresh; a stale or unreadable one is deleted.
    std::optional<VoiceResumeRecord> load();
    void onActive(const std::optional<ActiveVoiceChannel>& active);
    void save(const ActiveVoiceChannel& channel);
    void clear(const QString& reason);

    std::unique_ptr<state::ClockTimer> refresh_;
    std::optional<ActiveVoiceChannel> last_;
    bool frozen_ = false;
};

extern const state::NotifierProvider<VoiceResume> voiceResumeProvider;

}  // namespace talemo::voice

#pragma once

// Where the gateway's voice events meet the presence store: the session routes the adapter's presence
// events into the store (joins of the signed-in user into another channel than the one the session is in
// are refused), fetches the voice snapshots of servers (debounced per server, dropped and asked again when
// the session's generation moved on meanwhile) and never shows the user anywhere but the channel it is in.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/alive_token.h"
#include "features/voice/presence/voice_presence_store.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::voice {

class VoiceGatewayAdapter;

class VoiceSession {
public:
    static constexpr std::chrono::milliseconds snapshotDebounce{300};

    VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                 std::function<std::optional<QString>()> selfUserId);
    ~VoiceSession();
    VoiceSession(const VoiceSession&) = delete;
    VoiceSession& operator=(const VoiceSession&) = delete;

    // Fetches and applies the voice presence of a server now.
    void syncServerSnapshot(const QString& serverId);
    // The same after 300 ms; a second request within that time restarts the wait.
    void scheduleSnapshot(const QString& serverId);

    // The channel the session is in (none while idle); each change of it moves the generation on.
    const std::optional<QString>& activeChannelId() const { return active_; }
    void setActiveChannel(std::optional<QString> channelId);
    std::uint64_t generation() const { return generation_; }

private:
    void applyServerSnapshot(QString serverId, std::uint64_t generation);
    std::vector<std::pair<QString, Roster>> withoutMovingSelf(
        std::vector<std::pair<QString, Roster>> lists) const;

    VoiceGatewayAdapter& gateway_;
    VoicePresenceStore& presence_;
    state::Clock& clock_;
    std::function<std::optional<QString>()> selfUserId_;
    std::optional<QString> active_;
    std::uint64_t generation_ = 0;
    std::map<QString, std::unique_ptr<state::ClockTimer>> snapshotTimers_;
    std::vector<std::function<void()>> cancels_;
    state::Lifetime alive_;
};

}  // namespace talemo::voice

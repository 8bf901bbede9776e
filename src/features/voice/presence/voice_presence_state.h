#pragma once

// Who sits in which voice channel or direct call across the user's servers: the roster of every known
// channel (a direct call's key is its conversation id), who speaks, whose screen shares the user watches
// and which of them ended, who watches whom, the server of each channel and the head count of channels
// reported by number only. An immutable value: every change copies only what it touches.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/contracts/voice.gen.h"
#include "core/json/list.h"
#include "features/voice/presence/presence_collections.h"

namespace talemo::voice {

using Roster = json::List<contracts::VoiceParticipant>;
using RosterMap = IdMap<Roster>;

// Whether two rosters are the very same list object.
inline bool sameRoster(const Roster& a, const Roster& b) {
    return &a.items() == &b.items();
}

// The four stream-watch fields of the presence, travelling together.
struct PresenceWatches {
    IdSet watchedStreamUserIds = {};
    IdSet endedStreamUserIds = {};
    IdMap<std::int64_t> endedStreamLengths = {};  // milliseconds
    IdMap<QString> endedStreamIds = {};

    // Each member is the very object of the other.
    bool sameAs(const PresenceWatches& other) const;
};

struct VoicePresenceState {
    RosterMap byChannel = {};
    IdSet speakingUserIds = {};
    IdSet watchedStreamUserIds = {};
    IdSet endedStreamUserIds = {};
    IdMap<std::int64_t> endedStreamLengths = {};
    IdMap<QString> endedStreamIds = {};
    IdMap<json::List<QString>> viewersByStreamer = {};
    IdMap<QString> serverOfChannel = {};
    IdMap<int> hiddenCounts = {};

    PresenceWatches watches() const;
    // This state with the bundle's four members; the state's own copy when each is the very same object.
    VoicePresenceState withWatches(const PresenceWatches& bundle) const;

    // The roster length of a listed channel, else its hidden count, else 0.
    int headcountOf(const QString& channelId) const;
    std::optional<QString> serverOf(const QString& channelId) const;
    // Whether a channel of the server, not among `excluded`, lists the user.
    bool userInVoiceOn(const QString& serverId, const QString& userId, const IdSet& excluded = {}) const;
    const Roster* rosterOf(const QString& channelId) const { return byChannel.find(channelId); }

    // Sets and maps compare without regard to order, rosters in order.
    bool operator==(const VoicePresenceState& other) const;
    std::size_t hash() const;
};

}  // namespace talemo::voice

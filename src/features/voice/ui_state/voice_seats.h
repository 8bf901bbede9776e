#pragma once

// Where people sit in voice, as the lists outside the voice screens show it: who is visibly in voice, the
// friends in voice, and per server how many people sit in its voice channels and whether the user is one
// of them. Derived from the voice presence, the voice directory and the session.

#include <QSet>
#include <QString>
#include <map>
#include <vector>

#include "core/state/provider.h"
#include "features/friends/peer_voice.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::voice {

// A person's voice seat as others may see it (a hidden seat is none unless it is the user's own); none
// when they sit in no known voice channel.
std::optional<friends::PeerVoice> peerVoiceSeat(state::ProviderContainer& graph, const QString& userId);

// The users seated visibly in known voice channels (the own seat included).
extern const state::Provider<QSet<QString>> visibleVoiceUserIdsProvider;
// The friends seated visibly in known voice channels, streaming first, then by name.
extern const state::Provider<std::vector<friends::FriendInVoice>> friendsInVoiceProvider;

// The voice marks of one server: people in its voice channels (call rooms not counted) and whether the
// user sits in one of them.
struct ServerVoiceMark {
    int occupancy = 0;
    bool selfInVoice = false;
    bool operator==(const ServerVoiceMark&) const = default;
};
// By server id; a server without anybody in voice is absent.
extern const state::Provider<std::map<QString, ServerVoiceMark>> serverVoiceMarksProvider;

}  // namespace talemo::voice

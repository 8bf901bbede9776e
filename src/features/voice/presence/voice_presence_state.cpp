#include "features/voice/presence/voice_presence_state.h"

#include <type_traits>

#include "core/json/hashing.h"

namespace talemo::voice {

namespace {

template <class V>
bool sameValues(const IdMap<V>& a, const IdMap<V>& b) {
    if (a.sameAs(b)) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const V* other = b.find(key);
        if (!other || !(*other == value)) return false;
    }
    return true;
}

bool viewersEqual(const IdMap<json::List<QString>>& a, const IdMap<json::List<QString>>& b) {
    if (a.sameAs(b)) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [streamer, viewers] : a) {
        const auto* other = b.find(streamer);
        if (!other || other->size() != viewers.size()) return false;
        for (const auto& v : viewers)
            if (std::find(other->begin(), other->end(), v) == other->end()) return false;
        for (const auto& v : *other)
            if (std::find(viewers.begin(), viewers.end(), v) == viewers.end()) return false;
    }
    return true;
}

bool byChannelEqual(const RosterMap& a, const RosterMap& b) {
    if (a.sameAs(b)) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [channel, roster] : a) {
        const Roster* other = b.find(channel);
        if (!other) return false;
        if (!sameRoster(roster, *other) && !(roster == *other)) return false;
    }
    return true;
}

std::size_t setHash(const IdSet& set) {
    std::size_t h = 0;
    for (const auto& id : set.ids()) h += json::hashOf(id);
    return h;
}

template <class V>
std::size_t valueHash(const V& value) {
    if constexpr (std::is_integral_v<V>)
        return json::hashOf(static_cast<std::int64_t>(value));
    else
        return json::hashOf(value);
}

template <class V>
std::size_t mapHash(const IdMap<V>& map) {
    std::size_t h = 0;
    for (const auto& [key, value] : map) h += json::hashCombine(json::hashOf(key), valueHash(value));
    return h;
}

}  // namespace

bool PresenceWatches::sameAs(const PresenceWatches& other) const {
    return watchedStreamUserIds.sameAs(other.watchedStreamUserIds) &&
           endedStreamUserIds.sameAs(other.endedStreamUserIds) &&
           endedStreamLengths.sameAs(other.endedStreamLengths) && endedStreamIds.sameAs(other.endedStreamIds);
}

PresenceWatches VoicePresenceState::watches() const {
    return {watchedStreamUserIds, endedStreamUserIds, endedStreamLengths, endedStreamIds};
}

VoicePresenceState VoicePresenceState::withWatches(const PresenceWatches& bundle) const {
    VoicePresenceState next = *this;
    next.watchedStreamUserIds = bundle.watchedStreamUserIds;
    next.endedStreamUserIds = bundle.endedStreamUserIds;
    next.endedStreamLengths = bundle.endedStreamLengths;
    next.endedStreamIds = bundle.endedStreamIds;
    return next;
}

int VoicePresenceState::headcountOf(const QString& channelId) const {
    if (const Roster* roster = byChannel.find(channelId)) return static_cast<int>(roster->size());
    if (const int* count = hiddenCounts.find(channelId)) return *count;
    return 0;
}

std::optional<QString> VoicePresenceState::serverOf(const QString& channelId) const {
    if (const QString* server = serverOfChannel.find(channelId)) return *server;
    return std::nullopt;
}

bool VoicePresenceState::userInVoiceOn(const QString& serverId, const QString& userId,
                                       const IdSet& excluded) const {
    for (const auto& [channel, roster] : byChannel) {
        if (excluded.contains(channel)) continue;
        const QString* server = serverOfChannel.find(channel);
        if (!server || *server != serverId) continue;
        for (const auto& p : roster)
            if (p.userId == userId) return true;
    }
    return false;
}

bool VoicePresenceState::operator==(const VoicePresenceState& other) const {
    return speakingUserIds == other.speakingUserIds && watchedStreamUserIds == other.watchedStreamUserIds &&
           endedStreamUserIds == other.endedStreamUserIds &&
           sameValues(endedStreamLengths, other.endedStreamLengths) &&
           sameValues(endedStreamIds, other.endedStreamIds) &&
           sameValues(serverOfChannel, other.serverOfChannel) &&
           viewersEqual(viewersByStreamer, other.viewersByStreamer) &&
           sameValues(hiddenCounts, other.hiddenCounts) && byChannelEqual(byChannel, other.byChannel);
}

std::size_t VoicePresenceState::hash() const {
    std::size_t h = 0x7e1ce;
    h = json::hashCombine(h, setHash(speakingUserIds));
    h = json::hashCombine(h, setHash(watchedStreamUserIds));
    h = json::hashCombine(h, setHash(endedStreamUserIds));
    h = json::hashCombine(h, mapHash(endedStreamLengths));
    h = json::hashCombine(h, mapHash(endedStreamIds));
    h = json::hashCombine(h, mapHash(serverOfChannel));
    h = json::hashCombine(h, mapHash(hiddenCounts));
    std::size_t viewers = 0;
    for (const auto& [streamer, list] : viewersByStreamer) {
        std::size_t inner = 0;
        for (const auto& v : list) inner += json::hashOf(v);
        viewers += json::hashCombine(json::hashOf(streamer), inner);
    }
    h = json::hashCombine(h, viewers);
    std::size_t rosters = 0;
    for (const auto& [channel, roster] : byChannel)
        rosters += json::hashCombine(json::hashOf(channel), roster.hash());
    return json::hashCombine(h, rosters);
}

}  // namespace talemo::voice

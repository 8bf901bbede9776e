#include "features/voice/presence/voice_presence_store.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "features/voice/presence/presence_reducer.h"

namespace talemo::voice {

using contracts::VoiceParticipant;

VoicePresenceStore::VoicePresenceStore(std::function<std::int64_t()> wallNowMs)
    : wallNowMs_(std::move(wallNowMs)), state_(std::make_shared<const VoicePresenceState>()) {}

std::function<void()> VoicePresenceStore::subscribe(Listener listener) {
    const std::uint64_t id = nextListener_++;
    listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return [this, id] { listeners_.erase(id); };
}

void VoicePresenceStore::patch(VoicePresenceState next) {
    state_ = std::make_shared<const VoicePresenceState>(std::move(next));
    const auto current = state_;
    // Walked over a copy: a listener may subscribe or unsubscribe others; a removed one is skipped.
    std::vector<std::pair<std::uint64_t, std::weak_ptr<Listener>>> snapshot;
    snapshot.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) snapshot.emplace_back(id, listener);
    for (const auto& [id, weak] : snapshot) {
        if (!listeners_.contains(id)) continue;
        if (const auto listener = weak.lock()) (*listener)(*current);
    }
}

std::optional<IdMap<QString>> VoicePresenceStore::withServer(const std::vector<QString>& channels,
                                                             const std::optional<QString>& serverId) const {
    if (!serverId) return std::nullopt;
    const auto& map = state_->serverOfChannel;
    std::optional<IdMap<QString>::Builder> b;
    for (const auto& channel : channels) {
        const QString* known = map.find(channel);
        if (known && *known == *serverId) continue;
        if (!b) b.emplace(map);
        b->set(channel, *serverId);
    }
    if (!b) return std::nullopt;
    return std::move(*b).freeze();
}

void VoicePresenceStore::setSpeaking(const QString& userId, bool speaking) {
    const auto& set = state_->speakingUserIds;
    if (set.contains(userId) == speaking) return;
    VoicePresenceState next = *state_;
    next.speakingUserIds = speaking ? set.with(userId) : set.without(userId);
    patch(std::move(next));
}

int VoicePresenceStore::resetSpeaking(const std::optional<QString>& keep) {
    const auto& set = state_->speakingUserIds;
    if (set.empty() || (keep && set.size() == 1 && set.contains(*keep))) return 0;
    const bool held = keep && set.contains(*keep);
    const int dropped = static_cast<int>(set.size()) - (held ? 1 : 0);
    VoicePresenceState next = *state_;
    next.speakingUserIds = held ? IdSet{*keep} : IdSet{};
    patch(std::move(next));
    return dropped;
}

void VoicePresenceStore::applyJoined(const QString& channelId, const VoiceParticipant& participant,
                                     const std::optional<QString>& serverId) {
    if (acceptJoin && !acceptJoin(channelId, participant)) return;
    const auto servers = withServer({channelId}, serverId);
    const Roster* listed = state_->byChannel.find(channelId);
    const Roster roster = listed ? *listed : Roster();
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i].userId == participant.userId) {
            at = i;
            break;
        }
    }
    VoicePresenceState next = *state_;
    if (servers) next.serverOfChannel = *servers;
    if (!at) {
        next.byChannel = state_->byChannel.with(channelId, roster.appended(participant));
        patch(std::move(next));
        return;
    }
    if (isNewerStay(roster[*at], participant)) {
        next.byChannel = state_->byChannel.with(channelId, roster.replacedAt(*at, participant));
        next = next.withWatches(forgetWatch(next.watches(), participant.userId));
        patch(std::move(next));
        return;
    }
    if (servers) patch(std::move(next));
}

void VoicePresenceStore::applyLeft(const QString& channelId, const QString& userId) {
    const Roster* roster = state_->byChannel.find(channelId);
    if (!roster) {
        if (state_->speakingUserIds.contains(userId)) {
            VoicePresenceState next = *state_;
            next.speakingUserIds = next.speakingUserIds.without(userId);
            patch(std::move(next));
        }
    } else {
        std::vector<VoiceParticipant> kept;
        kept.reserve(roster->size());
        for (const auto& p : *roster)
            if (p.userId != userId) kept.push_back(p);
        const auto watches = forgetWatch(state_->watches(), userId);
        if (kept.size() != roster->size()) {
            VoicePresenceState next = *state_;
            next.byChannel = kept.empty() ? state_->byChannel.without(channelId)
                                          : state_->byChannel.with(channelId, Roster(std::move(kept)));
            next.speakingUserIds = next.speakingUserIds.without(userId);
            next = next.withWatches(watches);
            patch(std::move(next));
            return;
        }
    }
    const auto watches = forgetWatch(state_->watches(), userId);
    if (!watches.sameAs(state_->watches())) patch(state_->withWatches(watches));
}

void VoicePresenceStore::applyState(const QString& channelId, const QString& userId, bool muted,
                                    bool deafened) {
    const Roster* roster = state_->byChannel.find(channelId);
    if (!roster) return;
    Roster next = *roster;
    bool changed = false;
    for (std::size_t i = 0; i < roster->size(); ++i) {
        const auto& p = (*roster)[i];
        if (p.userId != userId || (p.muted == muted && p.deafened == deafened)) continue;
        next = next.replacedAt(i, p.copyWith({.muted = muted, .deafened = deafened}));
        changed = true;
    }
    if (!changed) return;
    VoicePresenceState out = *state_;
    out.byChannel = state_->byChannel.with(channelId, std::move(next));
    patch(std::move(out));
}

void VoicePresenceStore::applySeatHidden(const QString& channelId, const QString& userId, bool hidden) {
    auto map = applyVoiceSeatHidden(state_->byChannel, channelId, userId, hidden);
    if (map.sameAs(state_->byChannel)) return;
    VoicePresenceState next = *state_;
    next.byChannel = std::move(map);
    patch(std::move(next));
}

void VoicePresenceStore::applyVideoState(const QString& channelId, const QString& userId, bool videoOn) {
    auto map = applyVoiceVideoState(state_->byChannel, channelId, userId, videoOn);
    if (map.sameAs(state_->byChannel)) return;
    VoicePresenceState next = *state_;
    next.byChannel = std::move(map);
    patch(std::move(next));
}

void VoicePresenceStore::applyStreamState(const QString& channelId, const QString& userId, bool streaming,
                                          const std::optional<contracts::VoiceStreamState>& stream) {
    const VoiceParticipant* before = nullptr;
    if (const Roster* roster = state_->byChannel.find(channelId)) {
        for (const auto& p : *roster) {
            if (p.userId == userId) {
                before = &p;
                break;
            }
        }
    }
    const auto watches = applyStreamWatch(state_->watches(), userId, streaming, stream, before, wallNowMs_());
    auto map = applyVoiceStreamState(state_->byChannel, channelId, userId, streaming, stream);
    if (map.sameAs(state_->byChannel) && watches.sameAs(state_->watches())) return;
    VoicePresenceState next = state_->withWatches(watches);
    next.byChannel = std::move(map);
    patch(std::move(next));
}

void VoicePresenceStore::applyCount(const QString& channelId, int count,
                                    const std::optional<QString>& serverId) {
    const auto servers = withServer({channelId}, serverId);
    const int* current = state_->hiddenCounts.find(channelId);
    if ((current && *current == count) || (!current && count < 1)) {
        if (!servers) return;
        VoicePresenceState next = *state_;
        next.serverOfChannel = *servers;
        patch(std::move(next));
        return;
    }
    VoicePresenceState next = *state_;
    next.hiddenCounts =
        count < 1 ? state_->hiddenCounts.without(channelId) : state_->hiddenCounts.with(channelId, count);
    if (servers) next.serverOfChannel = *servers;
    patch(std::move(next));
}

void VoicePresenceStore::applyStreamViewers(const QString& streamerId,
                                            const std::vector<QString>& viewerIds) {
    const auto* listed = state_->viewersByStreamer.find(streamerId);
    if (viewerIds.empty()) {
        if (!listed) return;
        VoicePresenceState next = *state_;
        next.viewersByStreamer = state_->viewersByStreamer.without(streamerId);
        patch(std::move(next));
        return;
    }
    if (listed && listed->size() == viewerIds.size() &&
        std::all_of(viewerIds.begin(), viewerIds.end(), [&](const QString& v) {
            return std::find(listed->begin(), listed->end(), v) != listed->end();
        }))
        return;
    VoicePresenceState next = *state_;
    next.viewersByStreamer = state_->viewersByStreamer.with(streamerId, json::List<QString>(viewerIds));
    patch(std::move(next));
}

void VoicePresenceStore::applyUserUpdated(const contracts::UserPayload& user) {
    auto map = applyVoiceUserUpdated(state_->byChannel, user);
    if (map.sameAs(state_->byChannel)) return;
    VoicePresenceState next = *state_;
    next.byChannel = std::move(map);
    patch(std::move(next));
}

void VoicePresenceStore::applySnapshot(const std::vector<std::pair<QString, Roster>>& visible,
                                       const std::vector<std::pair<QString, int>>& counts,
                                       const std::optional<QString>& active, const QString& serverId) {
    applySnapshots({ServerVoiceSnapshot{serverId, visible, counts}}, active);
}

void VoicePresenceStore::applySnapshots(const std::vector<ServerVoiceSnapshot>& snapshots,
                                        const std::optional<QString>& active) {
    if (snapshots.empty()) return;
    const VoicePresenceState& now = *state_;
    // The channels the presence places on each server of the batch, gathered in one pass.
    QHash<QString, std::vector<QString>> ofServer;
    for (const auto& snapshot : snapshots) ofServer.insert(snapshot.serverId, {});
    for (const auto& [channel, server] : now.serverOfChannel) {
        const auto it = ofServer.find(server);
        if (it != ofServer.end()) it->push_back(channel);
    }
    RosterMap::Builder rosters(now.byChannel);
    IdMap<int>::Builder hidden(now.hiddenCounts);
    IdMap<QString>::Builder servers(now.serverOfChannel);
    for (const ServerVoiceSnapshot& snapshot : snapshots) {
        const QString& serverId = snapshot.serverId;
        const auto& visible = snapshot.visible;
        const auto& counts = snapshot.counts;
        const std::vector<QString> placed = ofServer.value(serverId);
        for (const auto& channel : placed) hidden.remove(channel);
        QSet<QString> counted;
        for (const auto& [channel, count] : counts) {
            counted.insert(channel);
            if (count > 0)
                hidden.set(channel, count);
            else
                hidden.remove(channel);
        }
        QSet<QString> listed;
        for (const auto& [channel, roster] : visible) {
            listed.insert(channel);
            if (!counted.contains(channel)) hidden.remove(channel);
        }
        for (const auto& channel : placed) {
            if (listed.contains(channel) || channel == callChannelId || channel == active) continue;
            rosters.remove(channel);
        }
        for (const auto& [channel, roster] : visible) {
            if (channel == callChannelId) continue;
            if (roster.empty())
                rosters.remove(channel);
            else
                rosters.set(channel, roster);
        }
        // Every channel named moves to this server, also for the servers after it in the batch.
        const auto place = [&](const QString& channel) {
            const QString* known = servers.find(channel);
            if (known && *known == serverId) return;
            if (known) {
                const auto it = ofServer.find(*known);
                if (it != ofServer.end()) std::erase(*it, channel);
            }
            const auto it = ofServer.find(serverId);
            if (it != ofServer.end()) it->push_back(channel);
            servers.set(channel, serverId);
        };
        for (const auto& [channel, roster] : visible) place(channel);
        for (const auto& [channel, count] : counts) place(channel);
    }
    RosterMap nextRosters = std::move(rosters).freeze();
    PresenceWatches watches = now.watches();
    static const Roster none;
    for (const auto& [channel, old] : now.byChannel) {
        const Roster* fresh = nextRosters.find(channel);
        if (fresh && sameRoster(*fresh, old)) continue;
        watches = settleWatches(watches, fresh ? *fresh : none, old);
    }
    IdMap<int> nextHidden = std::move(hidden).freeze();
    IdMap<QString> nextServers = std::move(servers).freeze();
    // A snapshot that tells what the presence already shows changes nothing and tells nobody.
    if (nextRosters.sameAs(now.byChannel) && nextHidden.sameAs(now.hiddenCounts) &&
        nextServers.sameAs(now.serverOfChannel) && watches.sameAs(now.watches()))
        return;
    VoicePresenceState next = now.withWatches(watches);
    next.byChannel = std::move(nextRosters);
    next.hiddenCounts = std::move(nextHidden);
    next.serverOfChannel = std::move(nextServers);
    patch(std::move(next));
}

void VoicePresenceStore::replaceChannel(const QString& channelId, const Roster& participants) {
    const Roster* old = state_->byChannel.find(channelId);
    if (old && sameRoster(*old, participants)) return;
    VoicePresenceState next = *state_;
    next.byChannel = participants.empty() ? state_->byChannel.without(channelId)
                                          : state_->byChannel.with(channelId, participants);
    next = next.withWatches(settleWatches(state_->watches(), participants, old ? *old : Roster()));
    patch(std::move(next));
}

void VoicePresenceStore::removeSelfFrom(const QString& channelId, const QString& selfUserId) {
    const Roster* roster = state_->byChannel.find(channelId);
    if (!roster) return;
    std::vector<VoiceParticipant> kept;
    for (const auto& p : *roster)
        if (p.userId != selfUserId) kept.push_back(p);
    if (kept.size() == roster->size()) return;
    VoicePresenceState next = *state_;
    next.byChannel = kept.empty() ? state_->byChannel.without(channelId)
                                  : state_->byChannel.with(channelId, Roster(std::move(kept)));
    next.speakingUserIds = next.speakingUserIds.without(selfUserId);
    patch(std::move(next));
}

void VoicePresenceStore::dropChannel(const QString& channelId) {
    if (channelId == callChannelId) return;
    if (!state_->byChannel.contains(channelId) && !state_->hiddenCounts.contains(channelId)) return;
    VoicePresenceState next = *state_;
    next.byChannel = state_->byChannel.without(channelId);
    next.hiddenCounts = state_->hiddenCounts.without(channelId);
    patch(std::move(next));
}

void VoicePresenceStore::clearWatchedStreams() {
    const auto& s = *state_;
    if (s.watchedStreamUserIds.empty() && s.endedStreamUserIds.empty() && s.endedStreamLengths.empty() &&
        s.endedStreamIds.empty())
        return;
    patch(s.withWatches({}));
}

void VoicePresenceStore::watchStream(const QString& streamerId) {
    PresenceWatches w = state_->watches();
    PresenceWatches next{w.watchedStreamUserIds.with(streamerId), w.endedStreamUserIds.without(streamerId),
                         w.endedStreamLengths.without(streamerId), w.endedStreamIds.without(streamerId)};
    if (next.sameAs(w)) return;
    patch(state_->withWatches(next));
}

void VoicePresenceStore::stopWatchingStream(const QString& streamerId) {
    const auto next = forgetWatch(state_->watches(), streamerId);
    if (next.sameAs(state_->watches())) return;
    patch(state_->withWatches(next));
}

void VoicePresenceStore::dismissEndedStream(const QString& streamerId) {
    PresenceWatches w = state_->watches();
    if (!w.endedStreamUserIds.contains(streamerId)) return;
    w.endedStreamUserIds = w.endedStreamUserIds.without(streamerId);
    w.endedStreamLengths = w.endedStreamLengths.without(streamerId);
    w.endedStreamIds = w.endedStreamIds.without(streamerId);
    patch(state_->withWatches(w));
}

}  // namespace talemo::voice

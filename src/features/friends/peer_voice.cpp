#include "features/friends/peer_voice.h"

#include <algorithm>

namespace talemo::friends {

const std::vector<contracts::VoiceParticipant>* VoicePresence::participantsOf(
    const QString& channelId) const {
    for (const auto& [id, participants] : byChannel) {
        if (id == channelId) return &participants;
    }
    return nullptr;
}

bool seatShownOutside(const contracts::VoiceParticipant& participant, const std::optional<QString>& selfId) {
    return !participant.hidden || (selfId && participant.userId == *selfId);
}

std::optional<PeerVoice> seatOf(const VoicePresence& presence, const VoiceDirectory& directory,
                                const QString& userId, const std::optional<QString>& selfId,
                                bool asOthersSee) {
    for (const auto& [channelId, participants] : presence.byChannel) {
        const auto meta = directory.find(channelId);
        if (meta == directory.end()) continue;
        for (const auto& participant : participants) {
            if (participant.userId != userId) continue;
            if (asOthersSee && !seatShownOutside(participant, selfId)) return std::nullopt;
            bool withYou = presence.active == channelId;
            if (!withYou && selfId) {
                withYou = std::any_of(participants.begin(), participants.end(),
                                      [&](const auto& p) { return p.userId == *selfId; });
            }
            return PeerVoice{channelId, meta->second, withYou, participant.streaming};
        }
    }
    return std::nullopt;
}

std::vector<FriendInVoice> friendsInVoice(const json::List<contracts::UserPayload>& friends,
                                          const VoicePresence& presence, const VoiceDirectory& directory) {
    std::vector<FriendInVoice> out;
    if (friends.empty()) return out;
    std::map<QString, const contracts::UserPayload*> byId;
    for (const auto& user : friends) byId.emplace(user.id, &user);
    for (const auto& [channelId, participants] : presence.byChannel) {
        const auto meta = directory.find(channelId);
        if (meta == directory.end()) continue;
        for (const auto& participant : participants) {
            const auto user = byId.find(participant.userId);
            if (user == byId.end() || participant.hidden) continue;
            out.push_back({*user->second, channelId, meta->second, participant.streaming});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const FriendInVoice& a, const FriendInVoice& b) {
        if (a.streaming != b.streaming) return a.streaming;
        const int names = a.user.username.toLower().compare(b.user.username.toLower());
        if (names != 0) return names < 0;
        return a.user.id < b.user.id;
    });
    return out;
}

std::vector<NowVoiceCard> friendsNowCards(const std::vector<FriendInVoice>& inVoice,
                                          const VoicePresence& presence, const VoiceAffinity& affinity,
                                          const std::optional<QString>& selfId) {
    std::vector<NowVoiceCard> cards;
    for (const auto& seated : inVoice) {
        auto card = std::find_if(cards.begin(), cards.end(),
                                 [&](const auto& c) { return c.channelId == seated.channelId; });
        if (card == cards.end()) {
            cards.push_back({seated.channelId, seated.channel, {}, 0});
            card = cards.end() - 1;
        }
        card->seatedFriends.push_back(seated.user);
    }
    std::erase_if(cards, [&](const NowVoiceCard& card) {
        if (presence.active == card.channelId) return true;
        const auto* participants = presence.participantsOf(card.channelId);
        return selfId && participants &&
               std::any_of(participants->begin(), participants->end(),
                           [&](const auto& p) { return p.userId == *selfId; });
    });
    for (auto& card : cards) {
        const auto* participants = presence.participantsOf(card.channelId);
        card.total = participants ? static_cast<int>(participants->size()) : 0;
    }
    const auto score = [](const std::map<QString, double>& scores, const QString& id) {
        const auto it = scores.find(id);
        return it == scores.end() ? 0.0 : it->second;
    };
    std::stable_sort(cards.begin(), cards.end(), [&](const NowVoiceCard& a, const NowVoiceCard& b) {
        const double sa = score(affinity.server, a.channel.serverId);
        const double sb = score(affinity.server, b.channel.serverId);
        if (sa != sb) return sa > sb;
        const double ca = score(affinity.channel, a.channelId);
        const double cb = score(affinity.channel, b.channelId);
        if (ca != cb) return ca > cb;
        if (a.seatedFriends.size() != b.seatedFriends.size())
            return a.seatedFriends.size() > b.seatedFriends.size();
        if (a.total != b.total) return a.total > b.total;
        const int names = a.channel.channelName.toLower().compare(b.channel.channelName.toLower());
        if (names != 0) return names < 0;
        return a.channelId < b.channelId;
    });
    return cards;
}

QSet<QString> visibleVoiceUserIds(const VoicePresence& presence, const VoiceDirectory& directory,
                                  const std::optional<QString>& selfId) {
    QSet<QString> out;
    for (const auto& [channelId, participants] : presence.byChannel) {
        if (!directory.contains(channelId)) continue;
        for (const auto& participant : participants) {
            if (seatShownOutside(participant, selfId)) out.insert(participant.userId);
        }
    }
    return out;
}

int visibleVoiceOccupancy(const VoicePresence& presence, const VoiceDirectory& directory,
                          const QString& serverId) {
    int count = 0;
    for (const auto& [channelId, participants] : presence.byChannel) {
        const auto meta = directory.find(channelId);
        if (meta == directory.end() || meta->second.serverId != serverId || meta->second.callRoom) continue;
        count += static_cast<int>(participants.size());
    }
    return count;
}

}  // namespace talemo::friends

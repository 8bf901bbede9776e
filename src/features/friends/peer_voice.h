#pragma once

// Where people sit in voice, from the voice presence and the voice directory: one user's seat (with the
// rule that hides hidden seats from others), the friends in voice grouped into ranked voice cards, and the
// set of users visibly in voice.

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/json/list.h"

namespace talemo::friends {

// The voice presence: the participants of each voice channel in presence order, and the own channel.
struct VoicePresence {
    std::vector<std::pair<QString, std::vector<contracts::VoiceParticipant>>> byChannel = {};
    std::optional<QString> active = std::nullopt;
    const std::vector<contracts::VoiceParticipant>* participantsOf(const QString& channelId) const;
};
using VoiceDirectory = std::map<QString, contracts::VoiceChannelMeta>;

struct PeerVoice {
    QString channelId;
    contracts::VoiceChannelMeta channel;
    bool withYou = false;
    bool streaming = false;
    bool operator==(const PeerVoice&) const = default;
};

struct FriendInVoice {
    contracts::UserPayload user;
    QString channelId;
    contracts::VoiceChannelMeta channel;
    bool streaming = false;
    bool operator==(const FriendInVoice&) const = default;
};

struct NowVoiceCard {
    QString channelId;
    contracts::VoiceChannelMeta channel;
    std::vector<contracts::UserPayload> seatedFriends;
    int total = 0;  // everybody the presence lists in the channel, hidden seats included
    bool operator==(const NowVoiceCard&) const = default;
};

// Affinity scores of servers and channels (0 for an id without a score).
struct VoiceAffinity {
    std::map<QString, double> server;
    std::map<QString, double> channel;
};

// A seat may be shown outside its channel when it is not hidden, or when it is the own one.
bool seatShownOutside(const contracts::VoiceParticipant& participant, const std::optional<QString>& selfId);
// The seat of a user in the first known channel that lists them; `asOthersSee` hides hidden seats.
std::optional<PeerVoice> seatOf(const VoicePresence& presence, const VoiceDirectory& directory,
                                const QString& userId, const std::optional<QString>& selfId,
                                bool asOthersSee);
// Friends seated visibly in known channels: streaming first, then by user name ignoring case, then id.
std::vector<FriendInVoice> friendsInVoice(const json::List<contracts::UserPayload>& friends,
                                          const VoicePresence& presence, const VoiceDirectory& directory);
// The friends in voice by channel, without the channels the user sits in, ranked by affinity, friends,
// occupancy, channel name and id.
std::vector<NowVoiceCard> friendsNowCards(const std::vector<FriendInVoice>& inVoice,
                                          const VoicePresence& presence, const VoiceAffinity& affinity,
                                          const std::optional<QString>& selfId);
QSet<QString> visibleVoiceUserIds(const VoicePresence& presence, const VoiceDirectory& directory,
                                  const std::optional<QString>& selfId);
// How many users sit in the voice channels of a server (call rooms and unknown channels not counted).
int visibleVoiceOccupancy(const VoicePresence& presence, const VoiceDirectory& directory,
                          const QString& serverId);

}  // namespace talemo::friends

#pragma once

// What the server sidebar derives from the servers state before it builds rows: the member's permission
// tests, the voice presence it shows under voice channels, the notification level of a channel and the
// texts of call durations.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/state/notifier.h"
#include "features/conversations/mutes/mute_terms.h"

namespace talemo::conversations {
struct MutesState;
}  // namespace talemo::conversations

namespace talemo::servers {

// Whether the user holds the permission in the server (the permission evaluation's `can`).
bool serverCan(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId,
               const QString& permission);
// "manage_control", "view_machines" or "manage_machines".
bool canViewMachines(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId);

// A channel the sidebar offers no invite, delete or settings for: seat-only, locked or a call room's.
bool channelRestricted(const contracts::ChannelPayload& channel);
// A voice channel from which users open temporary rooms.
bool channelIsRoomEntry(const contracts::ChannelPayload& channel);
// A voice channel that does not show who is in it.
bool channelHidesMembers(const contracts::ChannelPayload& channel);

// One person in a voice channel.
struct VoiceParticipant {
    QString userId = {};
    std::optional<QString> joinedAt = std::nullopt;  // ISO-8601
    bool operator==(const VoiceParticipant&) const = default;
};

// Who is in which voice channel of the open server and the user's own voice session.
struct VoicePresenceState {
    // Channels with an entry (an empty list still counts as an entry).
    std::map<QString, std::vector<VoiceParticipant>> participants = {};
    // For channels that hide their members: how many people the user is not shown.
    std::map<QString, int> hiddenCounts = {};
    std::optional<QString> activeChannelId = std::nullopt;  // the channel of the user's voice session
    bool joined = false;                                    // the session is joined or switching
    bool operator==(const VoicePresenceState&) const = default;

    int participantCount(const QString& channelId) const;
    // The hidden count, only for a channel without a participant entry.
    std::optional<int> hiddenCount(const QString& channelId) const;
    bool connectedTo(const QString& channelId) const;
    // The people in a channel other than `userId`.
    int othersIn(const QString& channelId, const std::optional<QString>& userId) const;
};

// The voice presence the sidebar reads; the voice engine feeds it.
class VoicePresence : public state::Notifier<VoicePresenceState> {
public:
    VoicePresenceState build() override { return {}; }
    void set(VoicePresenceState next) { setState(std::move(next)); }
};

extern const state::NotifierProvider<VoicePresence> voicePresenceProvider;

// The earliest join time among the participants that parses; none when none does.
std::optional<QDateTime> channelActiveSince(const std::vector<VoiceParticipant>& participants);
// "04:07" under an hour, "1:05:00" from an hour on; a negative duration counts as zero.
QString formatCallStageDuration(std::int64_t seconds);

enum class ChannelNotifyLevel { nothing, mentions, muteFor };
// "mentions" without an active mute of the channel, "nothing" for a mute without end, "mute for" for a mute
// that ends later.
ChannelNotifyLevel channelNotifyLevel(const conversations::MutesState& mutes, const QString& channelId,
                                      const QDateTime& now);

// The mute terms of a channel, in menu order.
using conversations::muteEnd;
using conversations::MuteTerm;
using conversations::muteTerms;

// The member-limit choices of a temporary room, none first (no limit).
const std::vector<std::optional<int>>& roomLimitChoices();

}  // namespace talemo::servers

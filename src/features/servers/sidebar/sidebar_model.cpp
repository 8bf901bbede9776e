#include "features/servers/sidebar/sidebar_model.h"

#include <QSet>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/permissions/permissions.h"
#include "features/conversations/mutes/mutes_controller.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::ServerDetailPayload;

bool serverCan(const ServerDetailPayload* detail, const std::optional<QString>& userId,
               const QString& permission) {
    return permissions::can(detail, userId, permission);
}

bool canViewMachines(const ServerDetailPayload* detail, const std::optional<QString>& userId) {
    return permissions::canViewMachines(detail, userId);
}

bool channelRestricted(const ChannelPayload& channel) {
    return channel.seatOnly.value_or(false) || channel.locked.value_or(false) ||
           channel.callRoomId.has_value();
}

bool channelIsRoomEntry(const ChannelPayload& channel) {
    return channel.createsRooms.value_or(false) && channel.type == QStringLiteral("voice");
}

bool channelHidesMembers(const ChannelPayload& channel) {
    return channel.type == QStringLiteral("voice") && !channel.showMembers.value_or(true);
}

int VoicePresenceState::participantCount(const QString& channelId) const {
    const auto found = participants.find(channelId);
    return found == participants.end() ? 0 : static_cast<int>(found->second.size());
}

std::optional<int> VoicePresenceState::hiddenCount(const QString& channelId) const {
    if (participants.count(channelId)) return std::nullopt;
    const auto found = hiddenCounts.find(channelId);
    if (found == hiddenCounts.end()) return std::nullopt;
    return found->second;
}

bool VoicePresenceState::connectedTo(const QString& channelId) const {
    return joined && activeChannelId == channelId;
}

int VoicePresenceState::othersIn(const QString& channelId, const std::optional<QString>& userId) const {
    const auto found = participants.find(channelId);
    if (found == participants.end()) return 0;
    return static_cast<int>(std::count_if(found->second.begin(), found->second.end(),
                                          [&](const VoiceParticipant& p) { return p.userId != userId; }));
}

const state::NotifierProvider<VoicePresence> voicePresenceProvider("voicePresenceProvider");

std::optional<QDateTime> channelActiveSince(const std::vector<VoiceParticipant>& participants) {
    std::optional<QDateTime> earliest;
    for (const VoiceParticipant& p : participants) {
        if (!p.joinedAt) continue;
        const QDateTime at = QDateTime::fromString(*p.joinedAt, Qt::ISODateWithMs);
        if (!at.isValid()) continue;
        if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
}

QString formatCallStageDuration(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(0, seconds);
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = (s / 60) % 60;
    const std::int64_t rest = s % 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0) return two(minutes) + u':' + two(rest);
    return QString::number(hours) + u':' + two(minutes) + u':' + two(rest);
}

ChannelNotifyLevel channelNotifyLevel(const conversations::MutesState& mutes, const QString& channelId,
                                      const QDateTime& now) {
    const contracts::MutePayload* mute = mutes.channelMute(channelId, now);
    if (!mute) return ChannelNotifyLevel::mentions;
    const bool ends = mute->mutedUntil && !mute->mutedUntil->isEmpty() &&
                      QDateTime::fromString(*mute->mutedUntil, Qt::ISODateWithMs).isValid();
    return ends ? ChannelNotifyLevel::muteFor : ChannelNotifyLevel::nothing;
}

const std::vector<std::optional<int>>& roomLimitChoices() {
    static const std::vector<std::optional<int>> choices = {std::nullopt, 2, 3, 4, 5, 6, 8, 10};
    return choices;
}

}  // namespace talemo::servers

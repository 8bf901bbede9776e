#pragma once

// The least of the user's mutes that the folder rules, the rail and the direct-chat rows read: which users
// and servers are muted, and muting or unmuting one source.

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <map>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "core/state/notifier.h"

namespace talemo::mutes {

struct MutesState {
    QSet<QString> mutedUsers = {};
    QSet<QString> mutedServers = {};
    // Muted channels with the end of each mute (ISO-8601 UTC; none: until cleared).
    std::map<QString, std::optional<QString>> mutedChannels = {};
    bool isUserMuted(const QString& userId) const { return mutedUsers.contains(userId); }
    bool isServerMuted(const QString& serverId) const { return mutedServers.contains(serverId); }
    // The channel's own mute is on at `now` (a mute whose end has passed is off).
    bool isChannelSourceMuted(const QString& channelId, const QDateTime& now) const;
    // The channel's own mute or its server's.
    bool isChannelMuted(const QString& channelId, const std::optional<QString>& serverId,
                        const QDateTime& now) const;
    bool operator==(const MutesState&) const = default;
};

class MutesController : public state::Notifier<MutesState> {
public:
    MutesState build() override { return {}; }

    // Mutes a source until `until` (ISO-8601 UTC; none: until cleared) ("mute:set"). A muted user or server
    // shows as muted at once; on failure the previous state comes back and the failure is thrown.
    QCoro::Task<> muteSource(contracts::MuteSourceType type, QString sourceId,
                             std::optional<QString> until = std::nullopt);
    // Clears the mute of a source ("mute:clear"), the same way.
    QCoro::Task<> unmuteSource(contracts::MuteSourceType type, QString sourceId);

private:
    QCoro::Task<> change(contracts::MuteSourceType type, QString sourceId, bool muted,
                         std::optional<QString> until);
};

extern const state::NotifierProvider<MutesController> mutesControllerProvider;

}  // namespace talemo::mutes

#pragma once

// The least of the user's mutes that the folder rules and the rail read: which users and servers are muted.

#include <QSet>
#include <QString>

#include "core/state/notifier.h"

namespace talemo::mutes {

struct MutesState {
    QSet<QString> mutedUsers = {};
    QSet<QString> mutedServers = {};
    bool isUserMuted(const QString& userId) const { return mutedUsers.contains(userId); }
    bool isServerMuted(const QString& serverId) const { return mutedServers.contains(serverId); }
    bool operator==(const MutesState&) const = default;
};

class MutesController : public state::Notifier<MutesState> {
public:
    MutesState build() override { return {}; }
};

extern const state::NotifierProvider<MutesController> mutesControllerProvider;

}  // namespace talemo::mutes

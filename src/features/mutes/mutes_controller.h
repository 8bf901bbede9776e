#pragma once

// The least of the user's mutes that the folder rules read: which users are muted.

#include <QSet>
#include <QString>

#include "core/state/notifier.h"

namespace talemo::mutes {

struct MutesState {
    QSet<QString> mutedUsers = {};
    bool isUserMuted(const QString& userId) const { return mutedUsers.contains(userId); }
    bool operator==(const MutesState&) const = default;
};

class MutesController : public state::Notifier<MutesState> {
public:
    MutesState build() override { return {}; }
};

extern const state::NotifierProvider<MutesController> mutesControllerProvider;

}  // namespace talemo::mutes

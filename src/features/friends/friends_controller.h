#pragma once

#include "core/contracts/social.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::friends {

struct FriendsState {
    json::List<contracts::DmPayload> dms = {};  // the direct chats, each known by its conversation id
    int dmsLoads = 0;                           // how many times the direct-chat list was loaded
    bool operator==(const FriendsState&) const = default;

    bool hasDm(const QString& id) const;
};

// The friends and direct chats of the account.
class FriendsController : public state::Notifier<FriendsState> {
public:
    FriendsState build() override { return {}; }
};

extern const state::NotifierProvider<FriendsController> friendsControllerProvider;

}  // namespace talemo::friends

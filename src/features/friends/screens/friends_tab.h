#pragma once

// The chosen tab of the friends home, kept for the account's session, and the user's block list that the
// blocked tab shows.

#include <QCoroTask>
#include <QString>

#include "core/contracts/user.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::friends {

enum class FriendsTabKind { online, all, pending, blocked };
// "online", "all", "pending", "blocked".
QString friendsTabName(FriendsTabKind tab);
// The translation key of a tab's label.
const char* friendsTabLabelKey(FriendsTabKind tab);

class FriendsTab : public state::Notifier<FriendsTabKind> {
public:
    FriendsTabKind build() override { return FriendsTabKind::online; }
    void select(FriendsTabKind tab) { setState(tab); }
};
// Not disposed while no screen watches it.
extern const state::NotifierProvider<FriendsTab> friendsTabProvider;

}  // namespace talemo::friends

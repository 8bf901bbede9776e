#include "features/friends/screens/friends_tab.h"

#include <exception>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"

namespace talemo::friends {

QString friendsTabName(FriendsTabKind tab) {
    switch (tab) {
        case FriendsTabKind::online:
            return QStringLiteral("online");
        case FriendsTabKind::all:
            return QStringLiteral("all");
        case FriendsTabKind::pending:
            return QStringLiteral("pending");
        case FriendsTabKind::blocked:
            return QStringLiteral("blocked");
    }
    return {};
}

const char* friendsTabLabelKey(FriendsTabKind tab) {
    switch (tab) {
        case FriendsTabKind::online:
            return i18n::trKey("online");
        case FriendsTabKind::all:
            return i18n::trKey("friends.tab.all");
        case FriendsTabKind::pending:
            return i18n::trKey("friends.tab.pending");
        case FriendsTabKind::blocked:
            return i18n::trKey("friends.tab.blocked");
    }
    return i18n::trKey("online");
}

const state::NotifierProvider<FriendsTab> friendsTabProvider("friendsTabProvider");

}  // namespace talemo::friends

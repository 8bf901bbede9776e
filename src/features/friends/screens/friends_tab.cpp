#include "features/friends/screens/friends_tab.h"

#include <exception>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/error_text.h"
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

BlockListState BlockList::build() {
    // Loaded after the build, so the first answer never lands inside it.
    state::scheduleMicrotask([this, alive = aliveToken()] {
        if (alive) state::spawn(reload(), QStringLiteral("blocks"));
    });
    return {};
}

QCoro::Task<> BlockList::reload() {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto call = ops.listBlocks();
        auto list = co_await std::move(call);
        if (!alive) co_return;
        setState({.blocks = json::List<contracts::UserPayload>(std::move(list)), .loaded = true});
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("friends listBlocks.error: ") +
                                           net::errorText(std::current_exception()));
        if (alive) setState({.blocks = state().blocks, .loaded = true});
    }
}

QCoro::Task<> BlockList::unblock(QString userId) {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    auto call = ops.unblockUser(userId);
    auto list = co_await std::move(call);
    if (!alive) co_return;
    setState({.blocks = json::List<contracts::UserPayload>(std::move(list)), .loaded = true});
}

const state::NotifierProvider<BlockList> blockListProvider("blockListProvider");

}  // namespace talemo::friends

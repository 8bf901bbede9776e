#include "features/friends/friends_controller.h"

#include "core/contracts/bootstrap.gen.h"
#include "core/dm_records/dm_list_edits.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/owned.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/folders/dm_folders_controller.h"

namespace talemo::friends {

using contracts::DmPayload;

const state::NotifierProvider<FriendsController> friendsControllerProvider("friendsControllerProvider");

QString friendRelationName(FriendRelation relation) {
    switch (relation) {
        case FriendRelation::none:
            return QStringLiteral("FriendRelation.none");
        case FriendRelation::friend_:
            return QStringLiteral("FriendRelation.friend");
        case FriendRelation::outgoing:
            return QStringLiteral("FriendRelation.outgoing");
        case FriendRelation::incoming:
            return QStringLiteral("FriendRelation.incoming");
    }
    return {};
}

bool FriendsState::hasDm(const QString& id) const {
    return dm_records::dmIndexOf(dms, id).has_value();
}

FriendRelation FriendsState::relationTo(const QString& otherId, const QString& ownId) const {
    for (const auto& user : friends) {
        if (user.id == otherId) return FriendRelation::friend_;
    }
    for (const auto& request : pending) {
        if (request.from.id == otherId && request.to.id == ownId) return FriendRelation::incoming;
        if (request.to.id == otherId && request.from.id == ownId) return FriendRelation::outgoing;
    }
    return FriendRelation::none;
}

FriendsController::FriendsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

FriendsController::~FriendsController() = default;

FriendsState FriendsController::build() {
    gateway_->attach(ref());
    // The lists' notifiers in the order their events were handled when they were one controller.
    ref().listen(friendListProvider, [this](const FriendListState*, const FriendListState&) { follow(); });
    ref().listen(directChatsProvider, [this](const DirectChatsState*, const DirectChatsState&) { follow(); });
    ref().listen(friendRequestsProvider,
                 [this](const FriendRequestsState*, const FriendRequestsState&) { follow(); });
    ref().listen(safes::safesProvider,
                 [this](const safes::SafesState*, const safes::SafesState&) { follow(); });

    // The folders are created together with the social lists.
    ref().read(folders::dmFoldersControllerProvider);

    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return loadAll(); },
        [this](const contracts::ReadySnapshot& snapshot) { hydrate(snapshot); });
    return composed();
}

FriendsState FriendsController::composed() const {
    const auto& chats = ref().read(directChatsProvider);
    return FriendsState{
        .friends = ref().read(friendListProvider).friends,
        .pending = ref().read(friendRequestsProvider).pending,
        .dms = chats.dms,
        .safes = ref().read(safes::safesProvider).safes,
        .dmsLoads = chats.dmsLoads,
        .loading = loading_,
    };
}

namespace {
// Holds the view still while several lists change together; it follows them once afterwards.
struct Holding {
    explicit Holding(bool& flag) : flag(flag) { flag = true; }
    ~Holding() { flag = false; }
    bool& flag;
};
}  // namespace

void FriendsController::follow() {
    if (!mounted() || holding_) return;
    Notifier<FriendsState>::setState(composed());
}

void FriendsController::setLoading(bool loading) {
    loading_ = loading;
    follow();
}

void FriendsController::setState(FriendsState next) {
    if (!mounted()) return;
    loading_ = next.loading;
    {
        Holding holding(holding_);
        ref().read(friendListProvider.notifier()).setState({next.friends});
        ref().read(friendRequestsProvider.notifier()).setState({next.pending});
        // The safes before the chats, as a loaded list hands them over.
        ref().read(safes::safesProvider.notifier()).setState({next.safes});
        ref().read(directChatsProvider.notifier()).setState({next.dms, next.dmsLoads});
    }
    follow();
}

// ---- bootstrap and loads

void FriendsController::hydrate(const contracts::ReadySnapshot& snapshot) {
    auto [chats, vaults] = splitVaults(json::List<DmPayload>(snapshot.dms));
    loading_ = false;
    {
        Holding holding(holding_);
        ref()
            .read(friendListProvider.notifier())
            .replace(json::List<contracts::UserPayload>(snapshot.friends));
        ref()
            .read(friendRequestsProvider.notifier())
            .replace(json::List<contracts::PendingRequestPayload>(snapshot.pending));
        ref().read(safes::safesProvider.notifier()).replace(vaults);
        ref().read(directChatsProvider.notifier()).replace(chats, true);
    }
    follow();
}

QCoro::Task<bool> FriendsController::loadAll() {
    setLoading(true);
    auto friendsLoad = state::owned(aliveToken(), ref().read(friendListProvider.notifier()).load());
    auto dmsLoad = state::owned(aliveToken(), ref().read(directChatsProvider.notifier()).load());
    auto pendingLoad = state::owned(aliveToken(), ref().read(friendRequestsProvider.notifier()).load());
    const bool friendsOk = co_await friendsLoad;
    const bool dmsOk = co_await dmsLoad;
    const bool pendingOk = co_await pendingLoad;
    setLoading(false);
    co_return friendsOk&& dmsOk&& pendingOk;
}

}  // namespace talemo::friends

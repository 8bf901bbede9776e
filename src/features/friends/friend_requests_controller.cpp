#include "features/friends/friend_requests_controller.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/dm_records/dm_list_edits.h"
#include "core/dm_records/event_payload.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/friend_list_controller.h"

namespace talemo::friends {

using contracts::PendingRequestPayload;

const state::NotifierProvider<FriendRequestsController> friendRequestsProvider("friendRequestsProvider");

FriendRequestsController::FriendRequestsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

FriendRequestsController::~FriendRequestsController() = default;

FriendRequestsState FriendRequestsController::build() {
    gateway_->attach(ref());
    gateway_->on("friend:request", [this](const Json&) { startLoad(); });
    gateway_->on("friend:request:sent", [this](const Json&) { startLoad(); });
    gateway_->on("friend:accepted", [this](const Json& p) { onAccepted(p); });
    gateway_->on("friend:rejected", [this](const Json& p) {
        if (auto id = dm_records::textAt(p, "userId")) removeWith(*id);
    });
    gateway_->on("user:updated", [this](const Json& p) { onUserUpdated(p); });
    return {};
}

void FriendRequestsController::replace(json::List<PendingRequestPayload> pending) {
    if (!mounted()) return;
    setState({std::move(pending)});
}

QCoro::Task<bool> FriendRequestsController::load() {
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto step = state::owned(aliveToken(), ops.listPending());
        auto list = co_await step;
        replace(json::List<PendingRequestPayload>(std::move(list)));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("friends listPending.error: "), std::current_exception());
        co_return false;
    }
}

void FriendRequestsController::startLoad() {
    state::spawnFor(aliveToken())(load(), QStringLiteral("friends load pending"));
}

QCoro::Task<> FriendRequestsController::sendFriendRequest(QString tag) {
    auto ops = ref().read(net::peopleOpsProvider);
    auto step = state::owned(aliveToken(), ops.sendFriendRequest(tag));
    co_await step;
    auto reload = state::owned(aliveToken(), load());
    co_await reload;
}

QCoro::Task<> FriendRequestsController::cancelFriendRequest(QString userId) {
    auto ops = ref().read(net::peopleOpsProvider);
    auto step = state::owned(aliveToken(), ops.rejectFriend(userId));
    co_await step;
    removeWith(userId);
}

QCoro::Task<> FriendRequestsController::acceptFriend(QString userId) {
    auto ops = ref().read(net::peopleOpsProvider);
    auto step = state::owned(aliveToken(), ops.acceptFriend(userId));
    co_await step;
    removeWith(userId);
    auto friendsLoad = state::owned(aliveToken(), ref().read(friendListProvider.notifier()).load());
    auto dmsLoad = state::owned(aliveToken(), ref().read(directChatsProvider.notifier()).load());
    co_await friendsLoad;
    co_await dmsLoad;
}

void FriendRequestsController::onAccepted(const Json& payload) {
    if (!payload.is_object()) return;
    if (auto id = dm_records::textAt(payload, "userId")) removeWith(*id);
    state::spawnFor(aliveToken())(ref().read(friendListProvider.notifier()).load(),
                                  QStringLiteral("friends load friends"));
    state::spawnFor(aliveToken())(ref().read(directChatsProvider.notifier()).load(),
                                  QStringLiteral("friends load dms"));
}

void FriendRequestsController::removeWith(const QString& userId) {
    std::vector<PendingRequestPayload> kept;
    for (const auto& r : state().pending) {
        if (r.from.id != userId && r.to.id != userId) kept.push_back(r);
    }
    replace(json::List<PendingRequestPayload>(std::move(kept)));
}

void FriendRequestsController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto user = contracts::UserPayload::fromJson(payload);
    std::vector<PendingRequestPayload> pending;
    for (const auto& r : state().pending) {
        auto next = r;
        if (r.from.id == user.id) next.from = user;
        if (r.to.id == user.id) next.to = user;
        pending.push_back(std::move(next));
    }
    replace(json::List<PendingRequestPayload>(std::move(pending)));
}

}  // namespace talemo::friends

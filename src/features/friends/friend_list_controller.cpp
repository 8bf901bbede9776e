#include "features/friends/friend_list_controller.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/dm_records/dm_list_edits.h"
#include "core/dm_records/event_payload.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"

namespace talemo::friends {

using contracts::UserPayload;

const state::NotifierProvider<FriendListController> friendListProvider("friendListProvider");

FriendListController::FriendListController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

FriendListController::~FriendListController() = default;

FriendListState FriendListController::build() {
    gateway_->attach(ref());
    gateway_->on("friend:removed", [this](const Json& p) {
        if (const auto id = dm_records::textAt(p, "userId")) drop(*id);
    });
    gateway_->on("user:updated", [this](const Json& p) { onUserUpdated(p); });
    gateway_->on("presence:update", [this](const Json& p) { onPresence(p); });
    return {};
}

void FriendListController::replace(json::List<UserPayload> friends) {
    if (!mounted()) return;
    setState({std::move(friends)});
}

QCoro::Task<bool> FriendListController::load() {
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto step = state::owned(aliveToken(), ops.listFriends());
        auto list = co_await step;
        replace(json::List<UserPayload>(std::move(list)));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("friends listFriends.error: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> FriendListController::removeFriend(QString userId) {
    auto ops = ref().read(net::peopleOpsProvider);
    auto step = state::owned(aliveToken(), ops.removeFriend(userId));
    co_await step;
    drop(userId);
}

void FriendListController::drop(const QString& userId) {
    std::vector<UserPayload> kept;
    for (const auto& user : state().friends) {
        if (user.id != userId) kept.push_back(user);
    }
    replace(json::List<UserPayload>(std::move(kept)));
}

void FriendListController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto user = UserPayload::fromJson(payload);
    const bool hasLastSeen = payload.contains("lastSeenAt");
    std::vector<UserPayload> friends;
    for (const auto& f : state().friends)
        friends.push_back(f.id == user.id ? dm_records::updatedUser(user, f, hasLastSeen) : f);
    replace(json::List<UserPayload>(std::move(friends)));
}

void FriendListController::onPresence(const Json& payload) {
    const auto userId = dm_records::textAt(payload, "userId");
    const auto status = dm_records::textAt(payload, "status");
    if (!userId || !status) return;
    std::optional<QString> lastSeen;
    if (*status == u"offline") lastSeen = dm_records::textAt(payload, "lastSeenAt");
    // Only the rows of that user change; the other rows keep their storage.
    json::List<UserPayload> friends = state().friends;
    std::size_t i = 0;
    for (const auto& user : state().friends) {
        if (user.id == *userId) {
            auto next = user;
            next.status = *status;
            next.lastSeenAt = lastSeen;
            friends = friends.replacedAt(i, std::move(next));
        }
        ++i;
    }
    replace(std::move(friends));
}

}  // namespace talemo::friends

#include "features/invites/server_invites.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::invites {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}

bool ofServer(const Json& payload, const QString& serverId) {
    if (!payload.is_object()) return false;
    const auto it = payload.find("serverId");
    return it != payload.end() && it->is_string() &&
           QString::fromStdString(it->get<std::string>()) == serverId;
}
}  // namespace

ServerInvitesState ServerInvites::build() {
    dropSubscriptions();
    revoking_.clear();
    auto port = ref().read(net::gatewayPortProvider);
    const auto alive = aliveToken();
    subscriptions_.push_back(port->on(QStringLiteral("invite:created"), [this, alive](const Json& payload) {
        if (alive) onCreated(payload);
    }));
    subscriptions_.push_back(port->on(QStringLiteral("invite:deleted"), [this, alive](const Json& payload) {
        if (alive) onDeleted(payload);
    }));
    ref().onDispose([this] { dropSubscriptions(); });
    state::spawnFor(aliveToken())(refresh(), QStringLiteral("invites list"));
    return {};
}

void ServerInvites::dropSubscriptions() {
    for (auto& unsubscribe : subscriptions_) unsubscribe();
    subscriptions_.clear();
}

QCoro::Task<> ServerInvites::refresh() {
    try {
        auto listing = state::owned(aliveToken(), ref().read(net::memberOpsProvider).listInvites(serverId_));
        std::vector<contracts::InvitePayload> invites = co_await listing;
        setState(ServerInvitesState{std::move(invites), false, true, nullptr});
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        log().warning(QStringLiteral("invites list.error: ") + state::errorText(failure));
        ServerInvitesState next = state();
        next.loading = false;
        next.loaded = true;
        next.error = failure;
        setState(std::move(next));
    }
}

QCoro::Task<> ServerInvites::edit(QString code, std::optional<double> hours,
                                  std::optional<std::int64_t> maxUses, std::optional<QStringList> roleIds,
                                  bool changeHours, bool changeMaxUses) {
    std::optional<std::optional<std::int64_t>> limit;
    if (changeMaxUses) limit = maxUses;
    std::optional<std::optional<double>> lifetime;
    if (changeHours) lifetime = hours;
    auto update =
        state::owned(aliveToken(), ref()
                                       .read(net::memberOpsProvider)
                                       .updateInvite(serverId_, code, limit, lifetime, std::move(roleIds)));
    const contracts::InvitePayload changed = co_await update;
    ServerInvitesState next = state();
    next.invites = upsert(std::move(next.invites), changed);
    setState(std::move(next));
}

QCoro::Task<> ServerInvites::revoke(QString code) {
    ServerInvitesState next = state();
    const auto at = std::find_if(next.invites.begin(), next.invites.end(),
                                 [&](const contracts::InvitePayload& i) { return i.code == code; });
    std::optional<contracts::InvitePayload> removed;
    std::size_t index = 0;
    if (at != next.invites.end()) {
        removed = *at;
        index = static_cast<std::size_t>(at - next.invites.begin());
    }
    std::erase_if(next.invites, [&](const contracts::InvitePayload& i) { return i.code == code; });
    setState(std::move(next));
    revoking_[code] = false;
    try {
        auto revoking = state::owned(aliveToken(), ref().read(net::memberOpsProvider).revokeInvite(code));
        co_await revoking;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const bool deletedMeanwhile = revoking_[code];
        revoking_.erase(code);
        ServerInvitesState back = state();
        const bool listed = std::any_of(back.invites.begin(), back.invites.end(),
                                        [&](const contracts::InvitePayload& i) { return i.code == code; });
        if (removed && !deletedMeanwhile && !listed) {
            back.invites.insert(
                back.invites.begin() + static_cast<std::ptrdiff_t>(std::min(index, back.invites.size())),
                *removed);
            setState(std::move(back));
        }
        throw;
    }
    revoking_.erase(code);
}

std::vector<contracts::InvitePayload> ServerInvites::upsert(std::vector<contracts::InvitePayload> invites,
                                                            const contracts::InvitePayload& invite) {
    bool found = false;
    for (auto& held : invites) {
        if (held.code != invite.code) continue;
        held = invite;
        found = true;
    }
    if (!found) invites.insert(invites.begin(), invite);
    return invites;
}

void ServerInvites::onCreated(const Json& payload) {
    if (!ofServer(payload, serverId_)) return;
    contracts::InvitePayload invite;
    try {
        invite = contracts::InvitePayload::fromJson(payload);
    } catch (...) {
        log().warning(QStringLiteral("invites created.parse.error: ") +
                      state::errorText(std::current_exception()));
        return;
    }
    ServerInvitesState next = state();
    next.invites = upsert(std::move(next.invites), invite);
    setState(std::move(next));
}

void ServerInvites::onDeleted(const Json& payload) {
    if (!ofServer(payload, serverId_)) return;
    const auto it = payload.find("code");
    if (it == payload.end() || !it->is_string()) return;
    const QString code = QString::fromStdString(it->get<std::string>());
    if (auto pending = revoking_.find(code); pending != revoking_.end()) pending->second = true;
    ServerInvitesState next = state();
    std::erase_if(next.invites, [&](const contracts::InvitePayload& i) { return i.code == code; });
    setState(std::move(next));
}

const state::NotifierProviderFamily<ServerInvites, QString> serverInvitesProvider(
    "serverInvitesProvider", state::Disposal::autoDispose);

}  // namespace talemo::invites

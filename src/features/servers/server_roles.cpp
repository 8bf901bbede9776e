#include "features/servers/server_roles.h"

#include <QHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include "core/json/failures.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/member_results.gen.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/server_members.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::RolePayload;
using contracts::ServerDetailPayload;
namespace p = payload;

const state::NotifierProvider<ServerRolesController> serverRolesProvider("serverRolesProvider");

ServerRolesState ServerRolesController::build() {
    gateway_.attach(ref());  // the subscriptions end with this build
    subscribe("role:created", [this](const Json& e) { onRoleCreated(e); });
    subscribe("role:updated", [this](const Json& e) { onRoleUpdated(e); });
    subscribe("role:deleted", [this](const Json& e) { onRoleDeleted(e); });
    subscribe("role:reordered", [this](const Json& e) { onRolesReordered(e); });
    return {};
}

void ServerRolesController::subscribe(const char* event, std::function<void(const Json&)> handler) {
    gateway_.on(event, p::guardedHandler(aliveToken(), std::move(handler)));
}

void ServerRolesController::start(const ServerDetailPayload& detail) {
    setState(ServerRolesState{.serverId = detail.id, .roles = detail.roles});
}

void ServerRolesController::clear() {
    if (state().serverId) setState({});
}

void ServerRolesController::update(
    const QString& serverId,
    const std::function<json::List<RolePayload>(const json::List<RolePayload>&)>& change) {
    if (state().serverId != serverId) return;
    json::List<RolePayload> roles = change(state().roles);
    if (roles == state().roles) return;
    ServerRolesState next = state();
    next.roles = std::move(roles);
    setState(std::move(next));
}

bool ServerRolesController::selfHolds(const QString& serverId, const QString& roleId) const {
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return false;
    return ref().read(serverMembersProvider.notifier()).holdsRole(serverId, auth.user->id, roleId);
}

namespace {

json::List<RolePayload> withRole(const json::List<RolePayload>& roles, const RolePayload& role) {
    for (const RolePayload& r : roles) {
        if (r.id == role.id) return roles;
    }
    return roles.appended(role);
}

}  // namespace

// ---- events

void ServerRolesController::onRoleCreated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const RolePayload role = RolePayload::fromJson(payload);
    if (!serverId) return;
    update(*serverId, [&role](const json::List<RolePayload>& roles) { return withRole(roles, role); });
}

void ServerRolesController::onRoleUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const RolePayload role = RolePayload::fromJson(payload);
    replaceRoles(serverId.value_or(QString()), {role});
    if (!serverId) return;
    if (role.isDefault || selfHolds(*serverId, role.id))
        ref().read(serversControllerProvider.notifier()).refreshMyPermissions(serverId);
}

void ServerRolesController::onRoleDeleted(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> roleId = p::text(payload, "roleId");
    if (!roleId || !serverId) return;
    const bool held = selfHolds(*serverId, *roleId);
    update(*serverId, [&roleId](const json::List<RolePayload>& roles) {
        std::vector<RolePayload> kept;
        for (const RolePayload& r : roles) {
            if (r.id != *roleId) kept.push_back(r);
        }
        return json::List<RolePayload>(std::move(kept));
    });
    // The members who held it lose it.
    ref().read(serverMembersProvider.notifier()).dropRole(*serverId, *roleId);
    if (held) ref().read(serversControllerProvider.notifier()).refreshMyPermissions(serverId);
}

void ServerRolesController::onRolesReordered(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    std::vector<Json> entries;
    if (const Json* list = p::find(payload, "roles"); list && !list->is_null()) {
        if (!list->is_array()) throw p::MalformedEvent();
        for (const Json& e : *list) {
            if (!e.is_object()) throw p::MalformedEvent();
            p::text(e, "id");
            entries.push_back(e);
        }
    }
    if (serverId) applyRolePositions(*serverId, entries);
}

void ServerRolesController::replaceRoles(const QString& serverId, const std::vector<RolePayload>& roles) {
    if (roles.empty()) return;
    update(serverId, [&roles](const json::List<RolePayload>& current) {
        json::List<RolePayload> out = current;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (const RolePayload& changed : roles) {
                if (changed.id == out[i].id) out = out.replacedAt(i, changed);
            }
        }
        return out;
    });
}

void ServerRolesController::applyRolePositions(const QString& serverId, const std::vector<Json>& entries) {
    QHash<QString, std::int64_t> positions;
    for (const Json& e : entries) {
        if (!e.is_object()) continue;
        const Json* id = p::find(e, "id");
        const Json* position = p::find(e, "position");
        const std::optional<std::int64_t> value = position ? p::integerOf(*position) : std::nullopt;
        if (id && id->is_string() && value) positions.insert(p::textOf(*id), *value);
    }
    update(serverId, [&positions](const json::List<RolePayload>& current) {
        std::vector<RolePayload> list = current.toVector();
        for (RolePayload& r : list) {
            if (const auto it = positions.constFind(r.id); it != positions.constEnd()) r.position = *it;
        }
        return json::List<RolePayload>(std::move(list));
    });
}

// ---- operations

QCoro::Task<RolePayload> ServerRolesController::createRole(QString serverId, QString name,
                                                           std::optional<QString> color,
                                                           std::optional<QStringList> permissions) {
    auto call =
        state::owned(aliveToken(), ref()
                                       .read(net::memberOpsProvider)
                                       .createRole(serverId, name, std::move(color), std::move(permissions)));
    const RolePayload role = co_await call;
    update(serverId, [&role](const json::List<RolePayload>& roles) { return withRole(roles, role); });
    co_return role;
}

QCoro::Task<> ServerRolesController::deleteRole(QString serverId, QString roleId) {
    QCoro::Task<net::DeletedRole> call = ref().read(net::memberOpsProvider).deleteRole(serverId, roleId);
    co_await std::move(call);
}

QCoro::Task<> ServerRolesController::updateRoles(QString serverId, std::vector<net::RoleUpdate> updates) {
    if (updates.empty()) co_return;
    const net::MemberOps ops = ref().read(net::memberOpsProvider);
    if (ops.port().hasFeature(QStringLiteral("rolesBatch"))) {
        auto call = state::owned(aliveToken(), ops.updateRoles(serverId, updates));
        const std::vector<RolePayload> roles = co_await call;
        replaceRoles(serverId, roles);
        co_return;
    }
    std::vector<RolePayload> done;
    std::exception_ptr failure;
    for (const net::RoleUpdate& u : updates) {
        try {
            auto call = state::owned(
                aliveToken(), ops.updateRole(serverId, u.roleId, u.name, u.color, u.hoist, u.permissions));
            done.push_back(co_await call);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    replaceRoles(serverId, done);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ServerRolesController::reorderRoles(QString serverId, QStringList orderedRoleIds) {
    auto call =
        state::owned(aliveToken(), ref().read(net::memberOpsProvider).reorderRoles(serverId, orderedRoleIds));
    const std::vector<Json> entries = co_await call;
    applyRolePositions(serverId, entries);
}

namespace {

// The answer goes to both controllers, keep-alive ones of the account's container: the run ends with it.
QCoro::Task<RolePayload> runDuplication(ServerRolesController* self, ServerChannelsController* channels,
                                        state::OwnerToken account, net::MemberOps ops, QString serverId,
                                        QString roleId, QString name) {
    auto call = state::owned(account, ops.duplicateRole(serverId, roleId, name));
    const contracts::RoleDuplicatePayload answer = co_await call;
    QHash<QString, std::int64_t> positions;
    for (const contracts::RolePositionPayload& p : answer.roles) positions.insert(p.id, p.position);
    self->update(serverId, [&](const json::List<RolePayload>& current) {
        std::vector<RolePayload> roles = current.toVector();
        bool listed = false;
        for (RolePayload& r : roles) {
            if (const auto it = positions.constFind(r.id); it != positions.constEnd()) r.position = *it;
            if (r.id == answer.role.id) listed = true;
        }
        if (!listed) {
            RolePayload role = answer.role;
            role.position = positions.value(role.id, role.position);
            roles.push_back(std::move(role));
        }
        return json::List<RolePayload>(std::move(roles));
    });
    // The copy's channel overwrites go to the open server's channels.
    QHash<QString, std::vector<contracts::ChannelPermissionOverwritePayload>> byChannel;
    for (const auto& o : answer.overwrites) byChannel[o.channelId].push_back(o);
    if (byChannel.isEmpty()) co_return answer.role;
    channels->update(serverId, [&](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<ChannelPayload> channels = d.channels.toVector();
        for (ChannelPayload& c : channels) {
            const auto group = byChannel.constFind(c.id);
            if (group == byChannel.constEnd()) continue;
            // Incoming overwrites replace those of the same target and permission.
            const auto key = [](const contracts::ChannelPermissionOverwritePayload& o) {
                return o.targetType + QLatin1Char('/') + o.targetId + QLatin1Char('/') + o.permissionKey;
            };
            QSet<QString> incoming;
            for (const auto& o : *group) incoming.insert(key(o));
            std::vector<contracts::ChannelPermissionOverwritePayload> merged;
            if (c.permissionOverwrites) {
                for (const auto& o : *c.permissionOverwrites) {
                    if (!incoming.contains(key(o))) merged.push_back(o);
                }
            }
            merged.insert(merged.end(), group->begin(), group->end());
            c.permissionOverwrites =
                json::List<contracts::ChannelPermissionOverwritePayload>(std::move(merged));
        }
        out.channels = std::move(channels);
        return out;
    });
    co_return answer.role;
}

}  // namespace

QCoro::Task<RolePayload> ServerRolesController::duplicateRole(QString serverId, QString roleId,
                                                              QString name) {
    const QString key = serverId + QLatin1Char('/') + roleId;
    std::unique_ptr<state::SingleFlight<RolePayload>>& flight = duplications_[key];
    if (!flight) flight = std::make_unique<state::SingleFlight<RolePayload>>();
    const net::MemberOps ops = ref().read(net::memberOpsProvider);
    ServerChannelsController* channels = &ref().read(serverChannelsProvider.notifier());
    const state::OwnerToken account = ref().ownerToken();
    auto start = [this, channels, account, ops, serverId, roleId, name] {
        return runDuplication(this, channels, account, ops, serverId, roleId, name);
    };
    auto joined = state::owned(aliveToken(), flight->run(std::move(start)));
    std::optional<RolePayload> made;
    std::exception_ptr failure;
    try {
        made = co_await joined;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The run has ended: its entry goes, unless a new one started under the same key meanwhile.
    {
        const auto it = duplications_.find(key);
        if (it != duplications_.end() && !it->second->pending()) duplications_.erase(it);
    }
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*made);
}

}  // namespace talemo::servers

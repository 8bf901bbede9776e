// The operations of the servers controller on the servers themselves.
#include <nlohmann/json.hpp>

#include "core/contracts/invite.gen.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"

namespace talemo::servers {

using contracts::ServerPayload;

using payload::warn;

// ---- servers

QCoro::Task<ServerPayload> ServersController::createServer(QString name, bool landOnChannel) {
    auto call = state::owned(aliveToken(), ref().read(net::serverOpsProvider).createServer(name));
    const ServerPayload server = co_await call;
    appendServerUnlessKnown(server);
    QCoro::Task<> select = loadServerAndSelect(server.id, std::nullopt, landOnChannel);
    co_await std::move(select);
    co_return server;
}

QCoro::Task<> ServersController::renameServer(QString serverId, QString name) {
    auto call = state::owned(
        aliveToken(), ref().read(net::serverOpsProvider).renameServer(serverId, normalizeServerName(name)));
    const ServerPayload server = co_await call;
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id == server.id) s.name = server.name;
    }
    next.servers = std::move(servers);
    setState(std::move(next));
    updateActive(serverId, [&server](OpenServer& open) { open.name = server.name; });
}

QCoro::Task<> ServersController::updateServerIcon(QString serverId, QString mediaId) {
    auto call =
        state::owned(aliveToken(), ref().read(net::serverOpsProvider).updateServerIcon(serverId, mediaId));
    const ServerPayload server = co_await call;
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id == server.id) s = server;
    }
    next.servers = std::move(servers);
    setState(std::move(next));
    updateActive(serverId, [&server](OpenServer& open) { open.iconId = server.iconId; });
}

QCoro::Task<> ServersController::deleteServer(QString serverId) {
    auto call = state::owned(aliveToken(), ref().read(net::serverOpsProvider).deleteServer(serverId));
    co_await call;
    leaveServerLocally(serverId);
}

QCoro::Task<> ServersController::leaveServer(QString serverId) {
    auto call = state::owned(aliveToken(), ref().read(net::serverOpsProvider).leaveServer(serverId));
    co_await call;
    leaveServerLocally(serverId);
}

QCoro::Task<contracts::InviteJoinPayload> ServersController::joinByInvite(QString code, bool landOnChannel) {
    auto call = state::owned(aliveToken(), ref().read(net::memberOpsProvider).joinInvite(code));
    const contracts::InviteJoinPayload joined = co_await call;
    appendServerUnlessKnown(ServerPayload{
        .id = joined.id, .name = joined.name, .ownerId = joined.ownerId, .iconId = joined.iconId});
    QCoro::Task<> select = loadServerAndSelect(joined.id, joined.landingChannelId, landOnChannel);
    co_await std::move(select);
    co_return joined;
}

QCoro::Task<> ServersController::openCallRoomServer(QString serverId, QString name) {
    appendServerUnlessKnown(ServerPayload{.id = serverId, .name = name});
    QCoro::Task<> select = loadServerAndSelect(serverId, std::nullopt, false);
    co_await std::move(select);
}

QCoro::Task<contracts::InvitePayload> ServersController::createInvite(
    QString serverId, net::MemberOps::CreateInviteOptions options) {
    return ref().read(net::memberOpsProvider).createInvite(serverId, std::move(options));
}

void ServersController::applyInviteState(const QString& serverId,
                                         std::optional<std::optional<QString>> invitesPausedUntil,
                                         std::optional<std::optional<QString>> vanityCode) {
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id != serverId) continue;
        if (invitesPausedUntil) s.invitesPausedUntil = *invitesPausedUntil;
        if (vanityCode) s.vanityCode = *vanityCode;
    }
    next.servers = std::move(servers);
    if (next.openServer && next.openServer->id == serverId) {
        OpenServer d = *next.openServer;
        if (invitesPausedUntil) d.invitesPausedUntil = *invitesPausedUntil;
        if (vanityCode) d.vanityCode = *vanityCode;
        next.openServer = shareOpenServer(std::move(d));
    }
    setState(std::move(next));
}

QCoro::Task<> ServersController::reorderServers(QStringList orderedIds) {
    applyServerOrder(orderedIds);
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::exception_ptr failure;
    try {
        auto call = state::owned(aliveToken(), ops.reorderServers(orderedIds));
        const QStringList answer = co_await call;
        applyServerOrder(answer);
        co_return;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    warn(QStringLiteral("reorderServers"), failure);
    try {
        auto reload = state::owned(aliveToken(), ops.listServers());
        const std::vector<ServerPayload> list = co_await reload;
        applyServers(list);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        // The reload is a best effort; the caller gets the reorder's failure.
    }
    std::rethrow_exception(failure);
}

}  // namespace talemo::servers

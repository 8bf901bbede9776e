// The handlers of the gateway's server events and of the user's own join and leave.
#include "core/json/failures.h"
#include "core/net/ops/server_ops.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"

namespace talemo::servers {

using contracts::ServerMemberPayload;
using contracts::ServerPayload;
namespace p = payload;

void ServersController::appendServerUnlessKnown(const ServerPayload& server) {
    for (const ServerPayload& s : state().servers) {
        if (s.id == server.id) return;
    }
    ServersState next = state();
    next.servers = next.servers.appended(server);
    setState(std::move(next));
}

void ServersController::onServerCreated(const Json& payload) {
    const ServerPayload server = ServerPayload::fromJson(payload);
    for (const ServerPayload& s : state().servers) {
        if (s.id == server.id) return;
    }
    appendServerUnlessKnown(server);
    ref().read(net::serverOpsProvider).joinServer(server.id);
}

void ServersController::onServerUpdated(const Json& payload) {
    // Keys the event leaves out keep their values: a partial update changes only what it names.
    const std::optional<QString> id = p::text(payload, "id");
    if (!id) return;
    const bool hasPaused = p::has(payload, "invitesPausedUntil");
    const bool hasVanity = p::has(payload, "vanityCode");
    const std::optional<QString> paused = p::text(payload, "invitesPausedUntil");
    const std::optional<QString> vanity = p::text(payload, "vanityCode");
    const std::optional<QString> name = p::text(payload, "name");
    const std::optional<QString> owner = p::text(payload, "ownerId");
    const bool hasIcon = p::has(payload, "iconId");
    const std::optional<QString> icon = p::text(payload, "iconId");
    const bool hasCanInvite = p::has(payload, "canInvite");
    const std::optional<bool> canInvite = p::flag(payload, "canInvite");
    const bool hasSeat = p::has(payload, "callRoomSeat");
    const std::optional<bool> seat = p::flag(payload, "callRoomSeat");
    std::optional<std::int64_t> members;
    if (const Json* v = p::find(payload, "memberCount"); v && !v->is_null()) {
        members = p::integerOf(*v);
        if (!members) throw p::MalformedEvent();
    }
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id != *id) continue;
        if (name) s.name = *name;
        if (owner) s.ownerId = *owner;
        if (hasIcon) s.iconId = icon;
        if (members) s.memberCount = members;
        if (hasPaused) s.invitesPausedUntil = paused;
        if (hasVanity) s.vanityCode = vanity;
        if (hasCanInvite) s.canInvite = canInvite;
        if (hasSeat) s.callRoomSeat = seat;
    }
    next.servers = std::move(servers);
    if (next.openServer && next.openServer->id == *id) {
        OpenServer d = *next.openServer;
        if (name) d.name = *name;
        if (owner) d.ownerId = *owner;
        if (hasIcon) d.iconId = icon;
        if (hasPaused) d.invitesPausedUntil = paused;
        if (hasVanity) d.vanityCode = vanity;
        next.openServer = shareOpenServer(std::move(d));
    }
    setState(std::move(next));
}

void ServersController::onServerDeleted(const Json& payload) {
    std::optional<QString> id = p::text(payload, "id");
    if (!id) id = p::text(payload, "serverId");
    if (id) leaveServerLocally(*id);
}

void ServersController::onMemberJoined(const Json& payload) {
    // The user's own join of a server not yet listed reloads the list.
    const std::optional<QString> serverId = p::text(payload, "serverId");
    if (!serverId || !p::holdsMemberRecord(payload)) return;
    const ServerMemberPayload member = ServerMemberPayload::fromJson(payload);
    if (member.id == selfId() && !state().knows(*serverId))
        state::spawnFor(aliveToken())(loadServers(), QStringLiteral("servers"));
}

void ServersController::onMemberLeft(const Json& payload) {
    // The user's own leave (or ban) takes the server away.
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (serverId && userId && userId == selfId()) leaveServerLocally(*serverId);
}

}  // namespace talemo::servers

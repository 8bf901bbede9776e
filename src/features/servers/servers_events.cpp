// The handlers of the gateway's server, channel, category, member, role and presence events.
#include <QHash>

#include "core/json/failures.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"
#include "features/view/view_controller.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::RolePayload;
using contracts::ServerDetailPayload;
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
        ServerDetailPayload d = *next.openServer;
        if (name) d.name = *name;
        if (owner) d.ownerId = *owner;
        if (hasIcon) d.iconId = icon;
        if (hasPaused) d.invitesPausedUntil = paused;
        if (hasVanity) d.vanityCode = vanity;
        next.openServer = shareDetail(std::move(d));
    }
    setState(std::move(next));
}

void ServersController::onServerDeleted(const Json& payload) {
    std::optional<QString> id = p::text(payload, "id");
    if (!id) id = p::text(payload, "serverId");
    if (id) leaveServerLocally(*id);
}

void ServersController::applyChannelCreatedIn(const QString& serverId, const ChannelPayload& channel) {
    const DetailPtr& detail = state().openServer;
    if (!detail || detail->id != serverId) return;
    for (const ChannelPayload& c : detail->channels) {
        if (c.id == channel.id) return;
    }
    updateActive(serverId, [&channel](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        out.channels = d.channels.appended(channel);
        return out;
    });
}

void ServersController::onChannelCreated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const ChannelPayload channel = ChannelPayload::fromJson(payload);
    if (!serverId) return;
    applyChannelCreatedIn(*serverId, channel);
    refreshMyPermissions(serverId);
}

void ServersController::applyChannelLocked(const QString& serverId, const ChannelPayload& channel) {
    if (voiceSeat_ && voiceSeat_->channelId == channel.id) {
        refreshMyPermissions(serverId);
        return;
    }
    updateActive(serverId, [&channel](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            if (d.channels[i].id == channel.id) {
                out.channels = d.channels.replacedAt(i, channel);
                return out;
            }
        }
        out.channels = d.channels.appended(channel);
        return out;
    });
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.serverId != serverId || v.channelId != channel.id) return;
    const DetailPtr detail = state().openServer;
    std::optional<QString> landing;
    if (detail && detail->id == serverId) {
        for (const ChannelPayload& c : detail->channels) {
            if (c.type == QStringLiteral("text") && !c.locked.value_or(false)) {
                landing = c.id;
                break;
            }
        }
    }
    ref().read(view::viewControllerProvider.notifier()).selectServer(serverId, landing);
}

void ServersController::onChannelUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const ChannelPayload channel = ChannelPayload::fromJson(payload);
    if (!serverId) return;
    if (channel.locked.value_or(false)) {
        applyChannelLocked(*serverId, channel);
        return;
    }
    const DetailPtr detail = state().openServer;
    const bool isActive = detail && detail->id == *serverId;
    // The user's rights read their own member record and the roles with the channel.
    const bool visible =
        !isActive || canViewChannel(*ref().read(selfRightsDetailProvider), selfId(), channel);
    if (!visible && voiceSeat_ && voiceSeat_->channelId == channel.id) {
        refreshMyPermissions(serverId);
        return;
    }
    if (visible && isActive) {
        const bool heldUnlocked = std::any_of(
            detail->channels.begin(), detail->channels.end(),
            [&](const ChannelPayload& c) { return c.id == channel.id && !c.locked.value_or(false); });
        if (!heldUnlocked) refreshMyPermissions(serverId);
    }
    const bool sentCategory = p::has(payload, "categoryId");
    updateActive(serverId, [&](const ServerDetailPayload& d) {
        if (!visible) return withoutHiddenChannel(d, channel.id);
        ServerDetailPayload out = d;
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            const ChannelPayload& old = d.channels[i];
            if (old.id != channel.id) continue;
            // One channel replaced: the list shares every other entry with the previous detail.
            ChannelPayload next = channel;
            next.canSendMessages = old.canSendMessages;
            next.canManageChannel = old.canManageChannel;
            next.canUseAi = old.canUseAi;
            if (!sentCategory) next.categoryId = old.categoryId;
            out.channels = d.channels.replacedAt(i, std::move(next));
            return out;
        }
        out.channels = d.channels.appended(channel);
        return out;
    });
}

void ServersController::onChannelDeleted(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> id = p::text(payload, "id");
    if (serverId && id) applyChannelDeleted(*serverId, *id);
}

void ServersController::onChannelPermissionsUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> channelId = p::text(payload, "channelId");
    std::vector<contracts::ChannelPermissionOverwritePayload> overwrites;
    if (const Json* list = p::find(payload, "overwrites"); list && !list->is_null()) {
        if (!list->is_array()) throw p::MalformedEvent();
        for (const Json& o : *list)
            overwrites.push_back(contracts::ChannelPermissionOverwritePayload::fromJson(o));
    }
    if (channelId) {
        updateActive(serverId, [&](const ServerDetailPayload& d) {
            ServerDetailPayload out = d;
            for (std::size_t i = 0; i < d.channels.size(); ++i) {
                if (d.channels[i].id != *channelId) continue;
                ChannelPayload c = d.channels[i];
                c.permissionOverwrites = json::List<contracts::ChannelPermissionOverwritePayload>(overwrites);
                out.channels = out.channels.replacedAt(i, std::move(c));
            }
            return out;
        });
    }
    if (serverId && shownServer() == serverId) startDetailLoad(*serverId);
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (!channelId || v.view != view::AppView::server || v.channelId != channelId) return;
    for (const ChannelPayload& c : state().channels()) {
        if (c.id == *channelId && c.conversationId) {
            ref().read(net::messageOpsProvider).joinConversation(*c.conversationId);
            break;
        }
    }
}

void ServersController::onMemberJoined(const Json& payload) {
    // The user's own join of a server not yet listed reloads the list.
    const std::optional<QString> serverId = p::text(payload, "serverId");
    if (!serverId || !p::holdsMemberRecord(payload)) return;
    const ServerMemberPayload member = ServerMemberPayload::fromJson(payload);
    if (member.id == selfId() && !state().knows(*serverId))
        state::spawn(loadServers(), QStringLiteral("servers"));
}

void ServersController::onMemberLeft(const Json& payload) {
    // The user's own leave (or ban) takes the server away.
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (serverId && userId && userId == selfId()) leaveServerLocally(*serverId);
}

void ServersController::onChannelsReordered(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    std::vector<json::Map<std::int64_t>::Entry> positions;
    if (const Json* list = p::find(payload, "channels"); list && !list->is_null()) {
        if (!list->is_array()) throw p::MalformedEvent();
        for (const Json& e : *list) {
            if (!e.is_object()) throw p::MalformedEvent();
            const std::optional<QString> id = p::text(e, "id");
            const Json* position = p::find(e, "position");
            const std::optional<std::int64_t> value = position ? p::integerOf(*position) : std::nullopt;
            if (id && value) positions.emplace_back(*id, *value);
        }
    }
    std::reverse(positions.begin(), positions.end());  // a later entry for the same id wins
    QSet<QString> seen;
    std::vector<json::Map<std::int64_t>::Entry> kept;
    for (auto& e : positions) {
        if (seen.contains(e.first)) continue;
        seen.insert(e.first);
        kept.push_back(std::move(e));
    }
    const json::Map<std::int64_t> map(std::move(kept));
    updateActive(serverId, [&map](const ServerDetailPayload& d) { return withChannelPositions(d, map); });
}

void ServersController::onCategoryUpserted(const Json& payload) {
    const Json* id = p::find(payload, "id");
    if (!id || !id->is_string()) return;
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const contracts::ChannelCategoryPayload category = contracts::ChannelCategoryPayload::fromJson(payload);
    updateActive(serverId, [&category](const ServerDetailPayload& d) { return withCategory(d, category); });
}

void ServersController::onCategoryDeleted(const Json& payload) {
    const Json* id = p::find(payload, "categoryId");
    if (!id || !id->is_string()) return;
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const QString categoryId = p::textOf(*id);
    updateActive(serverId,
                 [&categoryId](const ServerDetailPayload& d) { return withoutCategory(d, categoryId); });
}

void ServersController::onChannelsArranged(const Json& payload) {
    const ChannelsArranged arranged = ChannelsArranged::fromJson(payload);
    bool missing = false;
    const bool applied = updateActive(arranged.serverId, [&](const ServerDetailPayload& d) {
        auto [next, flag] = applyArranged(d, arranged);
        missing = flag;
        return next;
    });
    if (applied && missing) refreshMyPermissions(arranged.serverId);
}

}  // namespace talemo::servers

// The handlers of the gateway's server, channel, category, member, role and presence events.
#include <QHash>

#include "core/contracts/user.gen.h"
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

namespace {

// A member record sent at the top level of an event.
std::optional<ServerMemberPayload> memberOf(const Json& map) {
    if (!p::holdsMemberRecord(map)) return std::nullopt;
    return ServerMemberPayload::fromJson(map);
}

bool isFourDigits(const QString& text) {
    if (text.size() != 4) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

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
    if (next.activeDetail && next.activeDetail->id == *id) {
        ServerDetailPayload d = *next.activeDetail;
        if (name) d.name = *name;
        if (owner) d.ownerId = *owner;
        if (hasIcon) d.iconId = icon;
        if (hasPaused) d.invitesPausedUntil = paused;
        if (hasVanity) d.vanityCode = vanity;
        next.activeDetail = shareDetail(std::move(d));
    }
    setState(std::move(next));
}

void ServersController::onServerDeleted(const Json& payload) {
    std::optional<QString> id = p::text(payload, "id");
    if (!id) id = p::text(payload, "serverId");
    if (id) leaveServerLocally(*id);
}

void ServersController::applyChannelCreatedIn(const QString& serverId, const ChannelPayload& channel) {
    const DetailPtr& detail = state().activeDetail;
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
    const DetailPtr detail = state().activeDetail;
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
    const DetailPtr detail = state().activeDetail;
    const bool isActive = detail && detail->id == *serverId;
    const bool visible = !isActive || canViewChannel(*detail, selfId(), channel);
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
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<ServerMemberPayload> member = memberOf(payload);
    if (!member) return;
    if (serverId && member->id == selfId() && !state().knows(*serverId)) {
        state::spawn(loadServers(), QStringLiteral("servers"));
        return;
    }
    const DetailPtr detail = state().activeDetail;
    if (!serverId || !detail || detail->id != *serverId) return;
    ServersState next = state();
    if (std::optional<ServerDetailPayload> joined = withMemberJoined(*detail, *member)) {
        next.activeDetail = shareDetail(std::move(*joined));
    }
    setState(std::move(next));
}

void ServersController::onMemberLeft(const Json& payload, bool counted) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    if (userId == selfId()) {
        leaveServerLocally(*serverId);
        return;
    }
    const DetailPtr detail = state().activeDetail;
    if (!detail || detail->id != *serverId) return;
    // Whether the count includes the one leaving: a listed non-guest, or an unlisted one while the listed
    // non-guests are fewer than the count.
    bool countHolds = false;
    if (detail->memberCount) {
        std::int64_t members = 0;
        bool found = false;
        for (const ServerMemberPayload& m : detail->members) {
            if (m.id == *userId) {
                countHolds = !m.guest;
                found = true;
                break;
            }
            if (!m.guest) ++members;
        }
        if (!found) countHolds = members < *detail->memberCount;
    }
    ServersState next = state();
    ServerDetailPayload d = *detail;
    std::vector<ServerMemberPayload> members;
    for (const ServerMemberPayload& m : detail->members) {
        if (m.id != *userId) members.push_back(m);
    }
    d.members = std::move(members);
    if (counted && countHolds) d.memberCount = std::max<std::int64_t>(0, *d.memberCount - 1);
    next.activeDetail = shareDetail(std::move(d));
    setState(std::move(next));
}

void ServersController::onMemberUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    const bool hasStatus = p::has(payload, "status");
    const std::optional<QString> status = p::text(payload, "status");
    const bool hasNickname = p::has(payload, "nickname");
    const std::optional<QString> nickname = p::text(payload, "nickname");
    const bool hasMuted = p::has(payload, "voiceMuted");
    const std::optional<bool> muted = p::flag(payload, "voiceMuted");
    std::optional<QStringList> roleIds;
    if (const Json* v = p::find(payload, "roleIds"); v && v->is_array()) roleIds = p::texts(*v);
    const std::optional<QString> displayName = p::text(payload, "displayName");
    const std::optional<QString> username = p::text(payload, "username");
    const bool hasAvatar = p::has(payload, "avatarId");
    const std::optional<QString> avatar = p::text(payload, "avatarId");
    patchMember(*serverId, *userId, [&](ServerMemberPayload& m) {
        if (hasStatus) m.status = status;
        if (hasNickname) m.nickname = nickname;
        if (hasMuted) m.voiceMuted = muted;
        if (roleIds) m.roleIds = payload::listOf(*roleIds);
        m.displayName = displayName.value_or(m.username);
        if (username) m.username = *username;
        if (hasAvatar) m.avatarId = avatar;
    });
}

void ServersController::onVoiceMute(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    const Json* v = p::find(payload, "voiceMuted");
    const bool muted = v && v->is_boolean() && v->get<bool>();
    patchMember(*serverId, *userId, [muted](ServerMemberPayload& m) { m.voiceMuted = muted; });
}

void ServersController::onMemberRolesUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    const Json* list = p::find(payload, "roleIds");
    if (list && !list->is_null() && !list->is_array()) throw p::MalformedEvent();
    if (!serverId || !userId || !list || list->is_null()) return;
    const QStringList roleIds = p::texts(*list);
    patchMember(*serverId, *userId,
                [&roleIds](ServerMemberPayload& m) { m.roleIds = payload::listOf(roleIds); });
    if (userId == selfId()) refreshMyPermissions(serverId);
}

void ServersController::onRoleCreated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const RolePayload role = RolePayload::fromJson(payload);
    updateActive(serverId, [&role](const ServerDetailPayload& d) {
        for (const RolePayload& r : d.roles) {
            if (r.id == role.id) return d;
        }
        ServerDetailPayload out = d;
        out.roles = d.roles.appended(role);
        return out;
    });
}

void ServersController::onRoleUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const RolePayload role = RolePayload::fromJson(payload);
    replaceRoles(serverId.value_or(QString()), {role});
    if (!serverId) return;
    if (role.isDefault || holdsRole(*serverId, role.id)) refreshMyPermissions(serverId);
}

void ServersController::onRoleDeleted(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> roleId = p::text(payload, "roleId");
    if (!roleId) return;
    const bool held = serverId && holdsRole(*serverId, *roleId);
    updateActive(serverId, [&roleId](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<RolePayload> roles;
        for (const RolePayload& r : d.roles) {
            if (r.id != *roleId) roles.push_back(r);
        }
        out.roles = std::move(roles);
        json::List<ServerMemberPayload> members = d.members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const json::List<QString>& ids = members[i].roleIds;
            if (std::find(ids.begin(), ids.end(), *roleId) == ids.end()) continue;
            ServerMemberPayload m = members[i];
            std::vector<QString> kept;
            for (const QString& id : ids) {
                if (id != *roleId) kept.push_back(id);
            }
            m.roleIds = std::move(kept);
            members = members.replacedAt(i, std::move(m));
        }
        out.members = std::move(members);
        return out;
    });
    if (held) refreshMyPermissions(serverId);
}

void ServersController::onRolesReordered(const Json& payload) {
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

void ServersController::onPresence(const Json& payload) {
    const std::optional<QString> userId = p::text(payload, "userId");
    const std::optional<QString> status = p::text(payload, "status");
    const std::optional<QString> lastSeen = p::text(payload, "lastSeenAt");
    const DetailPtr detail = state().activeDetail;
    if (!userId || !detail) return;
    patchMember(detail->id, *userId, [&](ServerMemberPayload& m) {
        m.status = status;
        m.lastSeenAt = status == QStringLiteral("offline") ? lastSeen : std::nullopt;
    });
}

void ServersController::onUserUpdated(const Json& payload) {
    for (const char* key : {"id", "username", "displayName"}) {
        const Json* v = p::find(payload, key);
        if (!v || !v->is_string()) return;
    }
    const contracts::UserPayload user = contracts::UserPayload::fromJson(payload);
    const DetailPtr detail = state().activeDetail;
    if (!detail) return;
    patchMember(detail->id, user.id, [&user](ServerMemberPayload& m) {
        m.username = user.username;
        m.displayName = user.username;
        if (isFourDigits(user.discriminator) && user.discriminator != QStringLiteral("0000")) {
            m.discriminator = user.discriminator;
        }
        m.avatarId = user.avatarId;
        if (user.status) m.status = user.status;
    });
}

void ServersController::replaceRoles(const QString& serverId, const std::vector<RolePayload>& roles) {
    if (roles.empty()) return;
    updateActive(serverId, [&roles](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<RolePayload> list = d.roles.toVector();
        for (RolePayload& r : list) {
            for (const RolePayload& changed : roles) {
                if (changed.id == r.id) r = changed;
            }
        }
        out.roles = std::move(list);
        return out;
    });
}

void ServersController::applyRolePositions(const QString& serverId, const std::vector<Json>& entries) {
    QHash<QString, std::int64_t> positions;
    for (const Json& e : entries) {
        if (!e.is_object()) continue;
        const Json* id = p::find(e, "id");
        const Json* position = p::find(e, "position");
        const std::optional<std::int64_t> value = position ? p::integerOf(*position) : std::nullopt;
        if (id && id->is_string() && value) positions.insert(p::textOf(*id), *value);
    }
    updateActive(serverId, [&positions](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<RolePayload> list = d.roles.toVector();
        for (RolePayload& r : list) {
            if (const auto it = positions.constFind(r.id); it != positions.constEnd()) r.position = *it;
        }
        out.roles = std::move(list);
        return out;
    });
}

}  // namespace talemo::servers

#include "core/permissions/permissions.h"

#include <QHash>
#include <algorithm>

namespace talemo::permissions {

namespace {

QString keyText(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

bool holdsKey(const json::List<QString>& keys, const QString& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isOwner(const Detail* server, const UserId& user) {
    return server && user && server->ownerId == *user;
}

// Built on each call: a later role with the same id replaces an earlier one.
QHash<QString, const Role*> rolesById(const Detail& server) {
    QHash<QString, const Role*> out;
    out.reserve(static_cast<qsizetype>(server.roles.size()));
    for (const Role& role : server.roles) out.insert(role.id, &role);
    return out;
}

template <class Accept>
const Role* topRoleIn(const QHash<QString, const Role*>& byId, const Member& member, Accept accept) {
    const Role* kept = nullptr;
    for (const QString& id : member.roleIds) {
        const Role* role = byId.value(id, nullptr);
        if (!role || role->isDefault || !accept(*role)) continue;
        if (!kept || role->position > kept->position) kept = role;
    }
    return kept;
}

template <class Accept>
std::optional<Role> topRoleWhere(const Detail& server, const Member& member, Accept accept) {
    const Role* kept = topRoleIn(rolesById(server), member, accept);
    if (!kept) return std::nullopt;
    return *kept;
}

}  // namespace

PermissionSet ownerPermissions() {
    PermissionSet out;
    out.reserve(static_cast<qsizetype>(kOwnerKeys.size()));
    for (std::string_view key : kOwnerKeys) out.insert(keyText(key));
    return out;
}

std::vector<QString> channelRightKeys() {
    std::vector<QString> out;
    for (const auto& definition : kPermissionDefinitions) {
        if (definition.channelRight) out.push_back(keyText(definition.key));
    }
    return out;
}

bool isInviteSafe(const QString& key) {
    return std::any_of(
        kPermissionDefinitions.begin(), kPermissionDefinitions.end(),
        [&key](const PermissionDefinition& d) { return d.inviteSafe && key == keyText(d.key); });
}

const Member* memberById(const Detail* server, const UserId& user) {
    if (!server || !user) return nullptr;
    for (const Member& member : server->members) {
        if (member.id == *user) return &member;
    }
    return nullptr;
}

const Role* defaultRoleOf(const Detail* server) {
    if (!server) return nullptr;
    for (const Role& role : server->roles) {
        if (role.isDefault) return &role;
    }
    return nullptr;
}

PermissionSet memberPermissionsOf(const Detail& server, const Member& member) {
    if (server.ownerId == member.id) return ownerPermissions();
    const auto byId = rolesById(server);
    PermissionSet out;
    // Only the roles the member holds: the default role counts when its id is among them, as the server
    // sends it.
    for (const QString& id : member.roleIds) {
        const Role* role = byId.value(id, nullptr);
        if (!role) continue;
        for (const QString& key : role->permissions) out.insert(key);
    }
    return out;
}

PermissionSet computeMemberPermissions(const Detail* server, const UserId& user) {
    if (!server || !user) return {};
    if (isOwner(server, user)) return ownerPermissions();
    const Member* member = memberById(server, user);
    if (!member) return {};
    return memberPermissionsOf(*server, *member);
}

namespace {

// The channel's rows over a server-level set, for a user whose roles are `memberRoles`.
PermissionSet applyOverwrites(const Detail& server, const QString& user, const QSet<QString>& memberRoles,
                              PermissionSet out, const Channel* channel) {
    if (!channel || !channel->permissionOverwrites || channel->permissionOverwrites->empty()) return out;
    const auto& rows = *channel->permissionOverwrites;
    const Role* everyone = defaultRoleOf(&server);
    // 0: the default role, 1: the member's other roles, 2: the member.
    auto tierOf = [&](const contracts::ChannelPermissionOverwritePayload& row) -> int {
        if (row.targetType == u"role") {
            if (everyone && row.targetId == everyone->id) return 0;
            if (memberRoles.contains(row.targetId)) return 1;
            return -1;
        }
        if (row.targetType == u"member" && row.targetId == user) return 2;
        return -1;
    };
    for (int tier = 0; tier < 3; ++tier) {
        for (const auto& row : rows) {
            if (row.effect == u"deny" && tierOf(row) == tier) out.remove(row.permissionKey);
        }
        for (const auto& row : rows) {
            if (row.effect == u"allow" && tierOf(row) == tier) out.insert(row.permissionKey);
        }
    }
    return out;
}

QSet<QString> roleSetOf(const Member* member) {
    QSet<QString> out;
    if (!member) return out;
    for (const QString& id : member->roleIds) out.insert(id);
    return out;
}

}  // namespace

PermissionSet channelPermissionsOf(const Detail& server, const Member& member, const Channel* channel) {
    if (server.ownerId == member.id) return ownerPermissions();
    return applyOverwrites(server, member.id, roleSetOf(&member), memberPermissionsOf(server, member),
                           channel);
}

ChannelKeyCheck::ChannelKeyCheck(const Detail& server, const Channel* channel, const QString& key)
    : ownerId_(server.ownerId) {
    for (std::string_view owned : kOwnerKeys) ownerHolds_ = ownerHolds_ || key == keyText(owned);
    if (const Role* everyone = defaultRoleOf(&server)) everyoneId_ = everyone->id;
    // A later role with the same id replaces an earlier one, as the member's own lookup does.
    for (const Role& role : server.roles) {
        if (holdsKey(role.permissions, key)) {
            grantingRoles_.insert(role.id);
        } else {
            grantingRoles_.remove(role.id);
        }
    }
    if (!channel || !channel->permissionOverwrites) return;
    for (const auto& row : *channel->permissionOverwrites) {
        if (row.permissionKey != key) continue;
        const bool deny = row.effect == u"deny";
        const bool allow = row.effect == u"allow";
        if (row.targetType == u"role") {
            if (everyoneId_ && row.targetId == *everyoneId_) {
                everyoneDeny_ = everyoneDeny_ || deny;
                everyoneAllow_ = everyoneAllow_ || allow;
            } else if (deny) {
                roleDeny_.insert(row.targetId);
            } else if (allow) {
                roleAllow_.insert(row.targetId);
            }
        } else if (row.targetType == u"member") {
            if (deny) memberDeny_.insert(row.targetId);
            if (allow) memberAllow_.insert(row.targetId);
        }
    }
}

bool ChannelKeyCheck::allows(const Member& member) const {
    if (member.id == ownerId_) return ownerHolds_;
    bool held = false;
    bool denied = false;
    bool allowed = false;
    for (const QString& id : member.roleIds) {
        held = held || grantingRoles_.contains(id);
        if (everyoneId_ && id == *everyoneId_) continue;
        denied = denied || roleDeny_.contains(id);
        allowed = allowed || roleAllow_.contains(id);
    }
    // Deny before allow inside each tier: the default role, the member's other roles, the member.
    if (everyoneDeny_) held = false;
    if (everyoneAllow_) held = true;
    if (denied) held = false;
    if (allowed) held = true;
    if (memberDeny_.contains(member.id)) held = false;
    if (memberAllow_.contains(member.id)) held = true;
    return held;
}

HoistRoles::HoistRoles(const Detail* server) {
    if (server) byId_ = rolesById(*server);
}

QString HoistRoles::topOf(const Member& member) const {
    const Role* role = topRoleIn(byId_, member, [](const Role& r) { return r.hoist; });
    return role ? role->id : QString();
}

PermissionSet computeChannelPermissions(const Detail* server, const UserId& user, const Channel* channel) {
    if (!server || !user) return {};
    if (isOwner(server, user)) return ownerPermissions();
    const Member* member = memberById(server, user);
    PermissionSet base = member ? memberPermissionsOf(*server, *member) : PermissionSet{};
    return applyOverwrites(*server, *user, roleSetOf(member), std::move(base), channel);
}

bool can(const Detail* server, const UserId& user, const QString& key) {
    return computeMemberPermissions(server, user).contains(key);
}

bool canViewChannel(const Detail* server, const UserId& user, const Channel& channel) {
    if (!server || !user) return false;
    if (isOwner(server, user)) return true;
    return computeChannelPermissions(server, user, &channel).contains(QStringLiteral("view_channel"));
}

bool canSeeHiddenMembers(const Detail* server, const UserId& user, const Channel& channel) {
    if (!channel.hidesMembers()) return true;
    if (!server || !user) return false;
    if (isOwner(server, user)) return true;
    const PermissionSet keys = computeChannelPermissions(server, user, &channel);
    if (!keys.contains(QStringLiteral("view_hidden_members"))) return false;
    if (channel.locked.value_or(false)) return true;
    return keys.contains(QStringLiteral("view_channel"));
}

bool canMoveInto(const Detail* server, const UserId& actor, const Channel& channel) {
    if (!server || !actor) return false;
    if (channel.type != u"voice" || channel.isEntry()) return false;
    if (!canSeeHiddenMembers(server, actor, channel)) return false;
    const PermissionSet keys = computeChannelPermissions(server, actor, &channel);
    return keys.contains(QStringLiteral("view_channel")) && keys.contains(QStringLiteral("connect"));
}

bool canMoveVoiceMember(const Detail* server, const UserId& actor, const UserId& target,
                        const Channel* channel) {
    if (!server || !actor || !channel) return false;
    if (const Member* member = memberById(server, target); member && member->guest) return false;
    if (target && *actor == *target) return false;
    return computeChannelPermissions(server, actor, channel).contains(QStringLiteral("move_members"));
}

bool memberVoiceVisible(const Detail* server, const UserId& viewer, const QString& voiceChannelId,
                        const std::optional<QString>& status) {
    if (status && (*status == u"offline" || *status == u"invisible")) return false;
    if (!server) return true;
    for (const Channel& channel : server->channels) {
        if (channel.id == voiceChannelId) return canViewChannel(server, viewer, channel);
    }
    return true;
}

bool canModerateMessages(const Detail* server, const UserId& user, const QString& conversationId) {
    if (!server) return false;
    for (const Channel& channel : server->channels) {
        if (channel.conversationId && *channel.conversationId == conversationId) {
            return computeChannelPermissions(server, user, &channel)
                .contains(QStringLiteral("manage_messages"));
        }
    }
    return false;
}

std::optional<bool> canAttachFilesIn(const Detail* server, const UserId& user, const Channel& channel) {
    if (!server || !user) return std::nullopt;
    if (isOwner(server, user)) return true;
    const Member* member = memberById(server, user);
    if (!member) return std::nullopt;
    if (member->guest) return false;
    return computeChannelPermissions(server, user, &channel).contains(QStringLiteral("attach_files"));
}

bool canViewMachines(const Detail* server, const UserId& user) {
    const PermissionSet keys = computeMemberPermissions(server, user);
    return keys.contains(QStringLiteral("manage_control")) ||
           keys.contains(QStringLiteral("view_machines")) || keys.contains(QStringLiteral("manage_machines"));
}

bool canManageMachines(const Detail* server, const UserId& user) {
    const PermissionSet keys = computeMemberPermissions(server, user);
    return keys.contains(QStringLiteral("manage_control")) ||
           keys.contains(QStringLiteral("manage_machines"));
}

double memberTopPosition(const Detail* server, const UserId& user) {
    if (!server || !user) return -1;
    if (isOwner(server, user)) return std::numeric_limits<double>::infinity();
    const Member* member = memberById(server, user);
    if (!member) return -1;
    const auto byId = rolesById(*server);
    double top = 0;
    for (const QString& id : member->roleIds) {
        if (const Role* role = byId.value(id, nullptr))
            top = std::max(top, static_cast<double>(role->position));
    }
    return top;
}

bool canActOn(const Detail& server, const UserId& actor, const UserId& target) {
    if (!actor) return false;
    if (target && *actor == *target) return false;
    if (server.ownerId == *actor) return true;
    if (target && server.ownerId == *target) return false;
    return memberTopPosition(&server, actor) > memberTopPosition(&server, target);
}

bool canManageRolesOf(const Detail* server, const UserId& actor, const UserId& target) {
    if (!actor) return false;
    if (!can(server, actor, QStringLiteral("manage_roles"))) return false;
    if (target && *actor == *target) return isOwner(server, actor);
    return canActOn(*server, actor, target);
}

bool canEditRole(const Detail* server, const UserId& user, const Role& role) {
    if (!user) return false;
    if (!can(server, user, QStringLiteral("manage_roles"))) return false;
    if (role.isDefault) return true;
    return static_cast<double>(role.position) < memberTopPosition(server, user);
}

std::vector<Role> rolesSortedDesc(const Detail* server) {
    std::vector<Role> out;
    if (!server) return out;
    for (const Role& role : server->roles) {
        if (!role.isDefault) out.push_back(role);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Role& a, const Role& b) { return a.position > b.position; });
    return out;
}

RoleMenuAccess roleMenuAccess(const Detail* server, const UserId& user, const QString& roleId) {
    if (!user) return {};
    const std::vector<Role> sorted = rolesSortedDesc(server);
    const auto it =
        std::find_if(sorted.begin(), sorted.end(), [&roleId](const Role& r) { return r.id == roleId; });
    if (it == sorted.end() || !canEditRole(server, user, *it)) return {};
    const auto index = static_cast<std::size_t>(it - sorted.begin());
    RoleMenuAccess out{.deleteRole = true, .duplicate = true};
    out.moveDown = index + 1 < sorted.size();
    out.moveUp =
        index > 0 && static_cast<double>(sorted[index - 1].position) < memberTopPosition(server, user);
    return out;
}

std::optional<Role> topColorRole(const Detail* server, const Member* member) {
    if (!server || !member) return std::nullopt;
    return topRoleWhere(*server, *member, [](const Role& r) { return r.color && !r.color->isEmpty(); });
}

std::optional<Role> topHoistRole(const Detail* server, const Member& member) {
    if (!server) return std::nullopt;
    return topRoleWhere(*server, member, [](const Role& r) { return r.hoist; });
}

bool inviteGrantableRole(const Detail& server, const Role& role) {
    for (const QString& key : role.permissions) {
        if (!isInviteSafe(key)) return false;
    }
    for (const Channel& channel : server.channels) {
        if (!channel.permissionOverwrites) continue;
        for (const auto& row : *channel.permissionOverwrites) {
            if (row.targetType == u"role" && row.targetId == role.id && row.effect == u"allow" &&
                !isInviteSafe(row.permissionKey)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace talemo::permissions

#pragma once

// Who may do what in a server: the permission keys, a member's effective permissions in the server and in
// one channel (roles, the default role and the channel's overwrite rows), the role hierarchy and the
// predicates screens use to decide what to offer. Every function is pure over the records it is given;
// the server enforces the same rules, so these answers only decide what the client shows.

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"

namespace talemo::permissions {

enum class PermissionCategory { general, membership, voice };

struct PermissionDefinition {
    std::string_view key;
    PermissionCategory category;
    bool channelRight;  // carried by channel overwrite rows
    bool inviteSafe;    // may ride on a role granted by an invite
};

// The 23 keys in the order the role editor lists them.
inline constexpr std::array<PermissionDefinition, 23> kPermissionDefinitions{{
    {"view_channel", PermissionCategory::general, true, true},
    {"send_messages", PermissionCategory::general, true, true},
    {"attach_files", PermissionCategory::general, true, true},
    {"create_invite", PermissionCategory::general, false, true},
    {"manage_messages", PermissionCategory::general, true, false},
    {"manage_channels", PermissionCategory::general, false, false},
    {"manage_roles", PermissionCategory::general, false, false},
    {"manage_server", PermissionCategory::general, false, false},
    {"manage_expressions", PermissionCategory::general, false, false},
    {"manage_control", PermissionCategory::general, false, false},
    {"manage_webhooks", PermissionCategory::general, false, false},
    {"view_machines", PermissionCategory::general, false, false},
    {"manage_machines", PermissionCategory::general, false, false},
    {"use_ai", PermissionCategory::general, true, true},
    {"change_nickname", PermissionCategory::membership, false, true},
    {"manage_nicknames", PermissionCategory::membership, false, false},
    {"kick_members", PermissionCategory::membership, false, false},
    {"ban_members", PermissionCategory::membership, false, false},
    {"connect", PermissionCategory::voice, true, true},
    {"speak", PermissionCategory::voice, true, true},
    {"mute_members", PermissionCategory::voice, false, false},
    {"move_members", PermissionCategory::voice, true, false},
    {"view_hidden_members", PermissionCategory::voice, true, false},
}};

// The keys the owner holds (every key), in the order the owner set is built.
inline constexpr std::array<std::string_view, 23> kOwnerKeys{
    "view_channel",    "send_messages",       "attach_files",       "connect",
    "speak",           "create_invite",       "change_nickname",    "manage_nicknames",
    "manage_channels", "manage_messages",     "manage_roles",       "manage_server",
    "kick_members",    "ban_members",         "mute_members",       "move_members",
    "use_ai",          "view_hidden_members", "manage_expressions", "manage_control",
    "manage_webhooks", "view_machines",       "manage_machines",
};

using PermissionSet = QSet<QString>;
using Detail = contracts::ServerDetailPayload;
using Member = contracts::ServerMemberPayload;
using Role = contracts::RolePayload;
using Channel = contracts::ChannelPayload;
using UserId = std::optional<QString>;

// A fresh set of every key.
PermissionSet ownerPermissions();
// The keys that overwrite rows carry, in the editor's order.
std::vector<QString> channelRightKeys();
bool isInviteSafe(const QString& key);

const Member* memberById(const Detail* server, const UserId& user);
const Role* defaultRoleOf(const Detail* server);

// Server level: the owner holds every key; a loaded member the keys of the default role (which the backend
// leaves out of a member's roles) and of each of its roles; anyone else nothing.
PermissionSet computeMemberPermissions(const Detail* server, const UserId& user);
PermissionSet computeChannelPermissions(const Detail* server, const UserId& user, const Channel* channel);
// The same for a member record already at hand (no lookup in the detail's members): the member panel
// asks it for every listed member.
PermissionSet memberPermissionsOf(const Detail& server, const Member& member);
PermissionSet channelPermissionsOf(const Detail& server, const Member& member, const Channel* channel);

bool can(const Detail* server, const UserId& user, const QString& key);
bool canViewChannel(const Detail* server, const UserId& user, const Channel& channel);
bool canSeeHiddenMembers(const Detail* server, const UserId& user, const Channel& channel);
bool canMoveInto(const Detail* server, const UserId& actor, const Channel& channel);
bool canMoveVoiceMember(const Detail* server, const UserId& actor, const UserId& target,
                        const Channel* channel);
bool memberVoiceVisible(const Detail* server, const UserId& viewer, const QString& voiceChannelId,
                        const std::optional<QString>& status);
bool canModerateMessages(const Detail* server, const UserId& user, const QString& conversationId);
// None: no verdict (a direct chat, or a user not loaded), which chat areas read as allowed.
std::optional<bool> canAttachFilesIn(const Detail* server, const UserId& user, const Channel& channel);
bool canViewMachines(const Detail* server, const UserId& user);
bool canManageMachines(const Detail* server, const UserId& user);

// -1 without a loaded member, +infinity for the owner, else the highest position of the member's roles,
// never below 0.
double memberTopPosition(const Detail* server, const UserId& user);
bool canActOn(const Detail& server, const UserId& actor, const UserId& target);
bool canManageRolesOf(const Detail* server, const UserId& actor, const UserId& target);
bool canEditRole(const Detail* server, const UserId& user, const Role& role);

// The roles without the default one, highest position first.
std::vector<Role> rolesSortedDesc(const Detail* server);

struct RoleMenuAccess {
    bool deleteRole = false;
    bool duplicate = false;
    bool moveDown = false;
    bool moveUp = false;
    bool operator==(const RoleMenuAccess&) const = default;
};
RoleMenuAccess roleMenuAccess(const Detail* server, const UserId& user, const QString& roleId);

std::optional<Role> topColorRole(const Detail* server, const Member* member);
std::optional<Role> topHoistRole(const Detail* server, const Member& member);
bool inviteGrantableRole(const Detail& server, const Role& role);

// One key of one channel asked for many members (the member panel asks "view_channel" for every listed
// member): what the roles and the channel's rows say of the key is gathered once, so a member costs a look
// at its own roles. Answers as channelPermissionsOf(...).contains(key) does.
class ChannelKeyCheck {
public:
    ChannelKeyCheck(const Detail& server, const Channel* channel, const QString& key);
    bool allows(const Member& member) const;

private:
    QString ownerId_;
    bool ownerHolds_ = false;
    std::optional<QString> everyoneId_;  // the default role's id
    QSet<QString> grantingRoles_;        // roles whose keys hold the key
    // The channel's rows for the key, by tier: the default role, the member's other roles, the member.
    bool everyoneDeny_ = false;
    bool everyoneAllow_ = false;
    QSet<QString> roleDeny_;
    QSet<QString> roleAllow_;
    QSet<QString> memberDeny_;
    QSet<QString> memberAllow_;
};

// The highest hoisted role of each member, for many members: the roles are looked up once.
class HoistRoles {
public:
    explicit HoistRoles(const Detail* server);
    // The role's id, or empty.
    QString topOf(const Member& member) const;

private:
    QHash<QString, const Role*> byId_;
};

// The permissions of one channel for one user, asked key by key: the menus of other screens hold one for
// the channel they show.
class ChannelRights {
public:
    ChannelRights(const Detail* server, const UserId& user, const Channel* channel)
        : keys_(computeChannelPermissions(server, user, channel)) {}
    bool can(const QString& key) const { return keys_.contains(key); }
    const PermissionSet& keys() const { return keys_; }

private:
    PermissionSet keys_;
};

}  // namespace talemo::permissions

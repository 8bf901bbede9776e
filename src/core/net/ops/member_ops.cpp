// Typed operations: roles, members and bans, invites and the audit log of a server.
#include "core/net/ops/member_ops.h"

#include "core/net/ops/member_results.gen.h"

#include "core/contracts/invite.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/server_audit.gen.h"
#include "core/contracts/user.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

Json RoleUpdate::toJson() const {
    return Payload()
        .put("roleId", roleId)
        .putIfGiven("name", name)
        .putOrNull("color", color)
        .putIfGiven("hoist", hoist)
        .putIfGiven("permissions", permissions);
}

namespace {

Json member(const QString& serverId, const QString& userId) {
    return Payload().put("serverId", serverId).put("userId", userId);
}

}  // namespace

const state::Provider<MemberOps> memberOpsProvider = ops::areaProvider<MemberOps>("memberOpsProvider");

QCoro::Task<RolePayload> MemberOps::createRole(QString serverId, QString name, std::optional<QString> color,
                                               std::optional<QStringList> permissions) const {
    return request(QStringLiteral("role:create"),
                   Payload()
                       .put("serverId", serverId)
                       .put("name", name)
                       .putIfGiven("color", color)
                       .putIfGiven("permissions", permissions),
                   &ops::readRecord<RolePayload>);
}

QCoro::Task<RolePayload> MemberOps::updateRole(QString serverId, QString roleId, std::optional<QString> name,
                                               std::optional<QString> color, std::optional<bool> hoist,
                                               std::optional<QStringList> permissions) const {
    return request(QStringLiteral("role:update"),
                   Payload()
                       .put("serverId", serverId)
                       .put("roleId", roleId)
                       .putIfGiven("name", name)
                       .putOrNull("color", color)
                       .putIfGiven("hoist", hoist)
                       .putIfGiven("permissions", permissions),
                   &ops::readRecord<RolePayload>);
}

QCoro::Task<DeletedRole> MemberOps::deleteRole(QString serverId, QString roleId) const {
    return request(QStringLiteral("role:delete"), Payload().put("serverId", serverId).put("roleId", roleId),
                   &ops::readRecord<DeletedRole>);
}

QCoro::Task<RoleDuplicatePayload> MemberOps::duplicateRole(QString serverId, QString roleId,
                                                           QString name) const {
    return request(QStringLiteral("role:duplicate"),
                   Payload().put("serverId", serverId).put("roleId", roleId).put("name", name),
                   &ops::readRecord<RoleDuplicatePayload>);
}

QCoro::Task<std::vector<RolePayload>> MemberOps::updateRoles(QString serverId,
                                                             std::vector<RoleUpdate> updates) const {
    return request(QStringLiteral("roles:update"),
                   Payload().put("serverId", serverId).put("updates", updates), &ops::readList<RolePayload>);
}

QCoro::Task<std::vector<Json>> MemberOps::reorderRoles(QString serverId, QStringList orderedRoleIds) const {
    return request(QStringLiteral("roles:reorder"),
                   Payload().put("serverId", serverId).put("orderedRoleIds", orderedRoleIds),
                   &ops::readMapsAt<"roles">);
}

QCoro::Task<MemberRoles> MemberOps::setMemberRoles(QString serverId, QString userId,
                                                   QStringList roleIds) const {
    return request(QStringLiteral("member:roles:set"),
                   Payload().put("serverId", serverId).put("userId", userId).put("roleIds", roleIds),
                   &ops::readRecord<MemberRoles>);
}

QCoro::Task<MemberNickname> MemberOps::setMemberNickname(QString serverId, QString userId,
                                                         std::optional<QString> nickname) const {
    return request(QStringLiteral("member:nickname:set"),
                   Payload().put("serverId", serverId).put("userId", userId).putOrNull("nickname", nickname),
                   &ops::readRecord<MemberNickname>);
}

QCoro::Task<MemberVoiceMute> MemberOps::setMemberVoiceMute(QString serverId, QString userId,
                                                           bool muted) const {
    return request(QStringLiteral("member:voice-mute:set"),
                   Payload().put("serverId", serverId).put("userId", userId).put("muted", muted),
                   &ops::readRecord<MemberVoiceMute>);
}

QCoro::Task<MemberJoinMethodPayload> MemberOps::memberJoinMethod(QString serverId, QString userId) const {
    return request(QStringLiteral("member:join-method"), member(serverId, userId),
                   &ops::readRecord<MemberJoinMethodPayload>);
}

QCoro::Task<ServerMembersPagePayload> MemberOps::serverMembers(QString serverId, std::optional<QString> after,
                                                               std::optional<std::int64_t> limit,
                                                               std::optional<QString> query) const {
    return request(QStringLiteral("server:members"),
                   Payload()
                       .put("serverId", serverId)
                       .putIfGiven("after", after)
                       .putIfGiven("limit", limit)
                       .putIfGiven("query", query),
                   &ops::readRecord<ServerMembersPagePayload>);
}

QCoro::Task<std::vector<ServerMemberPayload>> MemberOps::serverMemberLookup(QString serverId,
                                                                            QStringList userIds) const {
    if (userIds.isEmpty()) return ops::ready(std::vector<ServerMemberPayload>{});
    return request(QStringLiteral("server:member-lookup"),
                   Payload().put("serverId", serverId).put("userIds", userIds),
                   &ops::readListAt<ServerMemberPayload, "members">);
}

QCoro::Task<std::vector<BanPayload>> MemberOps::listBans(QString serverId) const {
    return request(QStringLiteral("server:bans:list"), Payload().put("serverId", serverId),
                   &ops::readList<BanPayload>);
}

QCoro::Task<MemberRef> MemberOps::banMember(QString serverId, QString userId,
                                            std::optional<QString> reason) const {
    return request(QStringLiteral("server:member:ban"),
                   Payload().put("serverId", serverId).put("userId", userId).putIfGiven("reason", reason),
                   &ops::readRecord<MemberRef>);
}

QCoro::Task<MemberRef> MemberOps::kickServerMember(QString serverId, QString userId) const {
    return request(QStringLiteral("server:member:kick"), member(serverId, userId),
                   &ops::readRecord<MemberRef>);
}

QCoro::Task<MemberRef> MemberOps::unbanMember(QString serverId, QString userId) const {
    return request(QStringLiteral("server:member:unban"), member(serverId, userId),
                   &ops::readRecord<MemberRef>);
}

QCoro::Task<std::vector<InvitePayload>> MemberOps::listInvites(QString serverId) const {
    return request(QStringLiteral("invite:list"), Payload().put("serverId", serverId),
                   &ops::readList<InvitePayload>);
}

QCoro::Task<InvitePayload> MemberOps::createInvite(QString serverId, CreateInviteOptions o) const {
    return request(QStringLiteral("invite:create"),
                   Payload()
                       .put("serverId", serverId)
                       .putIfGiven("channelId", o.channelId)
                       .putIfGiven("maxUses", o.maxUses)
                       .putIfGiven("expiresInHours", o.expiresInHours)
                       .putFlagIfTrue("temporary", o.temporary)
                       .putFlagIfTrue("guest", o.guest)
                       .putIfNotEmpty("roleIds", o.roleIds)
                       .putIfNotEmpty("targetUserIds", o.targetUserIds)
                       .putFlagIfTrue("reuse", o.reuse),
                   &ops::readRecord<InvitePayload>);
}

QCoro::Task<InvitePayload> MemberOps::updateInvite(QString serverId, QString code,
                                                   std::optional<std::optional<std::int64_t>> maxUses,
                                                   std::optional<std::optional<double>> expiresInHours,
                                                   std::optional<QStringList> roleIds) const {
    return request(QStringLiteral("invite:update"),
                   Payload()
                       .put("serverId", serverId)
                       .put("code", code)
                       .putChange("maxUses", maxUses)
                       .putChange("expiresInHours", expiresInHours)
                       .putIfGiven("roleIds", roleIds),
                   &ops::readRecord<InvitePayload>);
}

QCoro::Task<> MemberOps::revokeInvite(QString code) const {
    return requestNone(QStringLiteral("invite:revoke"), Payload().put("code", code));
}

QCoro::Task<std::vector<InviteUsePayload>> MemberOps::inviteUses(QString serverId, QString code) const {
    return request(QStringLiteral("invite:uses"), Payload().put("serverId", serverId).put("code", code),
                   &ops::readList<InviteUsePayload>);
}

QCoro::Task<InvitePreviewPayload> MemberOps::resolveInvite(QString code) const {
    return request(QStringLiteral("invite:resolve"), Payload().put("code", code),
                   &ops::readRecord<InvitePreviewPayload>);
}

QCoro::Task<InviteJoinPayload> MemberOps::joinInvite(QString code) const {
    return request(QStringLiteral("invite:join"), Payload().put("code", code),
                   &ops::readRecord<InviteJoinPayload>);
}

QCoro::Task<std::optional<QString>> MemberOps::setVanityCode(QString serverId,
                                                             std::optional<QString> code) const {
    return request(QStringLiteral("server:vanity:set"),
                   Payload().put("serverId", serverId).putOrNull("code", code),
                   &ops::textOrNullAt<"vanityCode">);
}

QCoro::Task<std::optional<QString>> MemberOps::setInvitesPaused(QString serverId, bool paused) const {
    return request(QStringLiteral("server:invites-pause"),
                   Payload().put("serverId", serverId).put("paused", paused),
                   &ops::textOrNullAt<"invitesPausedUntil">);
}

QCoro::Task<ServerAuditPagePayload> MemberOps::auditLog(QString serverId, std::optional<QString> before,
                                                        std::optional<QString> group,
                                                        std::optional<QString> actorId) const {
    return request(QStringLiteral("audit:list"),
                   Payload()
                       .put("serverId", serverId)
                       .putIfGiven("before", before)
                       .putIfGiven("group", group)
                       .putIfGiven("actorId", actorId),
                   &ops::readRecord<ServerAuditPagePayload>);
}

}  // namespace talemo::net

#pragma once

// Members of a server: roles, members and bans, invites and the audit log.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct RolePayload;
struct RoleDuplicatePayload;
struct MemberJoinMethodPayload;
struct ServerMembersPagePayload;
struct ServerMemberPayload;
struct BanPayload;
struct InvitePayload;
struct InviteUsePayload;
struct InvitePreviewPayload;
struct InviteJoinPayload;
struct ServerAuditPagePayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in member_results.records: include "core/net/ops/member_results.gen.h" to use
// them.
struct DeletedRole;
struct MemberRoles;
struct MemberNickname;
struct MemberVoiceMute;
struct MemberRef;

// One role change of "roles:update".
struct RoleUpdate {
    QString roleId;
    std::optional<QString> name = std::nullopt;   // only when the update renames
    std::optional<QString> color = std::nullopt;  // none: no colour
    std::optional<bool> hoist = std::nullopt;     // only when the update sets it
    // None leaves the permissions as they are; an empty list takes every permission away.
    std::optional<QStringList> permissions = std::nullopt;
    Json toJson() const;
};

class MemberOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<contracts::RolePayload> createRole(
        QString serverId, QString name, std::optional<QString> color = std::nullopt,
        std::optional<QStringList> permissions = std::nullopt) const;
    // `color` is always sent: none clears the role's colour.
    QCoro::Task<contracts::RolePayload> updateRole(
        QString serverId, QString roleId, std::optional<QString> name, std::optional<QString> color,
        std::optional<bool> hoist = std::nullopt,
        std::optional<QStringList> permissions = std::nullopt) const;
    QCoro::Task<DeletedRole> deleteRole(QString serverId, QString roleId) const;
    QCoro::Task<contracts::RoleDuplicatePayload> duplicateRole(QString serverId, QString roleId,
                                                               QString name) const;
    QCoro::Task<std::vector<contracts::RolePayload>> updateRoles(QString serverId,
                                                                 std::vector<RoleUpdate> updates) const;
    // The roles' new places as plain maps ("id", "position").
    QCoro::Task<std::vector<Json>> reorderRoles(QString serverId, QStringList orderedRoleIds) const;
    QCoro::Task<MemberRoles> setMemberRoles(QString serverId, QString userId, QStringList roleIds) const;
    // `nickname` is always sent: none clears it.
    QCoro::Task<MemberNickname> setMemberNickname(QString serverId, QString userId,
                                                  std::optional<QString> nickname) const;
    QCoro::Task<MemberVoiceMute> setMemberVoiceMute(QString serverId, QString userId, bool muted) const;
    QCoro::Task<contracts::MemberJoinMethodPayload> memberJoinMethod(QString serverId, QString userId) const;
    QCoro::Task<contracts::ServerMembersPagePayload> serverMembers(
        QString serverId, std::optional<QString> after = std::nullopt,
        std::optional<std::int64_t> limit = std::nullopt, std::optional<QString> query = std::nullopt) const;
    // No ids: an empty list at once, nothing sent.
    QCoro::Task<std::vector<contracts::ServerMemberPayload>> serverMemberLookup(QString serverId,
                                                                                QStringList userIds) const;
    QCoro::Task<std::vector<contracts::BanPayload>> listBans(QString serverId) const;
    QCoro::Task<MemberRef> banMember(QString serverId, QString userId,
                                     std::optional<QString> reason = std::nullopt) const;
    QCoro::Task<MemberRef> kickServerMember(QString serverId, QString userId) const;
    QCoro::Task<MemberRef> unbanMember(QString serverId, QString userId) const;
    QCoro::Task<std::vector<contracts::InvitePayload>> listInvites(QString serverId) const;
    struct CreateInviteOptions {
        std::optional<QString> channelId = std::nullopt;
        std::optional<std::int64_t> maxUses = std::nullopt;
        std::optional<double> expiresInHours = std::nullopt;
        bool temporary = false;
        bool guest = false;
        QStringList roleIds = {};
        QStringList targetUserIds = {};
        bool reuse = false;
    };
    QCoro::Task<contracts::InvitePayload> createInvite(QString serverId, CreateInviteOptions options) const;
    // The outer optional says whether a setting changes; the inner none clears it.
    QCoro::Task<contracts::InvitePayload> updateInvite(
        QString serverId, QString code, std::optional<std::optional<std::int64_t>> maxUses,
        std::optional<std::optional<double>> expiresInHours,
        std::optional<QStringList> roleIds = std::nullopt) const;
    QCoro::Task<> revokeInvite(QString code) const;
    QCoro::Task<std::vector<contracts::InviteUsePayload>> inviteUses(QString serverId, QString code) const;
    QCoro::Task<contracts::InvitePreviewPayload> resolveInvite(QString code) const;
    QCoro::Task<contracts::InviteJoinPayload> joinInvite(QString code) const;
    // The vanity code now (none: no vanity code); `code` none removes it.
    QCoro::Task<std::optional<QString>> setVanityCode(QString serverId, std::optional<QString> code) const;
    // Until when new joins are paused; none when they are not.
    QCoro::Task<std::optional<QString>> setInvitesPaused(QString serverId, bool paused) const;
    QCoro::Task<contracts::ServerAuditPagePayload> auditLog(
        QString serverId, std::optional<QString> before = std::nullopt,
        std::optional<QString> group = std::nullopt, std::optional<QString> actorId = std::nullopt) const;
};

// The area on the container's gateway port.
extern const state::Provider<MemberOps> memberOpsProvider;

}  // namespace talemo::net

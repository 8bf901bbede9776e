#pragma once

// Small results of gateway operations that are not wire records of their own, and forward declarations of
// the records the operations read and write (their headers are included by the operation sources).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"

namespace talemo::contracts {
struct MessagePayload;
struct AttachmentPayload;
struct MessagesChangesPayload;
struct MessageForwardResultPayload;
struct ReactionSummaryPayload;
struct ReactionUserPayload;
struct ReadStatePayload;
struct MutePayload;
enum class MuteSourceType;
struct ConversationMediaPagePayload;
struct ConversationLocationPayload;
struct ReadySnapshot;
struct ServerPayload;
struct ServerDetailPayload;
struct ServerNotifySettingsPayload;
struct RailLayoutPayload;
struct ServerExpressionsPayload;
struct ChannelCategoryPayload;
struct ChannelPayload;
struct ChannelPermissionOverwritePayload;
enum class ChannelReactionMode;
struct DmPayload;
struct DmSettingsPayload;
struct DmFolderPayload;
struct UserPayload;
struct PendingRequestPayload;
struct UserProfilePayload;
struct ProfileLinkPayload;
struct MutualServerPayload;
struct PrivacySettingsPayload;
enum class PrivacyLevel;
enum class PrivacyExceptionScope;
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
enum class TypingKind;
}  // namespace talemo::contracts

namespace talemo::net {

// "message:delete": what the server deleted.
struct DeletedMessage {
    QString conversationId;
    QString id;
    bool operator==(const DeletedMessage&) const = default;
};

// "messages:history" read with the conversation's change sequence.
struct HistoryWithSeq {
    std::vector<contracts::MessagePayload> messages;
    std::optional<std::int64_t> seq;
};

// "reactions:unread": how many messages carry unseen reactions, and which.
struct UnreadReactions {
    std::int64_t count = 0;
    QStringList messageIds;
    bool operator==(const UnreadReactions&) const = default;
};

// "channel:delete": the channel deleted and its server.
struct DeletedChannel {
    QString id;
    QString serverId;
    bool operator==(const DeletedChannel&) const = default;
};

// One role change of "roles:update".
struct RoleUpdate {
    QString roleId;
    std::optional<QString> name = std::nullopt;   // only when the update renames
    std::optional<QString> color = std::nullopt;  // none: no colour
    std::optional<bool> hoist = std::nullopt;     // only when the update sets it
    QStringList permissions = {};
    Json toJson() const;
};

// "role:delete".
struct DeletedRole {
    QString roleId;
    QString serverId;
    bool operator==(const DeletedRole&) const = default;
};

// "member:roles:set": the member's roles now.
struct MemberRoles {
    QStringList roleIds;
    QString serverId;
    QString userId;
    bool operator==(const MemberRoles&) const = default;
};

// "member:nickname:set".
struct MemberNickname {
    std::optional<QString> nickname;
    QString serverId;
    QString userId;
    bool operator==(const MemberNickname&) const = default;
};

// "member:voice-mute:set".
struct MemberVoiceMute {
    QString serverId;
    QString userId;
    bool voiceMuted = false;
    bool operator==(const MemberVoiceMute&) const = default;
};

// The member a ban, kick or unban was about.
struct MemberRef {
    QString serverId;
    QString userId;
    bool operator==(const MemberRef&) const = default;
};

}  // namespace talemo::net

#include "features/invites/invite_names.h"

#include "core/permissions/permissions.h"

namespace talemo::invites {

QString invitePersonName(const QString& userId, const QString& fallback,
                         const preferences::NicknameMap& nicknames,
                         const contracts::ServerDetailPayload* detail) {
    if (const QString* own = nicknames.find(userId)) return *own;
    if (const auto* member = permissions::memberById(detail, userId);
        member && member->nickname && !member->nickname->isEmpty())
        return *member->nickname;
    return fallback;
}

}  // namespace talemo::invites

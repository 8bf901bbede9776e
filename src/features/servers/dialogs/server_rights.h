#pragma once

// The permission tests and the rights draft the channel dialogs work with, from the members' permission
// evaluation and channel rights model.

#include "core/permissions/channel_rights.h"
#include "core/permissions/permissions.h"

namespace talemo::servers::dialogs {

// The keys the user holds in the channel: the roles' permissions with the channel's rows applied.
inline QSet<QString> computeChannelPermissions(const contracts::ServerDetailPayload* detail,
                                               const std::optional<QString>& userId,
                                               const contracts::ChannelPayload& channel) {
    return permissions::computeChannelPermissions(detail, userId, &channel);
}

}  // namespace talemo::servers::dialogs

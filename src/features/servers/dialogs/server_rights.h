#pragma once

// The permission tests and the rights draft the channel dialogs work with, from the members' permission
// evaluation and channel rights model.

#include "core/permissions/channel_rights.h"
#include "core/permissions/permissions.h"

namespace talemo::servers::dialogs {

using members::can;
using members::canEditRightsTarget;
using members::ChannelRightsDraft;
using members::memberLabel;
using members::overwritesBySlot;
using members::rightChangeGives;
using members::RightCounts;
using members::rightCounts;
using members::RightsTarget;
using members::rightTargets;
using members::rolesSortedDesc;
using members::StoredOverwrites;

// The keys the user holds in the channel: the roles' permissions with the channel's rows applied.
inline QSet<QString> computeChannelPermissions(const contracts::ServerDetailPayload* detail,
                                               const std::optional<QString>& userId,
                                               const contracts::ChannelPayload& channel) {
    return members::computeChannelPermissions(detail, userId, &channel);
}

}  // namespace talemo::servers::dialogs

#pragma once

// The name maps used where mention tokens of a message are shown as text: the open server's roles by id and
// the names its members are shown by.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/map.h"
#include "features/servers/server_display_names.h"

namespace talemo::chat {

struct MentionMaps {
    // Role id -> role, in the server's order (a later role with the same id replaces an earlier one).
    std::shared_ptr<const json::Map<contracts::RolePayload>> roles;
    // Member user id -> shown name (serverDisplayNamesOf).
    servers::DisplayNames names;
};

// Remembers the last server detail it was given (by identity) and the roles map it built: the very same
// detail again returns the same roles map without building it; any other detail (or none) builds it anew.
MentionMaps mentionMapsFor(const servers::DetailPtr& detail, const preferences::NicknameMap& nicknames = {});

// What the rows of a channel's list show of its server: names by user id (the shown names), role names
// and colours by role id, channel names by channel id, each member's name colour (the colour of their
// highest-ranked role that has one), the signed-in user's roles and the server's default role.
struct ServerRowNames {
    QHash<QString, QString> userNames;
    QHash<QString, QString> roleNames;
    QHash<QString, QString> roleColors;
    QHash<QString, QString> channelNames;
    QHash<QString, QString> authorColors;
    std::vector<QString> myRoleIds;
    std::optional<QString> defaultRoleId;
};

// Built anew only for another detail, name map or user than the last call's (the same ones give the same
// hashes back, so rows compare them at once).
ServerRowNames serverRowNamesFor(const servers::DetailPtr& detail, const servers::DisplayNames& names,
                                 const std::optional<QString>& myUserId);

}  // namespace talemo::chat

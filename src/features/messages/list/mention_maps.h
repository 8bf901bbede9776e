#pragma once

// The name maps used where mention tokens of a message are shown as text: the open server's roles by id and
// the names its members are shown by.

#include <memory>

#include "core/contracts/server.gen.h"
#include "core/json/map.h"
#include "features/servers/server_display_names.h"

namespace talemo::messages {

struct MentionMaps {
    // Role id -> role, in the server's order (a later role with the same id replaces an earlier one).
    std::shared_ptr<const json::Map<contracts::RolePayload>> roles;
    // Member user id -> shown name (serverDisplayNamesOf).
    servers::DisplayNames names;
};

// Remembers the last server detail it was given (by identity) and the roles map it built: the very same
// detail again returns the same roles map without building it; any other detail (or none) builds it anew.
MentionMaps mentionMapsFor(const servers::DetailPtr& detail, const settings::NicknameMap& nicknames = {});

}  // namespace talemo::messages

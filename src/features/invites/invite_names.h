#pragma once

#include <QString>
#include <optional>

#include "core/contracts/server.gen.h"
#include "features/preferences/local_nicknames.h"

namespace talemo::invites {

// The name of a person in invite lists, uses, join methods and the audit log: the user's own nickname for
// them, else their nickname in the server (when `detail` lists them with a non-empty one), else `fallback`.
// Plain text: it is shown as it is, never as markup.
QString invitePersonName(const QString& userId, const QString& fallback,
                         const preferences::NicknameMap& nicknames,
                         const contracts::ServerDetailPayload* detail = nullptr);

}  // namespace talemo::invites

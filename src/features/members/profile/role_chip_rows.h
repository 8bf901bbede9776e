#pragma once

// The roles a profile shows, and their chips wrapped in rows.

#include <QWidget>
#include <functional>
#include <vector>

#include "core/contracts/server.gen.h"

namespace talemo::members {

// The person's roles in the server, highest first; the default role and unknown ids are left out.
std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person);
// One chip per role, wrapped into rows of at most `width`, 6 apart both ways.
QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles, int width,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent);

}  // namespace talemo::members

#pragma once

// The server administration window: the roles tab (role list and editor over role drafts) and the bans tab.
// It refuses to close while a role has unsaved changes: Escape, its close button and a press outside ask
// first.

#include <QString>
#include <functional>
#include <optional>

#include "core/state/plug.h"
#include "features/members/roles/role_drafts.h"

class QWidget;

namespace talemo::ui {
class Layer;
}

namespace talemo::members {

// The content of the machines tab for a server, made by the machines screens (registered at start-up).
// Until one is registered the tab is not offered. `closeThen` closes the window (asking first when roles
// are unsaved) and then runs its action, only when the window did close; `openAgentId` is the machine whose
// page the tab opens on (none: the list).
extern state::Plug<QWidget*(const QString& serverId, std::function<void(std::function<void()>)> closeThen,
                            const std::optional<QString>& openAgentId, QWidget* parent)>
    machinesTabMaker;

// Opens the window for one server on the window of `context` (route name "role-settings-route"; the panel
// is keyed "role-settings"); on the machines tab, `openAgentId` opens that machine's page.
ui::Layer* openRoleSettings(QWidget* context, QString serverId,
                            RoleSettingsTab initial = RoleSettingsTab::roles,
                            std::optional<QString> openAgentId = std::nullopt);

}  // namespace talemo::members

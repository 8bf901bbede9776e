#pragma once

// The menu of a server, opened from the sidebar header: what the member may do with the server, and the
// rail folder choices of its "add to folder" entry.

#include <QCoroTask>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "shared/widgets/context_menu.h"

namespace talemo::servers {

// Also the order of the entries in the menu.
enum class ServerMenuAction {
    invite,
    roles,
    bans,
    expressions,
    invites,
    audit,
    machines,
    rename,
    icon,
    createChannel,
    createCategory,
    notify,
    addToFolder,
    delete_,
    leave,
};

// "invite", "roles", ... "delete", "leave".
QString serverMenuActionName(ServerMenuAction action);
// The entry's key: "server-menu:" + its name.
QString serverMenuActionKey(ServerMenuAction action);

std::vector<ServerMenuAction> serverMenuActions(const contracts::ServerDetailPayload* detail,
                                                const std::optional<QString>& userId, bool machinesFeature,
                                                bool railFolders, bool packsFeature);

// The menu anchored to `anchor` (240 wide): the action picked, none when dismissed.
QCoro::Task<std::optional<ServerMenuAction>> showServerMenu(QWidget* context,
                                                            std::vector<ServerMenuAction> actions,
                                                            QRectF anchor, QString serverId,
                                                            QString serverName);
// Opens what the entry stands for.
void runServerMenuAction(QWidget* context, ServerMenuAction action, const QString& serverId,
                         const QString& serverName);

// The rail folders to move the server into, a new folder, and out of its folder (keys
// "server-folder-choice:..."); `dismiss` closes the menu that shows them.
ui::MenuRows railFolderChoices(QWidget* context, QString serverId);

}  // namespace talemo::servers

#pragma once

// The small dialogs that rename, delete or leave a server, name a category (create or rename), delete a
// category and delete a channel. Each runs one operation, closes on success and shows a failure inside
// itself; closing one does not cancel its operation.

#include <QString>

#include "core/contracts/server.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::servers::dialogs {

ui::Layer* showRenameServerDialog(QWidget* context, QString serverId, QString currentName);
ui::Layer* showDeleteServerDialog(QWidget* context, QString serverId, QString serverName);
ui::Layer* showLeaveServerDialog(QWidget* context, QString serverId, QString serverName);
// No category id: creates a category. `builtIn`: the category has no stored name and shows its default.
ui::Layer* showCategoryNameDialog(QWidget* context, QString serverId, std::optional<QString> categoryId,
                                  QString initialName, bool builtIn);
ui::Layer* showDeleteCategoryDialog(QWidget* context, QString serverId, QString categoryId, QString name);
ui::Layer* showDeleteChannelDialog(QWidget* context, QString serverId, contracts::ChannelPayload channel);

}  // namespace talemo::servers::dialogs

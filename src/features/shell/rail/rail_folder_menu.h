#pragma once

// What the user does with a folder on the server rail: its menu (mark its servers read, its settings,
// ungroup it) and the settings where its name and colour are edited. The folder is addressed by its key
// and looked up again when an action runs, so a folder that went meanwhile is skipped.

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::shell {

enum class RailFolderAction { markRead, settings, ungroup };
// "RailFolderAction." and the value's name.
QString railFolderActionText(RailFolderAction action);

// Opens the folder's menu at the control `from` (its rectangle when laid out, else `at`).
void showRailFolderMenu(QWidget* from, const QString& folderKey, std::optional<QPoint> at = std::nullopt);
QCoro::Task<> runRailFolderAction(QPointer<QWidget> context, QString folderKey, RailFolderAction action);
// Opens the folder's name and colour settings; nothing for a key without a folder.
void showRailFolderSettings(QWidget* context, const QString& folderKey);

// Registers the rail folder's menu and settings as the shell's openers (id: the folder key).
void registerRailFolderOpeners();

}  // namespace talemo::shell

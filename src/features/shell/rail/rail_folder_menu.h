#pragma once

// What the user does with a folder on the server rail: its menu (mark its servers read, its settings,
// ungroup it) and the settings where its name and colour are edited. The folder is addressed by its key
// and looked up again when an action runs, so a folder that went meanwhile is skipped.

#include <QColor>
#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/plug.h"

class QWidget;

namespace talemo::rail {
struct RailFolderEntry;
}  // namespace talemo::rail

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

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

// The colour dialog the settings' custom colour opens (context, start colour, title): the chosen colour,
// none when closed without one. Registered at start-up by the feature that owns the dialog; without one
// the custom choice is not offered.
extern state::Plug<QCoro::Task<std::optional<QColor>>(QWidget* context, QColor initial, QString title)>
    railFolderColourDialog;

// The name and colour being edited while a folder's settings are open; `changed` runs after each edit.
struct RailFolderDraft {
    QString name = {};
    std::optional<QString> color = std::nullopt;
    std::function<void()> changed = nullptr;
};

// A draft of the folder's look as stored (its colour lower-cased).
std::shared_ptr<RailFolderDraft> railFolderDraftOf(const rail::RailFolderEntry& entry);

// The look editor on the draft: the name field (at most 32 code points, the hint shown while empty) and
// the colour choices. The name field takes the focus itself when `focusNow` is set; Enter in it runs
// `onSubmit`.
QWidget* makeRailFolderLook(std::shared_ptr<RailFolderDraft> draft, const QString& hint,
                            const i18n::Translator& tr, bool focusNow,
                            std::function<void()> onSubmit = nullptr);
// Saves the draft's trimmed name and its colour as the folder's look (nothing is sent when both are as
// they were); a failure shows the save toast.
void saveRailFolderLook(state::ProviderContainer* container, const QString& folderKey,
                        const RailFolderDraft& draft);

// Registers the rail folder's menu and settings as the shell's openers (id: the folder key).
void registerRailFolderOpeners();

}  // namespace talemo::shell

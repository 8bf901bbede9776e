#pragma once

// What a direct-chat row does without opening the conversation: its context menu, the operation behind
// each entry (pins, mutes, read marks, archive, folders, poke, nickname, block, delete), the delete
// confirmation and the folder choices.

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/contracts/social.gen.h"
#include "features/home/dm_row_menu.h"
#include "shared/widgets/context_menu.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::home {

// The name a chat is shown with: "talemo" for the service account, else the local nickname of the peer,
// else the peer's user name.
QString dmDisplayName(const contracts::DmPayload& chat);

// The facts of a chat now; `inFolder` when the row is shown in a folder tab, `phone` in the phone shell
// (which offers no blocking from a row).
DmRowFacts dmRowFacts(state::ProviderContainer& container, const contracts::DmPayload& chat, bool inFolder,
                      bool phone);

// Opens the chat's context menu at the pointer; the entries are fixed when it opens. On the desktop the
// mute and add-to-folder entries carry the mute durations and the folder choices as submenus; in the phone
// shell they open them as menus of their own. Returns the menu's layer (for the row's menu hold).
ui::Layer* showDmContextMenu(QWidget* context, const contracts::DmPayload& chat, QPoint globalPos,
                             std::optional<QString> folderId);

// Runs one action on the chat. Never throws: refusals are explained, other failures logged and shown in
// one status toast.
QCoro::Task<> runDmRowAction(QPointer<QWidget> context, contracts::DmPayload chat, DmRowAction action,
                             std::optional<QString> folderId);

// Asks for confirmation (with "for both"), then deletes the chat; a failure is logged and shown.
QCoro::Task<> confirmDeleteDm(QPointer<QWidget> context, contracts::DmPayload chat);

// Reads the chat up to its newest message, then clears a hand-set unread mark. Throws what fails.
QCoro::Task<> markDmRead(state::ProviderContainer& container, contracts::DmPayload chat);

// The rows of the folder choices of a chat: each folder (checked when it includes the chat), then a row
// that starts a new folder with the chat in it.
ui::MenuRows dmFolderChoices(QWidget* context, QString conversationId);
// The folder choices as a menu of their own, titled "Add to folder" as a phone sheet.
ui::Layer* showDmFolderChoices(QWidget* context, const QString& conversationId);

}  // namespace talemo::home

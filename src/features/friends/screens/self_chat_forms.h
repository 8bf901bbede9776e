#pragma once

// The screens that act on notes-to-self chats: the name form that creates a named chat or renames one, the
// delete confirmation and the context menu (search, pin or unpin, rename, delete).

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

#include "core/contracts/social.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class AppButton;
class InputGroup;
class Layer;
class PhoneSheetButton;
class PhoneSheetField;
}  // namespace talemo::ui

namespace talemo::friends {

// The form in a modal, or laid out as a phone sheet (`phone`): create mode without a chat, rename mode with
// one. Closes with the created chat in create mode.
class SelfChatNameForm : public ui::Screen {
public:
    SelfChatNameForm(ui::Layer& layer, std::optional<contracts::DmPayload> chat, bool phone = false,
                     QWidget* parent = nullptr);
    void submit();
    bool canSubmit() const;

protected:
    void refresh() override;

private:
    bool atLimit() const;
    std::optional<QString> errorLine() const;
    QString text() const;
    void buildModal(const QString& submitLabel);
    void buildSheet(const QString& submitLabel);

    QPointer<ui::Layer> layer_;
    std::optional<contracts::DmPayload> chat_;
    bool phone_;
    QWidget* field_ = nullptr;  // the one-line field of either form
    ui::InputGroup* name_ = nullptr;
    ui::AppButton* submit_ = nullptr;
    ui::PhoneSheetField* phoneName_ = nullptr;
    ui::PhoneSheetButton* phoneSubmit_ = nullptr;
    bool busy_ = false;
    std::optional<QString> serverError_;
};

// Opens the name form for a new named chat (a phone sheet "self-chat-sheet" in the phone shell); completes
// with the created chat, none when closed.
QCoro::Task<std::optional<contracts::DmPayload>> showNewSelfChat(QWidget* context);
// Opens the name form for renaming the chat; completes when it closes.
QCoro::Task<> showRenameSelfChat(QWidget* context, contracts::DmPayload chat);
// Asks, and on consent deletes the chat; a failure is logged and shown in a toast.
QCoro::Task<> confirmDeleteSelfChat(QWidget* context, contracts::DmPayload chat);
// The menu of a notes-to-self chat at the pointer or beside a rectangle (global). The default chat offers
// only the search entry (when `onSearch` is given). Returns the menu's layer.
ui::Layer* showSelfChatContextMenu(QWidget* context, const contracts::DmPayload& chat,
                                   std::optional<QPoint> globalPosition,
                                   std::optional<QRectF> anchorRect = {},
                                   std::function<void()> onSearch = nullptr);

}  // namespace talemo::friends

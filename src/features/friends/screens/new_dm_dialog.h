#pragma once

// The dialog that starts a direct chat with a friend: a search over the friends (by user name or local
// nickname), the friends in voice first, then online, idle or busy, then the rest, and a row per friend
// whose tap opens the chat (creating it when needed) and closes the dialog. A refusal shows inside it.

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class KeyedRows;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::friends {

class SearchBox;

// What both forms of the dialog share: the search, the error line, the rows and the start of a chat, which
// shows the chat and closes the dialog, or explains a refusal inside it.
class NewDmDialogBase : public ui::Screen {
public:
    // Starts the chat with the user; a second start while one runs is ignored.
    void start(const QString& userId);
    bool starting() const { return starting_; }

protected:
    NewDmDialogBase(ui::Layer& layer, QWidget* parent);
    ~NewDmDialogBase() override;
    // Shows the last refusal (or hides the line).
    void syncError();
    // Keeps the rows of `rows_` by user: a search keystroke makes only the rows that come into view.
    void keyRows();

    QPointer<ui::Layer> layer_;
    SearchBox* search_ = nullptr;
    ui::TextBox* error_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    ui::TextBox* empty_ = nullptr;
    std::unique_ptr<ui::KeyedRows> keyed_;

private:
    bool starting_ = false;
    std::optional<QString> errorText_;
};

// The desktop form, in an app modal: friends ordered by voice, presence and name, each with its status line.
class NewDmDialog : public NewDmDialogBase {
public:
    NewDmDialog(ui::Layer& layer, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QScrollArea* list_;
};

// The phone shell's form, in a bottom sheet: the title, the search (user names only, taking the focus at
// once), the error, and the friends in the roster's order, each with the avatar, the user name over the
// tag line and a send mark.
class PhoneNewDmDialog : public NewDmDialogBase {
public:
    PhoneNewDmDialog(ui::Layer& layer, QWidget* parent = nullptr);

protected:
    void refresh() override;
};

// Opens the dialog: in an app modal 440 wide, or in the phone shell as a bottom sheet
// ("new-dm-sheet").
void showNewDmDialog(QWidget* context);

}  // namespace talemo::friends

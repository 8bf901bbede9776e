#pragma once

// The dialog that starts a direct chat with a friend: a search over the friends (by user name or local
// nickname), the friends in voice first, then online, idle or busy, then the rest, and a row per friend
// whose tap opens the chat (creating it when needed) and closes the dialog. A refusal shows inside it.

#include <QPointer>
#include <QString>
#include <optional>

#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::friends {

class SearchBox;

class NewDmDialog : public ui::Screen {
public:
    NewDmDialog(ui::Layer& layer, QWidget* parent = nullptr);
    // Starts the chat with the user; a second start while one runs is ignored.
    void start(const QString& userId);
    bool starting() const { return starting_; }

protected:
    void refresh() override;

private:
    QPointer<ui::Layer> layer_;
    SearchBox* search_;
    ui::TextBox* error_;
    QScrollArea* list_;
    QVBoxLayout* rows_;
    ui::TextBox* empty_;
    bool starting_ = false;
    std::optional<QString> errorText_;
};

// Opens the dialog in an app modal 440 wide.
void showNewDmDialog(QWidget* context);

}  // namespace talemo::friends

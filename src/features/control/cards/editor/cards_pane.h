#pragma once

// The cards section of a control's settings: every card of the control with its channel, refresh, lamp
// and on/off switch, a menu to edit, open in the chat or delete it, and the add button.

#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "features/control/cards/card_editor_model.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ControlCardsPane : public ui::Screen {
public:
    // `onEditCard`: none when cards cannot be edited here.
    ControlCardsPane(QWidget* context, QString controlId, contracts::ControlPayload control,
                     std::function<void(CardEditTarget)> onEditCard, QWidget* parent = nullptr);
    ~ControlCardsPane() override;

protected:
    void refresh() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> openMenu(QString cardId, QPointer<QWidget> anchor);
    QCoro::Task<> enable(QString cardId, bool on);
    QCoro::Task<> openInChat(QString cardId);
    QCoro::Task<> remove(QString cardId);
    bool mayEdit() const;

    QString controlId_;
    contracts::ControlPayload control_;
    std::function<void(CardEditTarget)> onEditCard_;
    std::optional<QString> error_;
    ui::TextBox* count_;
    ui::AppButton* add_ = nullptr;
    ui::TextBox* errorText_;
    QWidget* empty_;
    QWidget* spinner_;
    QVBoxLayout* rowsBox_;
    std::unique_ptr<ui::KeyedRows> rows_;
    state::Lifetime life_;
};

}  // namespace talemo::control

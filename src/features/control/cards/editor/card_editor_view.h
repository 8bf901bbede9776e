#pragma once

// The card editor screen: the head with the title, cancel and save, then the source and sample sections on
// the left and the fields and live preview on the right. It builds itself from a CardEditorModel and updates
// its children in place on every change, so the focused input keeps its caret.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/contracts/control/control.gen.h"
#include "features/control/cards/card_editor_model.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class SpinningIcon;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class CardEditorBody;

class ControlCardEditor : public ui::Screen {
public:
    // `onClose` drops the edit target (the cards list shows again).
    ControlCardEditor(QWidget* context, QString controlId, contracts::ControlPayload control,
                      CardEditTarget target, std::function<void()> onClose, QWidget* parent = nullptr);
    ~ControlCardEditor() override;

    CardEditorModel& model() { return *model_; }
    // Leaves the editor, asking first when there are unsaved edits; `then` runs once it has left.
    void requestClose(std::function<void()> then = {});
    bool hasUnsavedEdits() const;
    // True when there are no unsaved edits or the user lets them go (asked once at a time).
    QCoro::Task<bool> askToLeave();

protected:
    void refresh() override;

private:
    std::unique_ptr<CardEditorModel> model_;
    std::function<void()> onClose_;
    CardEditorBody* body_ = nullptr;
    QWidget* status_ = nullptr;
    ui::SpinningIcon* spinner_ = nullptr;
    ui::TextBox* error_ = nullptr;
    bool asking_ = false;
    std::shared_ptr<void> leaveGuard_;  // asks at quit, sign-out and account switch
};

}  // namespace talemo::control

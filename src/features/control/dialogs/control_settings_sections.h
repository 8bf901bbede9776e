#pragma once

// The quick commands section of the control settings with its dialog, and the console's step that saves one
// line as a quick command. The access section is in control_access_pane.h, the webhooks in webhooks_pane.h.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// The quick section: the control's quick commands with add, edit, move and remove; the whole list is saved.
class ControlQuickCommandsPane : public ui::Screen {
public:
    ControlQuickCommandsPane(QWidget* context, QString channelId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QCoro::Task<> edit(int index);
    QCoro::Task<> save(std::vector<contracts::ControlQuickCommand> commands);
    // The quick commands in the control state now.
    std::vector<contracts::ControlQuickCommand> now() const;
    QString channelId_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> shown_;
    ui::AppButton* add_;
    ui::TextBox* error_;
    bool busy_ = false;
};

// The label-and-command dialog; none when dismissed.
QCoro::Task<std::optional<contracts::ControlQuickCommand>> showQuickCommandDialog(
    QWidget* context, QString title, std::optional<contracts::ControlQuickCommand> initial = std::nullopt);
// Saves a console line as a new quick command of the control (the dialog first); all outcomes are toasts.
QCoro::Task<> saveAsQuickCommand(QWidget* context, QString channelId, QString line);

}  // namespace talemo::control

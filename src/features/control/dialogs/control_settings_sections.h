#pragma once

// Sections of the control settings beside connections, cards, journal and preview: who may use the control
// (its access levels or rights rows, as rows), the quick commands with their dialog, and the control's
// webhooks. Also the console's step that saves one line as a quick command.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "features/control/settings/control_rights_state.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// The access section: one row per rights row (or per access level when the control has no rights list).
class ControlAccessPane : public ui::Screen {
public:
    ControlAccessPane(QWidget* context, QString channelId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QString channelId_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> shown_;
    // The unsaved rights changes; they follow every new load of the control.
    ControlRightsState rights_;
};

// The quick section: the control's quick commands with add, edit, move and remove; the whole list is saved.
class ControlQuickCommandsPane : public ui::Screen {
public:
    ControlQuickCommandsPane(QWidget* context, QString channelId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QCoro::Task<> edit(int index);
    QCoro::Task<> save(std::vector<contracts::ControlQuickCommand> commands);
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

// The webhooks of a target ("control:<id>"): its count and one row per webhook, loaded when shown.
class WebhooksPane : public ui::Screen {
public:
    WebhooksPane(QWidget* context, QString target, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QString target_;
    ui::TextBox* count_;
    ui::TextBox* error_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> shown_;
};

}  // namespace talemo::control

#pragma once

// Offered updates of installed scenarios: the update dialog of one scenario (what the new version adds and
// removes, its settings, take it or keep the scenario), the update-all dialog (by item, optionally switching
// the updated scenarios on) and the bar over a control's scenario list that counts the offers and keeps the
// list fresh when an item changes on the server.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/control/control_scenario.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

QCoro::Task<> showWorkshopUpdateDialog(QWidget* context, QString channelId,
                                       contracts::ControlScenarioSummary scenario);
QCoro::Task<> showWorkshopUpdatesDialog(QWidget* context, QString channelId,
                                        std::optional<QString> itemId = std::nullopt);

class WorkshopUpdatesBar : public ui::Screen {
public:
    WorkshopUpdatesBar(QString channelId, bool hidden, QWidget* parent = nullptr);
    ~WorkshopUpdatesBar() override;

protected:
    void bind() override;
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void heard(const QString& itemId);

    QString channelId_;
    bool hidden_;
    std::function<void()> unsubscribe_;
    std::unique_ptr<state::ClockTimer> reloadTimer_;
    ui::ChromeButton* strip_ = nullptr;
    ui::TextBox* count_ = nullptr;
    ui::TextBox* items_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the publish and update actions of a control's scenario list (at start).
void registerWorkshopActions();

}  // namespace talemo::control

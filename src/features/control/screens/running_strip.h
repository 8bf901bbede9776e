#pragma once

// The running strip of the phone console: the scenario of the control that is running now, how long it has
// run and the step it is at, ticking each second, with a button that stops it.

#include <QString>
#include <memory>
#include <vector>

#include "core/contracts/control/control.gen.h"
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

class ControlPulse;

// The running scenario started last (by the instant of its start, "+03:00" and "Z" alike); the earlier in
// the list wins a tie; a start that does not read counts as the earliest. None when nothing runs.
const contracts::ControlScenarioSummary* runningScenario(
    const std::vector<contracts::ControlScenarioSummary>& scenarios);
// Whether the user may stop it: the server stops runs, and the user may press its button or read scenarios.
bool runStopAllowed(const contracts::ControlScenarioSummary& scenario,
                    const contracts::ControlPayload& control, bool serverStopsRuns);

class ControlRunningStrip : public ui::Screen {
public:
    ControlRunningStrip(QString channelId, QWidget* parent = nullptr);
    ~ControlRunningStrip() override;
    bool ticking() const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    void stop(const contracts::ControlScenarioSummary& scenario);

    QString channelId_;
    ControlPulse* pulse_;
    ui::TextBox* line_;
    ui::ChromeButton* stop_;
    ui::TextBox* stopLabel_;
    bool stopping_ = false;
    std::unique_ptr<state::ClockTimer> ticker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control

#pragma once

// The one road by which a user starts a scenario by hand: an input form, an event test's message or a
// confirmation as the scenario asks, then "control:scenario:run"; a second press of the same scenario while
// its start is under way does nothing. And the output of a scenario's last run.

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "features/control/buttons/button_rules.h"

class QWidget;

namespace talemo::control {

// The run id, or none when the user declined, the run could not start (a toast tells why) or the same
// scenario's start is already under way. `anchor`: the pressed control (global), beside which a form
// opens; none or an empty rectangle opens it as a modal. When the start's acknowledgement is lost the run
// may have started: the toast says so and the scenario stays busy until a run of it is reported, or 20 s.
QCoro::Task<std::optional<QString>> runScenarioFlow(QWidget* context, QString channelId, QString controlName,
                                                    contracts::ControlScenarioSummary scenario,
                                                    std::optional<QRect> anchor = std::nullopt,
                                                    bool beside = false);

// The last run of a scenario (status, error, trace, the recent runs), in a modal; with the control given
// and the right to read scenarios, a way into the editor.
QCoro::Task<> showRunOutput(QWidget* context, QString channelId, contracts::ControlScenarioSummary scenario,
                            std::optional<contracts::ControlPayload> control = std::nullopt,
                            QString controlName = {});

}  // namespace talemo::control

#pragma once

// Running a scenario by hand from the scenario list, and the output of its last run: the least forms until
// the control settings bring their own (the inputs form, the confirmation, the message of a message event,
// then "control:scenario:run"; a modal of the last run's trace).

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/control/control_scenario.gen.h"

class QWidget;

namespace talemo::control {

// The run id, or none when the user declined, the run could not start (a toast tells why) or the same
// scenario's start is already under way.
QCoro::Task<std::optional<QString>> runScenarioFlow(QWidget* context, QString channelId, QString controlName,
                                                    contracts::ControlScenarioSummary scenario);

// The last run of a scenario with its trace, in a modal.
QCoro::Task<> showRunOutput(QWidget* context, QString channelId, contracts::ControlScenarioSummary scenario);

// Words for a value type ("control.type.string", ...; any other type as it is).
QString inputTypeLabel(const i18n::Translator& tr, const QString& type);

}  // namespace talemo::control

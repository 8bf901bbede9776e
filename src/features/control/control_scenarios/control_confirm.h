#pragma once

// What the control screens ask before a scenario's run stops; the confirmation itself is in
// control_confirm_modal.h.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/i18n/translator.h"
#include "features/control/editor/control_confirm_modal.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

// Asks before stopping the run of `scenarioId` called `name`, then stops it in the account of `container`;
// a refusal is told on `from` while it stands.
QCoro::Task<> confirmStopRun(QWidget* from, state::ProviderContainer* container, QString channelId,
                             std::optional<QString> runId, QString scenarioId, QString name);

}  // namespace talemo::control

#pragma once

// Deleting a card: the question that names the card's own scenarios (with a box to keep them), then the
// controller's delete; a failure is said in a toast. Shared by the card menu and the cards pane.

#include <QCoroTask>
#include <QString>

#include "core/contracts/control/control_card.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

// True when the card was deleted; false when the user cancelled or the delete failed (the toast said why).
QCoro::Task<bool> deleteCardFlow(QWidget* from, state::ProviderContainer* container,
                                 contracts::ControlCardPayload card, QString channelName);

}  // namespace talemo::control

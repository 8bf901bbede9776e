#pragma once

// A press of a card's button or element from start to end: the run form when the button needs inputs or a
// confirmation (a dangerous one always, a press from a table row always, one whose last press may have run
// always), the press through the cards controller, and a refusal as a toast.

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/json/value.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

QCoro::Task<> pressCardButton(QWidget* context, state::ProviderContainer* container,
                              contracts::ControlCardPayload card, contracts::ControlCardButton button,
                              std::optional<QRect> anchor = std::nullopt,
                              std::optional<contracts::ControlCardField> field = std::nullopt,
                              QStringList cells = {});
// True when the server accepted the press.
QCoro::Task<bool> pressCardElement(QWidget* context, state::ProviderContainer* container,
                                   contracts::ControlCardPayload card, contracts::ControlCardField field,
                                   contracts::ControlCardButton button, std::optional<QRect> anchor,
                                   QString shown, Json value);

// The actions of a table row as a sheet ("control-card-row-sheet"): the row's cells by column, then one
// entry per button, which closes the sheet and presses the button with the row (always through the run form).
QCoro::Task<> showCardRowActions(QWidget* context, state::ProviderContainer* container,
                                 std::vector<contracts::ControlCardButton> buttons,
                                 contracts::ControlCardPayload card, QStringList cells,
                                 contracts::ControlCardField field);

// The toast text of a refused press: a wait in whole seconds rounded up (a missing, unreadable or zero wait
// reads one second), or the control error text.
QString cardPressRefusalText(const i18n::Translator& tr, const QString& code);

}  // namespace talemo::control

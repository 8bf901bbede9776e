#pragma once

// How screens below the control settings open the card editor (the console's show-in-channel): the
// settings register the opener once at start-up; without one nothing opens.

#include <QString>
#include <functional>

#include "features/control/cards/card_editor_model.h"

class QWidget;

namespace talemo::control {

using CardEditorOpener =
    std::function<void(QWidget* from, const QString& controlId, const CardEditTarget& target)>;
void setCardEditorOpener(CardEditorOpener opener);
// False when no opener is registered.
bool openCardEditor(QWidget* from, const QString& controlId, const CardEditTarget& target);

}  // namespace talemo::control

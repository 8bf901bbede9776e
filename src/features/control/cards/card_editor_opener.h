#pragma once

// How screens below the control settings open the card editor (the console's show-in-channel): the
// settings register the opener once at start-up; without one nothing opens.

#include <QString>

#include "core/state/plug.h"
#include "features/control/cards/card_editor_model.h"

class QWidget;

namespace talemo::control {

extern state::Plug<void(QWidget* from, const QString& controlId, const CardEditTarget& target)>
    cardEditorOpener;

}  // namespace talemo::control

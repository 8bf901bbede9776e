#pragma once

// The settings' support section in its least form: a dialog that says how a held control is released.

class QWidget;

namespace talemo::control {

void openSupportSection(QWidget* from);

}  // namespace talemo::control

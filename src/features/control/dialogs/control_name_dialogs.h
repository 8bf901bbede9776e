#pragma once

// The rename and duplicate dialogs of a control channel.

#include "core/contracts/server.gen.h"

class QWidget;

namespace talemo::control {

// A 520 wide modal: the control's new name (at most 15 characters, white space made single).
void showRenameControlDialog(QWidget* context, contracts::ChannelPayload channel);
// A 500 wide modal: the copy's name, its block, and whether its connections, scenarios and access rights
// are copied. Confirming waits for the scenario count where scenarios are served, and for the server's
// create check.
void showDuplicateControlDialog(QWidget* context, contracts::ChannelPayload channel);

}  // namespace talemo::control

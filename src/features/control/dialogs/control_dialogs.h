#pragma once

namespace talemo::control {

// Registers the shell's openers of the dialogs around a control: renaming and duplicating it, its block
// (pick, menu, the move of a dropped control), a new scenario from a starter, a scenario's rights and the
// control settings with the journal and the role preview.
void registerControlDialogs();

}  // namespace talemo::control

#pragma once

// The screen model on libvterm: libvterm parses the output and encodes keys; rows that scroll off the top
// are kept here in a compact form (text, double-width marks and colour runs) up to the scroll-back limit,
// and given back when the screen grows. libvterm 0.1.4 does not reflow: narrowing the screen cuts the
// rows at the new width.

#include <memory>

#include "features/control/machine_terminal/terminal_model.h"

namespace talemo::control {

std::unique_ptr<TerminalModel> makeVtermModel(int scrollback, int cols = 80, int rows = 24);

// The bytes the scroll-back holds now, for the memory check.
std::size_t terminalScrollbackBytes(const TerminalModel& model);

}  // namespace talemo::control

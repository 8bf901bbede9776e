#pragma once

// Plugs the diagnostics screen, the share picker and the stream views (picture-in-picture, full screen,
// the pop-out windows) into the shell's slots and openers.

namespace talemo::calls {

void registerCallStreamScreens();

}  // namespace talemo::calls

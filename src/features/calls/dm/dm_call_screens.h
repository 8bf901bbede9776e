#pragma once

// Registers the direct-call screens and the call screens' shared pieces with the shell at start: the voice
// error toaster, the participant menu and the people under the sidebar's voice channels.

namespace talemo::calls {

void registerDmCallScreens();

}  // namespace talemo::calls

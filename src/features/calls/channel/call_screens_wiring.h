#pragma once

namespace talemo::calls {

// Plugs the voice channel view, the voice chat panel, the resume card and the camera opener into the
// shell (once at start).
void registerCallScreens();

}  // namespace talemo::calls

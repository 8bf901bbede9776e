#pragma once

namespace talemo::composer {

// Registers the composer of the channel and direct-chat areas (the shell's composer slot), sending through
// the messages controller.
void registerComposerScreens();

}  // namespace talemo::composer

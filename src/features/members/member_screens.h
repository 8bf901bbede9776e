#pragma once

namespace talemo::members {

// Plugs the member panel into the shell's right panel (the shell's members slot).
void registerMemberScreens();

}  // namespace talemo::members

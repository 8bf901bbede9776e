#pragma once

namespace talemo::accounts {

// Plugs the account switcher (anchored to the opener's widget) and the profile editor into the shell's
// openers. Called once at start.
void registerAccountViews();

}  // namespace talemo::accounts

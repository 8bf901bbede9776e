#pragma once

// The signed-in user's own profile card of the desktop, opened from the user panel: the banner, the avatar
// with the name and tag, the status chips, the accounts block and, while the settings screen is not part of
// the program, the way to the profile editor.

class QWidget;

namespace talemo::ui {
class Layer;
}

namespace talemo::accounts {

// Opens the card growing upwards from `anchor` (the user panel), aligned to its left edge; the layer.
ui::Layer* openOwnProfileCard(QWidget* anchor);

}  // namespace talemo::accounts

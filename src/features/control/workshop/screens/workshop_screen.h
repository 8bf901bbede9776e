#pragma once

// The workshop screen: one full-window layer ("control-workshop") opened from a control's scenarios, with
// the catalogue (search, sort, filter chips, tiles, more) and, once a tile is chosen, the item's page. It
// keeps its filters for as long as it is open and hands each query to the workshop controller; Escape
// closes an item reached from a tile, else the screen. The screen closes itself when an install asks a
// control's scenarios tab to the front.

#include <QString>
#include <optional>

class QWidget;

namespace talemo::control {

// Opens the workshop for the control channel, at once on the item when one is given.
void openWorkshop(QWidget* from, QString channelId, std::optional<QString> itemId = std::nullopt);

// The shell's openers of the workshop and the suggestions strip of an empty scenario list.
void registerWorkshopScreens();

}  // namespace talemo::control

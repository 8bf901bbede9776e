#pragma once

// The tile of the user's own call room in the server rail, right under the home coin, while such a room
// exists: it opens the room's channel (joining its voice unless the user sits there already).

#include <QWidget>

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

QWidget* makeCallRoomRailCell(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::calls

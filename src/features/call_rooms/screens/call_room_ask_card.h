#pragma once

// The card that asks a locked call room's host to let the user in: how many are inside, the knock and what
// became of it (waiting, declined with the time to ask again, no answer, closed); it closes itself once the
// user is let in.

#include <QString>
#include <QWidget>

#include "core/contracts/server.gen.h"

namespace talemo::call_rooms {

// Opens the card for the room the channel seats, by `context` (the pressed row).
void showCallRoomAsk(QWidget* context, contracts::ChannelPayload channel);

}  // namespace talemo::call_rooms

#pragma once

// The card that asks a locked call room's host to let the user in: how many are inside, the knock and what
// became of it (waiting, declined with the time to ask again, no answer, closed); it closes itself once the
// user is let in.

#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/contracts/server.gen.h"

namespace talemo::calls {

// Opens the card for the room the channel seats beside `anchor`, the pressed row in global coordinates
// (none: the whole of `context`, the pressed row's widget).
void showCallRoomAsk(QWidget* context, contracts::ChannelPayload channel, std::optional<QRect> anchor = {});

}  // namespace talemo::calls

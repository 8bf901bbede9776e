#pragma once

#include <QList>
#include <QString>

#include "core/contracts/control/control.gen.h"

namespace talemo::contracts {

// A control's connections in display order: "rcon", "ws", "http", then any other kind; connections of the
// same rank keep their order. A new list; the record does not change.
json::List<ControlConnectionPayload> orderedConnections(const ControlPayload& control);

// One state word that summarises connection and machine states ("off", "connecting", "connected",
// "down"): none gives "off", any "down" gives "down", then any "connecting" gives "connecting", all
// "connected" gives "connected", some "connected" among other words gives "connecting", else "off".
QString controlWorstState(const QList<QString>& states);

}  // namespace talemo::contracts

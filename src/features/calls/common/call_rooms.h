#pragma once

// The call rooms under the names the call screens use.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/calls/rooms/call_rooms_controller.h"

class QWidget;

namespace talemo::net {
class GatewayFeature;
}
namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::call_screens {

// The call rooms live in features/calls/rooms; the call screens read them under their old names.
using call_rooms::callRoomOfChannelProvider;
using call_rooms::CallRoomsController;
using call_rooms::callRoomsControllerProvider;
using call_rooms::CallRoomsState;

}  // namespace talemo::call_screens

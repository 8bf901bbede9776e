#pragma once

// What the call screens add to the call rooms: the voice guests.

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
#include "features/call_rooms/call_rooms_controller.h"

class QWidget;

namespace talemo::net {
class GatewayFeature;
}
namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::call_screens {

// The call rooms live in features/call_rooms; the call screens read them under their old names.
using call_rooms::callRoomOfChannelProvider;
using call_rooms::CallRoomsController;
using call_rooms::callRoomsControllerProvider;
using call_rooms::CallRoomsState;

// The voice guests: the open server's members marked as guests, and the signed-in user when the account is a
// guest's; watched.
extern const state::Provider<QSet<QString>> voiceGuestsProvider;

}  // namespace talemo::call_screens

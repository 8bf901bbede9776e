#pragma once

// The call rooms the user entered in this session with their full records (entering by a room's link
// answers one), by the channel that seats each: the call screens read a room's code and host from here.

#include <QString>
#include <map>

#include "core/contracts/call_room.gen.h"
#include "core/state/notifier.h"

namespace talemo::call_screens {

class EnteredCallRooms : public state::Notifier<std::map<QString, contracts::CallRoomPayload>> {
public:
    std::map<QString, contracts::CallRoomPayload> build() override { return {}; }
    void entered(const contracts::CallRoomPayload& room);
};

extern const state::NotifierProvider<EnteredCallRooms> enteredCallRoomsProvider;

}  // namespace talemo::call_screens

#include "features/call_screens/entered_call_rooms.h"

namespace talemo::call_screens {

const state::NotifierProvider<EnteredCallRooms> enteredCallRoomsProvider("enteredCallRoomsProvider");

void EnteredCallRooms::entered(const contracts::CallRoomPayload& room) {
    auto next = state();
    next.insert_or_assign(room.channelId, room);
    setState(std::move(next));
}

}  // namespace talemo::call_screens

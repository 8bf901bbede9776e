#include "features/friends/friends_controller.h"

namespace talemo::friends {

const state::NotifierProvider<FriendsController> friendsControllerProvider("friendsControllerProvider");

bool FriendsState::hasDm(const QString& id) const {
    for (const contracts::DmPayload& dm : dms) {
        if (dm.conversationId == id) return true;
    }
    return false;
}

}  // namespace talemo::friends

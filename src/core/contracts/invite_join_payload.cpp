#include "core/contracts/invite.gen.h"

namespace talemo::contracts {

ServerPayload InviteJoinPayload::server() const {
    return ServerPayload{.id = id, .name = name, .ownerId = ownerId, .iconId = iconId};
}

}  // namespace talemo::contracts

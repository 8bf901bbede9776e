#include "core/contracts/user.gen.h"

namespace talemo::contracts {

ServerMemberPayload ServerMemberPayload::ofUser(const UserPayload& user) {
    return ServerMemberPayload{.id = user.id,
                               .username = user.username,
                               .discriminator = user.discriminator,
                               .displayName = user.displayName,
                               .avatarId = user.avatarId,
                               .status = user.status,
                               .lastSeenAt = user.lastSeenAt};
}

UserPayload ServerMemberPayload::asUser() const {
    return UserPayload{.id = id,
                       .username = username,
                       .discriminator = discriminator,
                       .displayName = displayName,
                       .avatarId = avatarId,
                       .status = status,
                       .lastSeenAt = lastSeenAt};
}

}  // namespace talemo::contracts

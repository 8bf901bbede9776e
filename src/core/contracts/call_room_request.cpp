#include "core/contracts/call_room.gen.h"

namespace talemo::contracts {

CallRoomRequest CallRoomRequest::copyWith(calls::CallRoomRequestStatus newStatus,
                                          json::Change<json::Instant> newRetryAt) const {
    CallRoomRequest copy = *this;
    copy.status = newStatus;
    newRetryAt.applyTo(copy.retryAt);
    return copy;
}

}  // namespace talemo::contracts

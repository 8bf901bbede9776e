#include "core/contracts/notification.gen.h"

namespace talemo::contracts {

bool NotificationPrefsPayload::allows(NotificationType type, bool inChannel) const {
    switch (type) {
        case NotificationType::dmMessage:
            return dms;
        case NotificationType::mention:
        case NotificationType::reply:
            return mentions;
        case NotificationType::reaction:
            if (reactions.has_value()) return *reactions;
            return inChannel ? mentions : dms;
        case NotificationType::missedCall:
            return calls;
        case NotificationType::friendRequest:
            return friendRequests;
        case NotificationType::channelMessage:
        case NotificationType::loginAlert:
            return true;
    }
    return true;
}

NotificationPrefsPayload NotificationPrefsPayload::withKind(NotificationPrefKind kind, bool on) const {
    switch (kind) {
        case NotificationPrefKind::dms:
            return copyWith({.dms = on});
        case NotificationPrefKind::mentions:
            return copyWith({.mentions = on});
        case NotificationPrefKind::reactions:
            return copyWith({.reactions = on});
        case NotificationPrefKind::calls:
            return copyWith({.calls = on});
        case NotificationPrefKind::friendRequests:
            return copyWith({.friendRequests = on});
    }
    return *this;
}

}  // namespace talemo::contracts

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
    NotificationPrefsPayload copy = *this;
    switch (kind) {
        case NotificationPrefKind::dms:
            copy.dms = on;
            break;
        case NotificationPrefKind::mentions:
            copy.mentions = on;
            break;
        case NotificationPrefKind::reactions:
            copy.reactions = on;
            break;
        case NotificationPrefKind::calls:
            copy.calls = on;
            break;
        case NotificationPrefKind::friendRequests:
            copy.friendRequests = on;
            break;
    }
    return copy;
}

}  // namespace talemo::contracts

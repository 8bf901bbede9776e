#include "core/contracts/notification_list.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/json/failures.h"

namespace talemo::contracts {

std::optional<NotificationPayload> tryParseNotification(const Json& json) {
    try {
        return NotificationPayload::fromJson(json);
    } catch (const json::ReadFailure&) {
        return std::nullopt;
    }
}

json::List<NotificationPayload> parseNotifications(const Json& json) {
    if (!json.is_array()) return {};
    std::vector<NotificationPayload> notifications;
    notifications.reserve(json.size());
    for (const Json& element : json) {
        if (!element.is_object()) continue;
        if (auto notification = tryParseNotification(element))
            notifications.push_back(std::move(*notification));
    }
    return json::List<NotificationPayload>(std::move(notifications));
}

}  // namespace talemo::contracts

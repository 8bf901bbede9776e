#include "core/contracts/notification_list.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/json/document.h"
#include "core/json/failures.h"

namespace talemo::contracts {

std::optional<NotificationPayload> tryParseNotification(json::Node json) {
    try {
        return NotificationPayload::fromNode(json);
    } catch (const json::ReadFailure&) {
        return std::nullopt;
    }
}

json::List<NotificationPayload> parseNotifications(json::Node json) {
    if (!json.isList()) return {};
    json::List<NotificationPayload>::Builder notifications(json.size());
    json::forEachElement(json, [&](const json::Node& element) {
        if (!element.isObject()) return;
        try {
            notifications.emplace_with([&] { return NotificationPayload::fromNode(element); });
        } catch (const json::ReadFailure&) {
            // dropped, as tryParseNotification drops it
        }
    });
    return std::move(notifications).build();
}

}  // namespace talemo::contracts

#pragma once

#include <optional>

#include "core/contracts/notification.gen.h"
#include "core/json/document.h"

namespace talemo::contracts {

// The one tolerant reader of the wire records: a notification that cannot be read is dropped, never
// reported, so that one bad entry does not cost the user the rest of the inbox. Both read a node of a parsed
// document or a Json value (which converts to a node).

// The notification the object holds, or none when it is not a readable notification. Never fails.
std::optional<NotificationPayload> tryParseNotification(json::Node json);

// The readable notifications of a JSON array, in their order; elements that are not objects or not
// readable are left out, and anything but an array gives an empty list. Never fails.
json::List<NotificationPayload> parseNotifications(json::Node json);

}  // namespace talemo::contracts

#pragma once

// Opening the place a notification points to, one routine for the whole client: a click on a system toast,
// a tap on the phone banner, a row of the inbox and a background account's alert. It marks the notification
// read, switches the main view and asks the shell to reveal the target; message links and other screens
// open their own routes through navigateToNotificationRoute.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "features/notifications/notification_texts.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::notifications {

// True at once (nothing marked) when the notification leads nowhere; false when its place cannot be opened.
QCoro::Task<bool> navigateToNotification(state::ProviderContainer* graph, contracts::NotificationPayload n);
// Marks the notification read when an id is given (all friend requests for the friends route); false
// when the direct chat or the channel cannot be found.
QCoro::Task<bool> navigateToNotificationRoute(state::ProviderContainer* graph, NotificationRoute route,
                                              std::optional<QString> notificationId = std::nullopt);

// Registers navigateToNotification as the opener of the toasts of every container.
void installNotificationNavigation();

}  // namespace talemo::notifications

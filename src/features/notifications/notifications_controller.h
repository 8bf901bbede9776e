#pragma once

// The signed-in account's notification inbox: friend requests, direct messages, mentions, replies,
// reactions, missed calls and sign-in alerts, newest first. Filled from the ready snapshot or by loading
// "notifications:list" (retried while the gateway stays connected), kept current from the pushed events
// "notification:new", "notification:removed" and "notification:read", and marked read by the operations
// below (locally at once, then on the server; a refusal is logged and the local marks stay). Every pushed
// notification goes through the alert decision: silent (own sign-in, muted, switched off, on screen), the
// phone banner, or a system toast; the last two play the "notification" sound. Notifications whose
// conversation is read elsewhere are marked read, and signing out closes the user's toasts.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/plug.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::notifications {

// The most notifications kept after pushed ones (the oldest fall off).
inline constexpr std::size_t kMaxNotifications = 100;

struct NotificationsState {
    json::List<contracts::NotificationPayload> items = {};
    // The notifications without `readAt`.
    int unreadCount() const;
    // The unread notifications that are friend requests.
    int friendRequestUnreadCount() const;
    bool operator==(const NotificationsState&) const = default;
};

// Whether id `a` is older than id `b`: decimal snowflakes ordered without parsing (a shorter text is the
// smaller id, texts of one length compare by characters).
bool notificationIdBefore(const QString& a, const QString& b);

// Opens the place a notification points to (the click of its toast); the shell registers it once at start.
extern state::Plug<void(state::ProviderContainer& graph, contracts::NotificationPayload notification)>
    notificationOpener;

// The on-screen rule of the alert decision: whether a notification concerns what the focused window shows.
bool shouldSuppressPopup(const std::optional<QString>& lookedAtChannel, const std::optional<QString>& openDm,
                         const std::optional<QString>& openServer, bool focused, bool friendsOpen,
                         const contracts::NotificationPayload& n);

// "NotificationType.dmMessage" and so on, as the alert's log line names the type.
QString notificationTypeName(contracts::NotificationType type);

class NotificationsController : public state::Notifier<NotificationsState> {
public:
    NotificationsController();
    ~NotificationsController() override;

    NotificationsState build() override;

    // Marks the notifications read: their toasts close, they show as read at once and the server is told.
    // Empty and repeated ids are dropped; nothing is sent when none remain. Never throws.
    QCoro::Task<> markRead(QStringList ids);
    // Marks every notification read and tells the server, also when none was unread. Never throws.
    QCoro::Task<> markAllRead();
    // The unread friend requests, through markRead.
    QCoro::Task<> markFriendRequestsRead();
    // The unread notifications of one conversation (reactions stay unread where the server keeps custom
    // reactions apart), through markRead.
    QCoro::Task<> markConversationRead(QString conversationId);

private:
    QCoro::Task<bool> loadList();
    // Takes over a full list from the server, closing the toasts of what it shows as read or gone.
    void adopt(json::List<contracts::NotificationPayload> list);
    void onNotification(const Json& payload);
    void onRemoved(const Json& payload);
    void onRead(const Json& payload);
    void publish(std::vector<contracts::NotificationPayload> items);
    // The alert decision of a pushed notification; answers its outcome ("toast", "off (prefs)", ...).
    QString alert(const contracts::NotificationPayload& n);
    std::optional<QString> lookedAtChannel(const std::optional<QString>& channelId) const;
    // Marks read the direct-message, mention and reply notifications of conversations outside `unread`.
    void reconcileUnread(const QSet<QString>& unread);
    void dismissToasts(const QStringList& ids) const;
    std::optional<QString> ownUserId() const;

    std::unique_ptr<net::GatewayFeature> gateway_;
    bool adopted_ = false;
};

// One per account's container, kept for its life and created when the container starts.
extern const state::NotifierProvider<NotificationsController> notificationsControllerProvider;

}  // namespace talemo::notifications

#include "features/messages/data/conversation_data.h"

#include <QDateTime>

#include "core/logging/app_logger.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/rest/error_text.h"

namespace talemo::messages {

void ConversationData::forgetConversation(const QString&, bool) {}

const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider(
    "conversationDataProvider", [](state::Ref&) { return std::make_shared<ConversationData>(); });

QCoro::Task<> NotificationsController::markRead(QStringList ids) {
    if (ids.isEmpty()) co_return;
    auto alive = aliveToken();
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        const QStringList confirmed = co_await ops.markNotificationsRead(ids);
        if (!alive) co_return;
        const QSet<QString> done(confirmed.begin(), confirmed.end());
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        std::vector<contracts::NotificationPayload> items;
        for (auto item : state().items) {
            if (!item.readAt && done.contains(item.id)) item.readAt = now;
            items.push_back(std::move(item));
        }
        setState({.items = json::List<contracts::NotificationPayload>(std::move(items))});
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("notifications markRead.error: ") +
                                           net::errorText(std::current_exception()));
    }
}

int NotificationsState::friendRequestUnreadCount() const {
    int n = 0;
    for (const auto& item : items) {
        if (item.type == contracts::NotificationType::friendRequest && !item.readAt) ++n;
    }
    return n;
}

const state::NotifierProvider<NotificationsController> notificationsControllerProvider(
    "notificationsControllerProvider");

std::optional<QString> OutboxSurfaces::pendingAt(const QString& conversationId) const {
    const auto it = newestPendingAt.find(conversationId);
    if (it == newestPendingAt.end()) return std::nullopt;
    return it->second;
}

const state::NotifierProvider<OutboxSurfacesController> outboxSurfacesProvider("outboxSurfacesProvider");

}  // namespace talemo::messages

// Typed operations: notifications and their preferences, pokes, support tickets, reports, platform notice.
#include "core/net/ops/notification_ops.h"

#include "core/net/ops/notification_results.gen.h"

#include <cmath>

#include "core/contracts/notification.gen.h"
#include "core/contracts/notification_list.h"
#include "core/contracts/support.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

namespace {

// Lenient: an integer, or a real without a fraction; 0 for anything else, the answer's shape included.
std::int64_t readUnreadCount(const Json& d) {
    if (!d.is_object()) return 0;
    const auto it = d.find("count");
    if (it == d.end() || !it->is_number()) return 0;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!std::isfinite(v) || std::trunc(v) != v) return 0;
    }
    return *ops::wholeNumberIfAny(*it);
}

std::vector<NotificationPayload> readNotifications(const Json& d) {
    return parseNotifications(d).toVector();
}
Payload& putComment(Payload& payload, const QString& comment) {
    if (!comment.isEmpty()) payload.put("comment", comment);
    return payload;
}

}  // namespace

const state::Provider<NotificationOps> notificationOpsProvider =
    ops::areaProvider<NotificationOps>("notificationOpsProvider");

QCoro::Task<NotificationPrefsPayload> NotificationOps::getNotificationPrefs() const {
    return request(QStringLiteral("notifications:prefs:get"), Payload(),
                   &ops::readRecord<NotificationPrefsPayload>);
}

QCoro::Task<NotificationPrefsPayload> NotificationOps::setNotificationPref(NotificationPrefKind kind,
                                                                           bool on) const {
    return request(QStringLiteral("notifications:prefs:set"), Payload().put(json::wireString(kind), on),
                   &ops::readRecord<NotificationPrefsPayload>);
}

QCoro::Task<std::int64_t> NotificationOps::unreadCount() const {
    return request(QStringLiteral("notifications:unread-count"), Payload(), &readUnreadCount);
}

QCoro::Task<std::vector<NotificationPayload>> NotificationOps::listNotifications() const {
    return request(QStringLiteral("notifications:list"), Payload().put("limit", 50).putNull("before"),
                   &readNotifications, 45s);
}

QCoro::Task<QStringList> NotificationOps::markNotificationsRead(QStringList ids) const {
    return request(QStringLiteral("notifications:mark-read"), Payload().put("ids", ids),
                   &ops::requiredTextsAt<"ids">);
}

QCoro::Task<> NotificationOps::markAllNotificationsRead() const {
    return requestNone(QStringLiteral("notifications:mark-all-read"), Payload());
}

QCoro::Task<PokeStatus> NotificationOps::getPokeStatus() const {
    return request(QStringLiteral("poke:status"), Payload(), &ops::readRecord<PokeStatus>);
}

QCoro::Task<std::int64_t> NotificationOps::sendPoke(QString userId) const {
    return request(QStringLiteral("poke:send"), Payload().put("userId", userId),
                   &ops::requiredWholeNumberAt<"remaining">);
}

QCoro::Task<std::vector<SupportTicketPayload>> NotificationOps::listSupportTickets() const {
    return request(QStringLiteral("support:list"), Payload(), &ops::readList<SupportTicketPayload>);
}

QCoro::Task<SupportTicketDetailPayload> NotificationOps::getSupportTicket(QString id) const {
    return request(QStringLiteral("support:get"), Payload().put("id", id),
                   &ops::readRecord<SupportTicketDetailPayload>);
}

QCoro::Task<SupportTicketDetailPayload> NotificationOps::createSupportTicket(
    QString category, QString subject, QString body, std::optional<QString> logId) const {
    return request(QStringLiteral("support:create"),
                   Payload()
                       .put("category", category)
                       .put("subject", subject)
                       .put("body", body)
                       .putIfGiven("logId", logId),
                   &ops::readRecord<SupportTicketDetailPayload>);
}

QCoro::Task<SupportTicketDetailPayload> NotificationOps::replySupportTicket(
    QString id, QString body, std::optional<QString> logId) const {
    return request(QStringLiteral("support:reply"),
                   Payload().put("id", id).put("body", body).putIfGiven("logId", logId),
                   &ops::readRecord<SupportTicketDetailPayload>);
}

QCoro::Task<ReportResult> NotificationOps::createReport(QString kind, QString reason,
                                                        std::optional<QString> messageId,
                                                        std::optional<QString> conversationId,
                                                        std::optional<QString> userId,
                                                        QString comment) const {
    Payload payload;
    payload.put("kind", kind)
        .put("reason", reason)
        .putIfGiven("messageId", messageId)
        .putIfGiven("conversationId", conversationId)
        .putIfGiven("userId", userId);
    return request(QStringLiteral("report:create"), putComment(payload, comment),
                   &ops::readRecord<ReportResult>);
}

QCoro::Task<ReportResult> NotificationOps::reportWorkshopItem(QString itemId, QString reason,
                                                              QString comment) const {
    Payload payload;
    payload.put("kind", "workshop_item").put("itemId", itemId).put("reason", reason);
    return request(QStringLiteral("report:create"), putComment(payload, comment),
                   &ops::readRecord<ReportResult>);
}

QCoro::Task<Json> NotificationOps::platformNotice() const {
    return request(QStringLiteral("platform:notice:get"), Payload(), &ops::readMap);
}

}  // namespace talemo::net

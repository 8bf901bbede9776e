#pragma once

// Operations of the user's notification inbox and its preferences, pokes, support tickets, reports and the
// platform notice. None keeps state; the matching pushed events are subscribed on the port (GatewayPort::on).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct NotificationPrefsPayload;
struct NotificationPayload;
enum class NotificationPrefKind;
struct SupportTicketPayload;
struct SupportTicketDetailPayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in notification_results.records: include
// "core/net/ops/notification_results.gen.h" to use them.
struct PokeStatus;
struct ReportResult;

class NotificationOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- notification preferences and inbox
    QCoro::Task<contracts::NotificationPrefsPayload> getNotificationPrefs() const;
    // Sends only the one switch, under the kind's name.
    QCoro::Task<contracts::NotificationPrefsPayload> setNotificationPref(contracts::NotificationPrefKind kind,
                                                                         bool on) const;
    // 0 whenever the answer holds no whole number; never fails on the answer's shape.
    QCoro::Task<std::int64_t> unreadCount() const;
    // The newest 50 entries (45 s). Read leniently: an entry that cannot be read is left out, and an answer
    // that is not a list is an empty inbox.
    QCoro::Task<std::vector<contracts::NotificationPayload>> listNotifications() const;
    // The ids the server marked read.
    QCoro::Task<QStringList> markNotificationsRead(QStringList ids) const;
    QCoro::Task<> markAllNotificationsRead() const;

    // ---- pokes
    QCoro::Task<PokeStatus> getPokeStatus() const;
    // The pokes left afterwards.
    QCoro::Task<std::int64_t> sendPoke(QString userId) const;

    // ---- support tickets
    QCoro::Task<std::vector<contracts::SupportTicketPayload>> listSupportTickets() const;
    QCoro::Task<contracts::SupportTicketDetailPayload> getSupportTicket(QString id) const;
    // `logId`: an uploaded log bundle to attach.
    QCoro::Task<contracts::SupportTicketDetailPayload> createSupportTicket(
        QString category, QString subject, QString body, std::optional<QString> logId = std::nullopt) const;
    QCoro::Task<contracts::SupportTicketDetailPayload> replySupportTicket(
        QString id, QString body, std::optional<QString> logId = std::nullopt) const;

    // ---- reports
    // `kind` is "message" (with the message and conversation ids) or "user" (with the user id). An empty
    // comment is left out.
    QCoro::Task<ReportResult> createReport(QString kind, QString reason, std::optional<QString> messageId,
                                           std::optional<QString> conversationId,
                                           std::optional<QString> userId, QString comment = {}) const;
    QCoro::Task<ReportResult> reportWorkshopItem(QString itemId, QString reason, QString comment = {}) const;

    // ---- platform notice
    // The notice as the server sent it: a JSON object (its keys are not interpreted here).
    QCoro::Task<Json> platformNotice() const;
};

// The area on the container's gateway port.
extern const state::Provider<NotificationOps> notificationOpsProvider;

}  // namespace talemo::net

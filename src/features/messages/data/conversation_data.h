#pragma once

// The least of the conversation data that the direct-chat list uses: forgetting a conversation (its cached
// messages, and for a gone one its outbox lane and draft too), the unread counts of the read state, and the
// newest queued message of each conversation. The conversation data itself extends these.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/messages/data/read_state.h"  // IWYU pragma: export

namespace talemo::messages {

class ConversationData {
public:
    virtual ~ConversationData() = default;
    // Drops what the client keeps of a conversation; `gone` also drops its outbox lane and composer draft.
    virtual void forgetConversation(const QString& conversationId, bool gone);
};

extern const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider;

// The creation time (ISO-8601) of the newest queued message of each conversation with queued messages.
struct OutboxSurfaces {
    std::map<QString, QString> newestPendingAt = {};
    std::optional<QString> pendingAt(const QString& conversationId) const;
    bool operator==(const OutboxSurfaces&) const = default;
};

class OutboxSurfacesController : public state::Notifier<OutboxSurfaces> {
public:
    OutboxSurfaces build() override { return {}; }
};

extern const state::NotifierProvider<OutboxSurfacesController> outboxSurfacesProvider;

// The notification list of the account, newest first.
struct NotificationsState {
    json::List<contracts::NotificationPayload> items = {};
    // The unread notifications that are friend requests.
    int friendRequestUnreadCount() const;
    bool operator==(const NotificationsState&) const = default;
};

class NotificationsController : public state::Notifier<NotificationsState> {
public:
    NotificationsState build() override { return {}; }
    // Marks the notifications read on the server; those it confirms show as read. Never throws.
    QCoro::Task<> markRead(QStringList ids);
};

extern const state::NotifierProvider<NotificationsController> notificationsControllerProvider;

}  // namespace talemo::messages

#pragma once

// The least of the conversation data that the direct-chat list uses: forgetting a conversation (its cached
// messages, and for a gone one its outbox lane and draft too), the unread counts of the read state, and the
// newest queued message of each conversation. The conversation data itself extends these.

#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::messages {

class ConversationData {
public:
    virtual ~ConversationData() = default;
    // Drops what the client keeps of a conversation; `gone` also drops its outbox lane and composer draft.
    virtual void forgetConversation(const QString& conversationId, bool gone);
};

extern const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider;

// Unread messages per conversation.
struct ReadStateState {
    std::map<QString, int> unread = {};
    int unreadCount(const QString& conversationId) const;
    bool operator==(const ReadStateState&) const = default;
};

class ReadStateController : public state::Notifier<ReadStateState> {
public:
    ReadStateState build() override { return {}; }
};

extern const state::NotifierProvider<ReadStateController> readStateControllerProvider;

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

}  // namespace talemo::messages

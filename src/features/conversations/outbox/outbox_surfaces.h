#pragma once

// What lists outside the open conversation show of the outbox: per conversation, its newest message that
// is not yet sent and whether one of its messages failed. The direct-chat list shows a sending message as
// the chat's last message and moves the chat up while it waits; the channel list marks failed messages.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/state/provider.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::conversations {

struct OutboxSurface {
    // The newest unconfirmed item (greatest seq).
    QString clientId = {};
    std::int64_t seq = 0;
    QString createdAt = {};  // the pending row's time, ISO-8601 with milliseconds
    std::optional<QString> afterId = {};
    bool sending = false;  // queued or in flight (else failed)
    // The newest unconfirmed message as a chat list previews it: its author, text, attachments (files
    // not yet uploaded as their local attachments) and whether it is a sticker.
    QString authorId = {};
    QString content = {};
    std::vector<contracts::AttachmentPayload> attachments = {};
    bool sticker = false;
    // Some unconfirmed item of the conversation failed.
    bool failed = false;
    bool operator==(const OutboxSurface&) const = default;
};

// One surface per conversation with unconfirmed items.
struct OutboxSurfaces {
    std::map<QString, OutboxSurface> byConversation = {};
    // The time of the newest unconfirmed message of the conversation, when it has one.
    std::optional<QString> pendingAt(const QString& conversationId) const;
    const OutboxSurface* of(const QString& conversationId) const;
    bool operator==(const OutboxSurfaces&) const = default;
};

// The surface of one conversation's items, or none when every item is confirmed.
std::optional<OutboxSurface> outboxSurfaceOf(const std::vector<OutboxItem>& items);

enum class DmSendState { none, sending, failed };
// The send mark of a direct chat: its surface, its last message (id and author) and the signed-in user.
DmSendState dmSendState(const std::optional<QString>& lastMessageId,
                        const std::optional<QString>& lastAuthorId, const OutboxSurface* surface,
                        const std::optional<QString>& userId);

extern const state::Provider<OutboxSurfaces> outboxSurfacesProvider;

}  // namespace talemo::conversations

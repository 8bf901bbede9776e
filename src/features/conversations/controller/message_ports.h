#pragma once

// What the messages controller asks of its neighbours through small interfaces: the read state, which
// decides whether a read acknowledgement goes out, and the outbox, which recognises the echoes of its own
// messages and holds the unsent ones. Both are swapped in by their features; the stand-ins here keep the
// running client working until then.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/state/provider.h"

namespace talemo::contracts {
struct MessagePayload;
}  // namespace talemo::contracts

namespace talemo::conversations {
struct OutboxDraft;
struct OutboxItem;
struct OutboxTicket;
}  // namespace talemo::conversations

namespace talemo::conversations {

class MessageReadPort {
public:
    virtual ~MessageReadPort() = default;
    // The conversation is shown: the read state loads its cursor first.
    virtual QCoro::Task<> openConversation(QString conversationId) = 0;
    // The window came back into focus over the conversation.
    virtual QCoro::Task<> resumeConversation(QString conversationId) = 0;
    // The user has seen the conversation up to this message; the read state decides what goes out.
    virtual void ack(const QString& conversationId, const QString& messageId) = 0;
};

// Over the read state controller: opening anchors the divider; acknowledgements move the cursor.
extern const state::Provider<std::shared_ptr<MessageReadPort>> messageReadPortProvider;

// The outbox as the messages controller uses it. None runs until the outbox feature installs one.
class MessagesOutboxPort {
public:
    virtual ~MessagesOutboxPort() = default;
    // True when the pushed message is the echo of an own pending item (the outbox then places it).
    virtual bool consumeEcho(const contracts::MessagePayload& message) = 0;
    virtual void dropAckedById(const QString& conversationId, const QString& messageId) = 0;
    virtual void dropReplyTarget(const QString& conversationId, const QString& messageId) = 0;
    virtual void dropAckedOf(const QString& conversationId) = 0;
    virtual void dropConversation(const QString& conversationId) = 0;
    virtual void deleteUnsent(const QString& clientId) = 0;
    // Whether the item may already be stored by the server (its delete then goes to the stored copy).
    virtual bool mayBeStored(const QString& clientId) = 0;
    // The server id of the item's stored copy, when the outbox knows it.
    virtual std::optional<QString> storedIdOf(const QString& clientId) = 0;
    virtual void retry(const QString& clientId) = 0;
    virtual void cancelFile(const QString& clientId, const QString& fileKey) = 0;
    virtual void onConnectionChanged(bool connected) = 0;

    // ---- the send path (an outbox that only recognises echoes sends nothing)
    // Queues a draft: throws "outbox: no signed-in user", "outbox: no conversation" and the like.
    virtual conversations::OutboxTicket enqueue(conversations::OutboxDraft draft);
    // The conversation's items in sequence order (null or empty when none).
    virtual std::shared_ptr<const std::vector<conversations::OutboxItem>> itemsOf(
        const QString& conversationId);
    virtual bool hasTombstones(const QString&) { return false; }
    // A cancelled item of the conversation whose stored copy must go, while its tombstone lives.
    virtual bool tombstoned(const QString&, const QString&) { return false; }
    virtual void deleteTombstoned(const QString&, const QString&, const QString&) {}
    // A stored copy of a pending item showed up in the conversation: the item is done.
    virtual void resolveByTwin(const QString&, const QString&, const QString&) {}
    virtual void dropAcked(const QString&) {}
    // The page serial current when an item was confirmed while its conversation could not take it.
    virtual void setAckSerial(const QString&, std::int64_t) {}
};

}  // namespace talemo::conversations

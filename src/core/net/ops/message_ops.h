#pragma once

// Message operations of the gateway: sending, editing, deleting, forwarding and pinning messages, the
// conversation's history, changes, search and media, and entering a conversation. The matching pushed
// events ("message:new", ...) are subscribed on the port (GatewayPort::on).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct MessagePayload;
struct AttachmentPayload;
struct MessagesChangesPayload;
struct MessageForwardResultPayload;
struct ConversationMediaPagePayload;
struct ConversationLocationPayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in message_results.records: include "core/net/ops/message_results.gen.h" to use
// them.
struct DeletedMessage;
struct HistoryWithSeq;

class MessageOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    struct SendMessageOptions {
        QString clientId;  // the outbox's id of the message, echoed in the stored message
        std::optional<json::List<contracts::AttachmentPayload>> attachments = std::nullopt;
        std::optional<QString> replyTo = std::nullopt;
        std::optional<QString> stickerId = std::nullopt;
        std::optional<QString> color = std::nullopt;
        std::optional<QString> aiSource = std::nullopt;
        std::function<void()> onEmitted = nullptr;
        std::function<void(const contracts::MessagePayload&)> onLateAck = nullptr;
    };
    // Fails at once without a connection and as soon as the socket drops; 10 s time-out.
    QCoro::Task<contracts::MessagePayload> sendMessage(QString conversationId, QString content,
                                                       SendMessageOptions options) const;
    QCoro::Task<contracts::MessagePayload> editMessage(
        QString messageId, QString content,
        std::optional<json::List<contracts::AttachmentPayload>> attachments = std::nullopt,
        std::optional<QString> color = std::nullopt,
        std::optional<QString> conversationId = std::nullopt) const;
    QCoro::Task<DeletedMessage> deleteMessage(QString messageId, std::optional<QString> conversationId) const;
    QCoro::Task<contracts::MessageForwardResultPayload> forwardMessages(
        QString fromConversationId, QStringList messageIds, QStringList toConversationIds, bool hideSender,
        std::optional<QString> comment, QString clientId) const;
    // The pinned state the server stored.
    QCoro::Task<bool> setMessagePinned(QString conversationId, QString messageId, bool pinned) const;
    QCoro::Task<> markListened(QString conversationId, QString messageId) const;
    QCoro::Task<contracts::MessagePayload> suppressMessageEmbeds(QString messageId,
                                                                 std::optional<QString> conversationId) const;
    QCoro::Task<std::vector<contracts::MessagePayload>> listPinnedMessages(QString conversationId) const;
    QCoro::Task<std::vector<contracts::MessagePayload>> getHistory(
        QString conversationId, std::int64_t limit, std::optional<QString> before = std::nullopt) const;
    QCoro::Task<HistoryWithSeq> getHistoryWithSeq(QString conversationId) const;
    QCoro::Task<std::vector<contracts::MessagePayload>> syncMessages(QString conversationId, QString after,
                                                                     std::int64_t limit) const;
    QCoro::Task<contracts::MessagesChangesPayload> getChanges(QString conversationId,
                                                              std::int64_t sinceSeq) const;
    QCoro::Task<std::vector<contracts::MessagePayload>> searchMessages(
        QString conversationId, QString query, std::optional<QString> before = std::nullopt,
        std::optional<std::int64_t> limit = std::nullopt) const;
    QCoro::Task<contracts::ConversationMediaPagePayload> conversationMedia(
        QString conversationId, std::optional<QString> before = std::nullopt,
        std::optional<std::int64_t> limit = std::nullopt) const;
    QCoro::Task<contracts::ConversationLocationPayload> locateConversation(QString conversationId) const;
    // Acknowledged (5 s) on servers that announce "joinAck", a plain emit otherwise; never fails.
    QCoro::Task<> enterConversation(QString conversationId) const;
    void joinConversation(const QString& conversationId) const;
};

// The area on the container's gateway port.
extern const state::Provider<MessageOps> messageOpsProvider;

}  // namespace talemo::net

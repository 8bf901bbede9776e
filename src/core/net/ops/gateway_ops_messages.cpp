// Typed operations: sending, changing and fetching messages, and entering conversations.
#include "core/contracts/conversation.gen.h"
#include "core/contracts/message.gen.h"
#include "core/net/rest/error_text.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;
using contracts::AttachmentPayload;
using contracts::MessageForwardResultPayload;
using contracts::MessagePayload;
using contracts::MessagesChangesPayload;
using ops::Payload;

namespace {

DeletedMessage readDeleted(const Json& data) {
    return {ops::requiredText(data, "conversationId"), ops::requiredText(data, "id")};
}

// The whole envelope of a successful answer; a failing one fails as parseAck does.
const Json& parseEnvelope(const Json& value) {
    GatewayClient::parseAck(value);
    return value;
}

HistoryWithSeq readHistoryWithSeq(const Json& envelope) {
    const Json& ok = parseEnvelope(envelope);
    return {ops::readList<MessagePayload>(ops::field(ok, "data")), ops::wholeNumberIfAny(ops::field(ok, "seq"))};
}

}  // namespace

QCoro::Task<MessagePayload> GatewayClient::sendMessage(QString conversationId, QString content,
                                                       SendMessageOptions options) {
    const Json payload = Payload()
                             .put("conversationId", conversationId)
                             .put("content", content)
                             .putIfGiven("attachments", options.attachments)
                             .putIfGiven("replyTo", options.replyTo)
                             .putIfGiven("stickerId", options.stickerId)
                             .putIfGiven("color", options.color)
                             .putIfGiven("aiSource", options.aiSource)
                             .put("clientId", options.clientId);
    return ackCall<MessagePayload>(QStringLiteral("message:send"), &ops::readAckRecord<MessagePayload>,
                                   payload,
                                   {.timeout = 10s,
                                    .failFast = true,
                                    .failOnDisconnect = true,
                                    .onEmitted = std::move(options.onEmitted),
                                    .onLateAck = std::move(options.onLateAck)});
}

QCoro::Task<MessagePayload> GatewayClient::editMessage(QString messageId, QString content,
                                                       std::optional<json::List<AttachmentPayload>> attachments,
                                                       std::optional<QString> color,
                                                       std::optional<QString> conversationId) {
    return request(QStringLiteral("message:edit"),
                   Payload()
                       .put("messageId", messageId)
                       .put("content", content)
                       .putOrNull("conversationId", conversationId)
                       .putIfGiven("attachments", attachments)
                       .putOrNull("color", color),
                   &ops::readRecord<MessagePayload>);
}

QCoro::Task<DeletedMessage> GatewayClient::deleteMessage(QString messageId, std::optional<QString> conversationId) {
    return request(QStringLiteral("message:delete"),
                   Payload().put("messageId", messageId).putOrNull("conversationId", conversationId), &readDeleted);
}

QCoro::Task<MessageForwardResultPayload> GatewayClient::forwardMessages(QString fromConversationId,
                                                                        QStringList messageIds,
                                                                        QStringList toConversationIds,
                                                                        bool hideSender,
                                                                        std::optional<QString> comment,
                                                                        QString clientId) {
    return request(QStringLiteral("message:forward"),
                   Payload()
                       .put("fromConversationId", fromConversationId)
                       .put("messageIds", messageIds)
                       .put("toConversationIds", toConversationIds)
                       .putFlagIfTrue("hideSender", hideSender)
                       .putIfGiven("comment", comment)
                       .put("clientId", clientId),
                   &ops::readRecord<MessageForwardResultPayload>, 45s);
}

QCoro::Task<bool> GatewayClient::setMessagePinned(QString conversationId, QString messageId, bool pinned) {
    return request(
        QStringLiteral("message:pin"),
        Payload().put("conversationId", conversationId).put("messageId", messageId).put("pinned", pinned),
        &ops::requiredFlagAt<"pinned">);
}

QCoro::Task<> GatewayClient::markListened(QString conversationId, QString messageId) {
    return requestNone(QStringLiteral("message:listened"),
                       Payload().put("conversationId", conversationId).put("messageId", messageId));
}

QCoro::Task<MessagePayload> GatewayClient::suppressMessageEmbeds(QString messageId,
                                                                 std::optional<QString> conversationId) {
    return request(QStringLiteral("message:embeds:suppress"),
                   Payload().put("messageId", messageId).putOrNull("conversationId", conversationId),
                   &ops::readRecord<MessagePayload>);
}

QCoro::Task<std::vector<MessagePayload>> GatewayClient::listPinnedMessages(QString conversationId) {
    return request(QStringLiteral("messages:pinned"), Payload().put("conversationId", conversationId).putNull("limit"),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<std::vector<MessagePayload>> GatewayClient::getHistory(QString conversationId, std::int64_t limit,
                                                                   std::optional<QString> before) {
    return request(QStringLiteral("messages:history"),
                   Payload().put("conversationId", conversationId).putOrNull("before", before).put("limit", limit),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<HistoryWithSeq> GatewayClient::getHistoryWithSeq(QString conversationId) {
    const Json payload = Payload().put("conversationId", conversationId).putNull("before").put("limit", 50);
    return ackCall<HistoryWithSeq>(QStringLiteral("messages:history"), &readHistoryWithSeq, payload, {.timeout = 45s});
}

QCoro::Task<std::vector<MessagePayload>> GatewayClient::syncMessages(QString conversationId, QString after,
                                                                     std::int64_t limit) {
    return request(QStringLiteral("messages:sync"),
                   Payload().put("conversationId", conversationId).put("after", after).put("limit", limit),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<MessagesChangesPayload> GatewayClient::getChanges(QString conversationId, std::int64_t sinceSeq) {
    return request(QStringLiteral("messages:changes"),
                   Payload().put("conversationId", conversationId).put("sinceSeq", sinceSeq).putNull("limit"),
                   &ops::readRecord<MessagesChangesPayload>, 45s);
}

QCoro::Task<std::vector<MessagePayload>> GatewayClient::searchMessages(QString conversationId, QString query,
                                                                       std::optional<QString> before,
                                                                       std::optional<std::int64_t> limit) {
    return request(QStringLiteral("messages:search"),
                   Payload()
                       .put("conversationId", conversationId)
                       .put("query", query)
                       .putOrNull("before", before)
                       .putOrNull("limit", limit),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<contracts::ConversationMediaPagePayload> GatewayClient::conversationMedia(QString conversationId,
                                                                                    std::optional<QString> before,
                                                                                    std::optional<std::int64_t> limit) {
    return request(QStringLiteral("conversation:media"),
                   Payload().put("conversationId", conversationId).putIfGiven("before", before).putIfGiven("limit", limit),
                   &ops::readRecord<contracts::ConversationMediaPagePayload>, 45s);
}

QCoro::Task<contracts::ConversationLocationPayload> GatewayClient::locateConversation(QString conversationId) {
    return request(QStringLiteral("conversation:locate"), Payload().put("conversationId", conversationId),
                   &ops::readRecord<contracts::ConversationLocationPayload>);
}

QCoro::Task<> GatewayClient::enterConversation(QString conversationId) {
    if (!features_.contains(QStringLiteral("joinAck"))) {
        joinConversation(conversationId);
        co_return;
    }
    const Json payload = Payload().put("conversationId", conversationId);
    const auto alive = alive_.token();
    try {
        co_await ack(QStringLiteral("conversation:join"), payload, 5s);
    } catch (...) {
        // Entering is best effort: the live feed also starts without the server's confirmation.
        if (alive) warning(QStringLiteral(" conversation:join: ") + errorText(std::current_exception()));
    }
}

void GatewayClient::joinConversation(const QString& conversationId) {
    emit(QStringLiteral("conversation:join"), Payload().put("conversationId", conversationId));
}

}  // namespace talemo::net

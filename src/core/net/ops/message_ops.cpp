// Typed operations: sending, changing and fetching messages, and entering conversations.
#include "core/net/ops/message_ops.h"

#include "core/net/ops/message_results.gen.h"

#include "core/contracts/conversation.gen.h"
#include "core/contracts/message.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/state/error_text.h"

namespace talemo::net {

using namespace std::chrono_literals;
using contracts::AttachmentPayload;
using contracts::MessageForwardResultPayload;
using contracts::MessagePayload;
using contracts::MessagesChangesPayload;
using ops::Payload;

namespace {

// The messages and the sequence beside them ("seq" sits next to "data" in the envelope).
HistoryWithSeq readHistoryWithSeq(const Json& reply) {
    (void)ackData(reply);
    return HistoryWithSeq::fromJson(reply);
}

// Entering is best effort: the live feed also starts without the server's confirmation.
QCoro::Task<> enterAcknowledged(QCoro::Task<> join, QString tag, state::AliveToken alive) {
    try {
        co_await std::move(join);
    } catch (...) {
        if (alive) {
            logging::AppLogger::root().warning(tag + QStringLiteral(" conversation:join: ") +
                                               state::errorText(std::current_exception()));
        }
    }
}

}  // namespace

const state::Provider<MessageOps> messageOpsProvider = ops::areaProvider<MessageOps>("messageOpsProvider");

QCoro::Task<MessagePayload> MessageOps::sendMessage(QString conversationId, QString content,
                                                    SendMessageOptions options) const {
    const Json payload = Payload()
                             .put("conversationId", conversationId)
                             .put("content", content)
                             .putIfGiven("attachments", options.attachments)
                             .putIfGiven("replyTo", options.replyTo)
                             .putIfGiven("stickerId", options.stickerId)
                             .putIfGiven("color", options.color)
                             .putIfGiven("aiSource", options.aiSource)
                             .put("clientId", options.clientId);
    return ackCall<MessagePayload>(QStringLiteral("message:send"), payload,
                                   &ops::readAckRecord<MessagePayload>,
                                   {.timeout = 10s,
                                    .failFast = true,
                                    .failOnDisconnect = true,
                                    .onEmitted = std::move(options.onEmitted),
                                    .onLateAck = std::move(options.onLateAck)});
}

QCoro::Task<MessagePayload> MessageOps::editMessage(QString messageId, QString content,
                                                    std::optional<json::List<AttachmentPayload>> attachments,
                                                    std::optional<QString> color,
                                                    std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:edit"),
                   Payload()
                       .put("messageId", messageId)
                       .put("content", content)
                       .putOrNull("conversationId", conversationId)
                       .putIfGiven("attachments", attachments)
                       .putOrNull("color", color),
                   &ops::readRecord<MessagePayload>);
}

QCoro::Task<DeletedMessage> MessageOps::deleteMessage(QString messageId,
                                                      std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:delete"),
                   Payload().put("messageId", messageId).putOrNull("conversationId", conversationId),
                   &ops::readRecord<DeletedMessage>);
}

QCoro::Task<MessageForwardResultPayload> MessageOps::forwardMessages(
    QString fromConversationId, QStringList messageIds, QStringList toConversationIds, bool hideSender,
    std::optional<QString> comment, QString clientId) const {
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

QCoro::Task<bool> MessageOps::setMessagePinned(QString conversationId, QString messageId, bool pinned) const {
    return request(
        QStringLiteral("message:pin"),
        Payload().put("conversationId", conversationId).put("messageId", messageId).put("pinned", pinned),
        &ops::requiredFlagAt<"pinned">);
}

QCoro::Task<> MessageOps::markListened(QString conversationId, QString messageId) const {
    return requestNone(QStringLiteral("message:listened"),
                       Payload().put("conversationId", conversationId).put("messageId", messageId));
}

QCoro::Task<MessagePayload> MessageOps::suppressMessageEmbeds(QString messageId,
                                                              std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:embeds:suppress"),
                   Payload().put("messageId", messageId).putOrNull("conversationId", conversationId),
                   &ops::readRecord<MessagePayload>);
}

QCoro::Task<std::vector<MessagePayload>> MessageOps::listPinnedMessages(QString conversationId) const {
    return request(QStringLiteral("messages:pinned"),
                   Payload().put("conversationId", conversationId).putNull("limit"),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<std::vector<MessagePayload>> MessageOps::getHistory(QString conversationId, std::int64_t limit,
                                                                std::optional<QString> before) const {
    return request(
        QStringLiteral("messages:history"),
        Payload().put("conversationId", conversationId).putOrNull("before", before).put("limit", limit),
        &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<HistoryWithSeq> MessageOps::getHistoryWithSeq(QString conversationId) const {
    const Json payload = Payload().put("conversationId", conversationId).putNull("before").put("limit", 50);
    return ackCall<HistoryWithSeq>(QStringLiteral("messages:history"), payload, &readHistoryWithSeq,
                                   {.timeout = 45s});
}

QCoro::Task<std::vector<MessagePayload>> MessageOps::syncMessages(QString conversationId, QString after,
                                                                  std::int64_t limit) const {
    return request(QStringLiteral("messages:sync"),
                   Payload().put("conversationId", conversationId).put("after", after).put("limit", limit),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<MessagesChangesPayload> MessageOps::getChanges(QString conversationId,
                                                           std::int64_t sinceSeq) const {
    return request(QStringLiteral("messages:changes"),
                   Payload().put("conversationId", conversationId).put("sinceSeq", sinceSeq).putNull("limit"),
                   &ops::readRecord<MessagesChangesPayload>, 45s);
}

QCoro::Task<std::vector<MessagePayload>> MessageOps::searchMessages(QString conversationId, QString query,
                                                                    std::optional<QString> before,
                                                                    std::optional<std::int64_t> limit) const {
    return request(QStringLiteral("messages:search"),
                   Payload()
                       .put("conversationId", conversationId)
                       .put("query", query)
                       .putOrNull("before", before)
                       .putOrNull("limit", limit),
                   &ops::readList<MessagePayload>, 45s);
}

QCoro::Task<contracts::ConversationMediaPagePayload> MessageOps::conversationMedia(
    QString conversationId, std::optional<QString> before, std::optional<std::int64_t> limit) const {
    return request(QStringLiteral("conversation:media"),
                   Payload()
                       .put("conversationId", conversationId)
                       .putIfGiven("before", before)
                       .putIfGiven("limit", limit),
                   &ops::readRecord<contracts::ConversationMediaPagePayload>, 45s);
}

QCoro::Task<contracts::ConversationLocationPayload> MessageOps::locateConversation(
    QString conversationId) const {
    return request(QStringLiteral("conversation:locate"), Payload().put("conversationId", conversationId),
                   &ops::readRecord<contracts::ConversationLocationPayload>);
}

QCoro::Task<> MessageOps::enterConversation(QString conversationId) const {
    if (!port().hasFeature(QStringLiteral("joinAck"))) {
        joinConversation(conversationId);
        return ops::ready();
    }
    auto join =
        requestNone(QStringLiteral("conversation:join"), Payload().put("conversationId", conversationId), 5s);
    return enterAcknowledged(std::move(join), port().logTag(), aliveToken());
}

void MessageOps::joinConversation(const QString& conversationId) const {
    emit(QStringLiteral("conversation:join"), Payload().put("conversationId", conversationId));
}

}  // namespace talemo::net

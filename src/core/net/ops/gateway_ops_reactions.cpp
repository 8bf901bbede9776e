// Typed operations around messages: reactions, read state, mutes, typing and fresh attachment links.
#include "core/contracts/message.gen.h"
#include "core/contracts/notification.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using contracts::MutePayload;
using contracts::MuteSourceType;
using contracts::ReactionSummaryPayload;
using contracts::ReactionUserPayload;
using contracts::ReadStatePayload;
using contracts::TypingKind;
using ops::Payload;

namespace {

UnreadReactions readUnread(const Json& data) {
    return {ops::countOf(data, "count"), ops::textsOf(data, "messageIds")};
}

Json reactionPayload(const QString& messageId, const QString& emoji, const std::optional<QString>& conversationId) {
    return Payload().put("messageId", messageId).put("emoji", emoji).putOrNull("conversationId", conversationId);
}

}  // namespace

QCoro::Task<ReactionSummaryPayload> GatewayClient::reactToMessage(QString messageId, QString emoji,
                                                                  std::optional<QString> conversationId) {
    return request(QStringLiteral("message:react"), reactionPayload(messageId, emoji, conversationId),
                   &ops::readRecordAt<ReactionSummaryPayload, "reaction">);
}

QCoro::Task<ReactionSummaryPayload> GatewayClient::unreactToMessage(QString messageId, QString emoji,
                                                                    std::optional<QString> conversationId) {
    return request(QStringLiteral("message:unreact"), reactionPayload(messageId, emoji, conversationId),
                   &ops::readRecordAt<ReactionSummaryPayload, "reaction">);
}

QCoro::Task<std::vector<ReactionUserPayload>> GatewayClient::listReactionUsers(QString messageId, QString emoji,
                                                                               std::optional<QString> conversationId) {
    return request(QStringLiteral("message:reaction-users"),
                   Payload().put("messageId", messageId).put("emoji", emoji).putIfGiven("conversationId", conversationId),
                   &ops::readList<ReactionUserPayload>);
}

QCoro::Task<QStringList> GatewayClient::myReactions(QString conversationId, QString messageId) {
    return request(QStringLiteral("reactions:mine"),
                   Payload().put("conversationId", conversationId).put("messageId", messageId),
                   &ops::textsAt<"emojis">);
}

QCoro::Task<QStringList> GatewayClient::removeUserReactions(QString conversationId, QString messageId, QString userId) {
    return request(
        QStringLiteral("reactions:remove-user"),
        Payload().put("conversationId", conversationId).put("messageId", messageId).put("userId", userId),
        &ops::textsAt<"removed">);
}

QCoro::Task<UnreadReactions> GatewayClient::unreadReactions(QString conversationId) {
    return request(QStringLiteral("reactions:unread"), Payload().put("conversationId", conversationId), &readUnread);
}

QCoro::Task<std::int64_t> GatewayClient::readReactions(QString conversationId, bool all, QStringList messageIds) {
    return request(QStringLiteral("reactions:read"),
                   Payload()
                       .put("conversationId", conversationId)
                       .putIfNotEmpty("messageIds", messageIds)
                       .putFlagIfTrue("all", all),
                   &ops::countAt<"count">);
}

QCoro::Task<ReadStatePayload> GatewayClient::ackRead(QString conversationId, QString lastReadId) {
    return request(QStringLiteral("read:ack"),
                   Payload().put("conversationId", conversationId).put("lastReadId", lastReadId),
                   &ops::readRecord<ReadStatePayload>);
}

QCoro::Task<ReadStatePayload> GatewayClient::getReadState(QString conversationId) {
    return request(QStringLiteral("read:get"), Payload().put("conversationId", conversationId),
                   &ops::readRecord<ReadStatePayload>);
}

QCoro::Task<std::vector<ReadStatePayload>> GatewayClient::listReadStates() {
    return request(QStringLiteral("read:list"), Payload(), &ops::readList<ReadStatePayload>);
}

QCoro::Task<MutePayload> GatewayClient::setMute(MuteSourceType sourceType, QString sourceId,
                                                std::optional<QString> mutedUntil) {
    return request(QStringLiteral("mute:set"),
                   Payload().put("sourceType", sourceType).put("sourceId", sourceId).putOrNull("mutedUntil", mutedUntil),
                   &ops::readRecord<MutePayload>);
}

QCoro::Task<> GatewayClient::clearMute(MuteSourceType sourceType, QString sourceId) {
    return requestNone(QStringLiteral("mute:clear"), Payload().put("sourceType", sourceType).put("sourceId", sourceId));
}

QCoro::Task<std::vector<MutePayload>> GatewayClient::listMutes() {
    return request(QStringLiteral("mutes:list"), Payload(), &ops::readList<MutePayload>);
}

void GatewayClient::startTyping(const QString& conversationId, std::optional<TypingKind> kind) {
    Payload payload;
    payload.put("conversationId", conversationId);
    if (kind == TypingKind::voice) payload.put("kind", "voice");
    if (kind == TypingKind::video) payload.put("kind", "video");
    emit(QStringLiteral("typing:start"), payload);
}

void GatewayClient::stopTyping(const QString& conversationId) {
    emit(QStringLiteral("typing:stop"), Payload().put("conversationId", conversationId));
}

QCoro::Task<std::vector<std::optional<QString>>> GatewayClient::refreshAttachmentUrls(QStringList urls) {
    const auto sent = static_cast<std::size_t>(urls.size());
    const Json payload = Payload().put("urls", urls);
    const Json data = co_await ack(QStringLiteral("attachments:refresh"), payload);
    const Json& fresh = ops::field(data, "urls");
    std::vector<std::optional<QString>> out(sent);
    // Positions match the request; an answer of another shape refreshes nothing.
    if (fresh.is_array() && fresh.size() == sent) {
        for (std::size_t i = 0; i < sent; ++i) {
            if (fresh[i].is_string()) out[i] = QString::fromStdString(fresh[i].get<std::string>());
        }
    }
    co_return out;
}

}  // namespace talemo::net

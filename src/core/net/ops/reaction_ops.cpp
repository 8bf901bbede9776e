// Typed operations around messages: reactions, read state, mutes, typing and fresh attachment links.
#include "core/net/ops/reaction_ops.h"

#include "core/net/ops/reaction_results.gen.h"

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

Json reactionPayload(const QString& messageId, const QString& emoji,
                     const std::optional<QString>& conversationId) {
    return Payload()
        .put("messageId", messageId)
        .put("emoji", emoji)
        .putOrNull("conversationId", conversationId);
}

}  // namespace

const state::Provider<ReactionOps> reactionOpsProvider =
    ops::areaProvider<ReactionOps>("reactionOpsProvider");

QCoro::Task<ReactionSummaryPayload> ReactionOps::reactToMessage(QString messageId, QString emoji,
                                                                std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:react"), reactionPayload(messageId, emoji, conversationId),
                   &ops::readRecordAt<ReactionSummaryPayload, "reaction">);
}

QCoro::Task<ReactionSummaryPayload> ReactionOps::unreactToMessage(
    QString messageId, QString emoji, std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:unreact"), reactionPayload(messageId, emoji, conversationId),
                   &ops::readRecordAt<ReactionSummaryPayload, "reaction">);
}

QCoro::Task<std::vector<ReactionUserPayload>> ReactionOps::listReactionUsers(
    QString messageId, QString emoji, std::optional<QString> conversationId) const {
    return request(QStringLiteral("message:reaction-users"),
                   Payload()
                       .put("messageId", messageId)
                       .put("emoji", emoji)
                       .putIfGiven("conversationId", conversationId),
                   &ops::readList<ReactionUserPayload>);
}

QCoro::Task<QStringList> ReactionOps::myReactions(QString conversationId, QString messageId) const {
    return request(QStringLiteral("reactions:mine"),
                   Payload().put("conversationId", conversationId).put("messageId", messageId),
                   &ops::textsAt<"emojis">);
}

QCoro::Task<QStringList> ReactionOps::removeUserReactions(QString conversationId, QString messageId,
                                                          QString userId) const {
    return request(
        QStringLiteral("reactions:remove-user"),
        Payload().put("conversationId", conversationId).put("messageId", messageId).put("userId", userId),
        &ops::textsAt<"removed">);
}

QCoro::Task<UnreadReactions> ReactionOps::unreadReactions(QString conversationId) const {
    return request(QStringLiteral("reactions:unread"), Payload().put("conversationId", conversationId),
                   &ops::readRecord<UnreadReactions>);
}

QCoro::Task<std::int64_t> ReactionOps::readReactions(QString conversationId, bool all,
                                                     QStringList messageIds) const {
    return request(QStringLiteral("reactions:read"),
                   Payload()
                       .put("conversationId", conversationId)
                       .putIfNotEmpty("messageIds", messageIds)
                       .putFlagIfTrue("all", all),
                   &ops::countAt<"count">);
}

QCoro::Task<ReadStatePayload> ReactionOps::ackRead(QString conversationId, QString lastReadId) const {
    return request(QStringLiteral("read:ack"),
                   Payload().put("conversationId", conversationId).put("lastReadId", lastReadId),
                   &ops::readRecord<ReadStatePayload>);
}

QCoro::Task<ReadStatePayload> ReactionOps::getReadState(QString conversationId) const {
    return request(QStringLiteral("read:get"), Payload().put("conversationId", conversationId),
                   &ops::readRecord<ReadStatePayload>);
}

QCoro::Task<std::vector<ReadStatePayload>> ReactionOps::listReadStates() const {
    return request(QStringLiteral("read:list"), Payload(), &ops::readList<ReadStatePayload>);
}

QCoro::Task<MutePayload> ReactionOps::setMute(MuteSourceType sourceType, QString sourceId,
                                              std::optional<QString> mutedUntil) const {
    return request(
        QStringLiteral("mute:set"),
        Payload().put("sourceType", sourceType).put("sourceId", sourceId).putOrNull("mutedUntil", mutedUntil),
        &ops::readRecord<MutePayload>);
}

QCoro::Task<> ReactionOps::clearMute(MuteSourceType sourceType, QString sourceId) const {
    return requestNone(QStringLiteral("mute:clear"),
                       Payload().put("sourceType", sourceType).put("sourceId", sourceId));
}

QCoro::Task<std::vector<MutePayload>> ReactionOps::listMutes() const {
    return request(QStringLiteral("mutes:list"), Payload(), &ops::readList<MutePayload>);
}

void ReactionOps::startTyping(const QString& conversationId, std::optional<TypingKind> kind) const {
    Payload payload;
    payload.put("conversationId", conversationId);
    if (kind == TypingKind::voice) payload.put("kind", "voice");
    if (kind == TypingKind::video) payload.put("kind", "video");
    emit(QStringLiteral("typing:start"), payload);
}

void ReactionOps::stopTyping(const QString& conversationId) const {
    emit(QStringLiteral("typing:stop"), Payload().put("conversationId", conversationId));
}

}  // namespace talemo::net

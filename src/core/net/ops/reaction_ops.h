#pragma once

// Operations around messages: reactions, read state, mutes, typing and fresh attachment links.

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
struct ReactionSummaryPayload;
struct ReactionUserPayload;
struct ReadStatePayload;
struct MutePayload;
enum class MuteSourceType;
enum class TypingKind;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in reaction_results.records: include "core/net/ops/reaction_results.gen.h" to use
// them.
struct UnreadReactions;

class ReactionOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<contracts::ReactionSummaryPayload> reactToMessage(
        QString messageId, QString emoji, std::optional<QString> conversationId) const;
    QCoro::Task<contracts::ReactionSummaryPayload> unreactToMessage(
        QString messageId, QString emoji, std::optional<QString> conversationId) const;
    QCoro::Task<std::vector<contracts::ReactionUserPayload>> listReactionUsers(
        QString messageId, QString emoji, std::optional<QString> conversationId) const;
    QCoro::Task<QStringList> myReactions(QString conversationId, QString messageId) const;
    // The emojis removed.
    QCoro::Task<QStringList> removeUserReactions(QString conversationId, QString messageId,
                                                 QString userId) const;
    QCoro::Task<UnreadReactions> unreadReactions(QString conversationId) const;
    QCoro::Task<std::int64_t> readReactions(QString conversationId, bool all, QStringList messageIds) const;
    QCoro::Task<contracts::ReadStatePayload> ackRead(QString conversationId, QString lastReadId) const;
    QCoro::Task<contracts::ReadStatePayload> getReadState(QString conversationId) const;
    QCoro::Task<std::vector<contracts::ReadStatePayload>> listReadStates() const;
    // `mutedUntil`: ISO-8601 UTC end of the mute; none for a mute without end.
    QCoro::Task<contracts::MutePayload> setMute(contracts::MuteSourceType sourceType, QString sourceId,
                                                std::optional<QString> mutedUntil) const;
    QCoro::Task<> clearMute(contracts::MuteSourceType sourceType, QString sourceId) const;
    QCoro::Task<std::vector<contracts::MutePayload>> listMutes() const;
    // Plain emits; none means text.
    void startTyping(const QString& conversationId,
                     std::optional<contracts::TypingKind> kind = std::nullopt) const;
    void stopTyping(const QString& conversationId) const;
};

// The area on the container's gateway port.
extern const state::Provider<ReactionOps> reactionOpsProvider;

}  // namespace talemo::net

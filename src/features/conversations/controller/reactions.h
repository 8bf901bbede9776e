#pragma once

// Reaction state beside the message buckets: which reactions a conversation allows (the gate), the user's
// quick reaction, and the unread reactions on the user's own messages with their seen marks.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_port.h"
#include "core/state/alive_token.h"
#include "core/state/clock.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {

// The red heart: U+2764 U+FE0F.
QString redHeart();
// "<:" digits(1-19) ":" webp|png|tgs|webm ">" and nothing else.
bool isCustomReaction(const QString& text);
// A standard emoji (emoji only) or a custom reaction token.
bool isReactionValue(const QString& text);
// The default quick reactions, in order.
const QStringList& defaultQuickReactions();

enum class ReactionAccess { ok, forbidden };

// One use of an emoji by the user: how often and when last.
struct EmojiUse {
    QString emoji;
    int count = 0;
    std::int64_t lastUsedMs = 0;
};

struct ReactionGate {
    std::optional<QString> serverId = std::nullopt;
    contracts::ChannelReactionMode mode = contracts::ChannelReactionMode::all;
    QStringList selected = {};
    bool customReactions = false;
    QSet<QString> customEmoji = {};

    bool operator==(const ReactionGate& other) const;
    std::size_t hash() const;

    ReactionAccess access(const QString& reaction) const;
    bool canPut(const QString& reaction) const { return access(reaction) == ReactionAccess::ok; }
    // The quick strip: the user's used reactions (most used first, ties by most recent), then the fill list.
    QStringList offered(const std::vector<EmojiUse>& uses,
                        const std::function<bool(const QString&)>& filter) const;
    std::optional<QString> quick(const QString& preferred,
                                 const std::function<bool(const QString&)>& filter) const;
    bool hasMore() const;
};

// The gate of a conversation, from the gateway's features and the open server's channel.
extern const state::ProviderFamily<ReactionGate, QString> reactionGateProvider;

// The custom emoji tokens ("<:id:format>") of every item of a server's own emoji packs, as far as the
// client knows them, watched through the given build. The emoji feature installs the real source (the
// program's root overrides); without it no custom emoji counts as a server's own.
using ServerEmojiSource = std::function<QSet<QString>(state::Ref& ref, const QString& serverId)>;
extern const state::Provider<ServerEmojiSource> serverEmojiSourceProvider;

class DefaultReaction : public state::Notifier<QString> {
public:
    QString build() override;
    // Shown at once, sent as "user:update"; put back and rethrown when refused.
    QCoro::Task<> set(QString emoji);

private:
    net::GatewaySubscription event_;
};
extern const state::NotifierProvider<DefaultReaction> defaultReactionProvider;

class UnreadReactions : public state::Notifier<std::map<QString, int>> {
public:
    std::map<QString, int> build() override;
    QCoro::Task<QStringList> walk(QString conversationId);
    QCoro::Task<> read(QString conversationId, bool all = false, QStringList messageIds = {});
    void put(const QString& conversationId, int count);

private:
    bool served() const;
    net::GatewaySubscription event_;
};
extern const state::NotifierProvider<UnreadReactions> unreadReactionsProvider;

class UnreadReactionMessages : public state::Notifier<QStringList> {
public:
    explicit UnreadReactionMessages(QString conversationId) : conversationId_(std::move(conversationId)) {}
    QStringList build() override;
    void seen(const QString& messageId);

private:
    QCoro::Task<> load();
    void send();

    QString conversationId_;
    UnreadReactions* unread_ = nullptr;
    state::AliveToken unreadAlive_;
    QSet<QString> pendingSeen_;
    std::unique_ptr<state::ClockTimer> sendTimer_;
};
extern const state::NotifierProviderFamily<UnreadReactionMessages, QString> unreadReactionMessagesProvider;

}  // namespace talemo::conversations

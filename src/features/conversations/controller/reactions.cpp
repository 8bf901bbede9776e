#include "features/conversations/controller/reactions.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/reaction_ops.h"
#include "core/net/ops/reaction_results.gen.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::conversations {

namespace {

bool isEmojiCodePoint(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x3030 && c <= 0x303D) ||
           c == 0x00A9 || c == 0x00AE || c == 0x2122 || c == 0x2139 ||
           (c >= 0x2000 && c <= 0x206F && c == 0x203C) || c == 0x2049 || c == 0x3297 || c == 0x3299;
}

// Joiners, selectors, skin tones, keycap and tag parts of an emoji sequence.
bool isEmojiPart(char32_t c) {
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

}  // namespace

QString redHeart() {
    return QString::fromUtf8("\u2764\uFE0F");
}

bool isCustomReaction(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^<:(\\d{1,19}):(webp|png|tgs|webm)>$"));
    return whole.match(text).hasMatch();
}

bool isReactionValue(const QString& text) {
    if (isCustomReaction(text)) return true;
    if (text.isEmpty()) return false;
    bool any = false;
    for (char32_t c : text.toUcs4()) {
        if (isEmojiCodePoint(c)) {
            any = true;
            continue;
        }
        if (isEmojiPart(c) || (c >= u'0' && c <= u'9') || c == u'#' || c == u'*') continue;
        return false;
    }
    return any;
}

const QStringList& defaultQuickReactions() {
    static const QStringList list{
        QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\U0001F44E"), redHeart(),
        QString::fromUtf8("\U0001F525"), QString::fromUtf8("\U0001F389"), QString::fromUtf8("\U0001F929")};
    return list;
}

bool ReactionGate::operator==(const ReactionGate& other) const {
    return serverId == other.serverId && mode == other.mode && customReactions == other.customReactions &&
           selected == other.selected && customEmoji == other.customEmoji;
}

std::size_t ReactionGate::hash() const {
    std::size_t h = qHash(serverId.value_or(QString()));
    h = h * 31 + static_cast<std::size_t>(mode);
    h = h * 31 + (customReactions ? 1 : 0);
    for (const auto& s : selected) h = h * 31 + qHash(s);
    return h * 31 + static_cast<std::size_t>(customEmoji.size());
}

ReactionAccess ReactionGate::access(const QString& reaction) const {
    const bool custom = isCustomReaction(reaction);
    if (custom && !customReactions) return ReactionAccess::forbidden;
    switch (mode) {
        case contracts::ChannelReactionMode::off:
            return ReactionAccess::forbidden;
        case contracts::ChannelReactionMode::selected:
            return selected.contains(reaction) ? ReactionAccess::ok : ReactionAccess::forbidden;
        case contracts::ChannelReactionMode::standardAndServer:
            return !custom || customEmoji.contains(reaction) ? ReactionAccess::ok : ReactionAccess::forbidden;
        case contracts::ChannelReactionMode::all:
            return ReactionAccess::ok;
    }
    return ReactionAccess::ok;
}

QStringList ReactionGate::offered(const std::vector<EmojiUse>& uses,
                                  const std::function<bool(const QString&)>& filter) const {
    QStringList out;
    if (mode == contracts::ChannelReactionMode::off) return out;
    auto take = [&](const QString& r) {
        if (out.size() >= 6 || out.contains(r) || !canPut(r) || (filter && !filter(r))) return;
        out.push_back(r);
    };
    std::vector<EmojiUse> ranked = uses;
    std::stable_sort(ranked.begin(), ranked.end(), [](const EmojiUse& a, const EmojiUse& b) {
        return a.count != b.count ? a.count > b.count : a.lastUsedMs > b.lastUsedMs;
    });
    for (const auto& use : ranked) take(use.emoji);
    for (const auto& r :
         mode == contracts::ChannelReactionMode::selected ? selected : defaultQuickReactions())
        take(r);
    return out;
}

std::optional<QString> ReactionGate::quick(const QString& preferred,
                                           const std::function<bool(const QString&)>& filter) const {
    if (mode == contracts::ChannelReactionMode::off) return std::nullopt;
    if (canPut(preferred) && (!filter || filter(preferred))) return preferred;
    if (canPut(redHeart())) return redHeart();
    if (mode == contracts::ChannelReactionMode::selected) {
        for (const auto& r : selected)
            if (!filter || filter(r)) return r;
    }
    return std::nullopt;
}

bool ReactionGate::hasMore() const {
    if (mode == contracts::ChannelReactionMode::off) return false;
    if (mode == contracts::ChannelReactionMode::selected) return selected.size() > 6;
    return true;
}

const state::ProviderFamily<ReactionGate, QString> reactionGateProvider(
    "reactionGateProvider",
    [](state::Ref& ref, const QString& conversationId) {
        const net::GatewayConnectionState connection = ref.watch(net::gatewayConnectionProvider);
        const QSet<QString> features = connection.ready ? connection.features : QSet<QString>{};
        ReactionGate gate;
        gate.customReactions = features.contains(QStringLiteral("customReactions"));
        const servers::ServerChannelsState& channels = ref.watch(servers::serverChannelsProvider);
        const contracts::ChannelPayload* channel = nullptr;
        for (const auto& c : channels.channels) {
            if (c.conversationId == conversationId) {
                channel = &c;
                break;
            }
        }
        if (channel) gate.serverId = channels.serverId;
        if (gate.customReactions && channel && channel->reactions) {
            gate.mode = channel->reactions->mode;
            for (const auto& s : channel->reactions->selected) gate.selected.push_back(s);
        }
        if (gate.serverId && features.contains(QStringLiteral("customEmoji"))) {
            if (const ServerEmojiSource source = ref.read(serverEmojiSourceProvider))
                gate.customEmoji = source(ref, *gate.serverId);
        }
        return gate;
    },
    state::Disposal::autoDispose);

const state::Provider<ServerEmojiSource> serverEmojiSourceProvider("serverEmojiSourceProvider",
                                                                   [](state::Ref&) {
                                                                       return ServerEmojiSource();
                                                                   });

// ---- DefaultReaction

const state::NotifierProvider<DefaultReaction> defaultReactionProvider("defaultReactionProvider");

QString DefaultReaction::build() {
    if (auto port = ref().read(net::gatewayPortProvider)) {
        auto alive = aliveToken();
        event_ = net::GatewaySubscription(
            port->on(QStringLiteral("user:default-reaction"), [this, alive](const Json& payload) {
                if (!alive || !payload.is_object()) return;
                const auto emoji = payload.find("emoji");
                if (emoji == payload.end() || !emoji->is_string() || emoji->get<std::string>().empty())
                    return;
                setState(QString::fromStdString(emoji->get<std::string>()));
            }));
    }
    ref().onDispose([this] { event_.end(); });
    bootstrap::listenBootstrap(
        ref(), [] {}, [] {},
        [this](const contracts::ReadySnapshot& snapshot) {
            setState(snapshot.defaultReaction.value_or(redHeart()));
        });
    return redHeart();
}

QCoro::Task<> DefaultReaction::set(QString emoji) {
    const QString before = state();
    setState(emoji);
    const auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto request = state::owned(aliveToken(), ops.setDefaultReaction(emoji));
        co_await request;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        logging::AppLogger::root().warning(QStringLiteral("defaultReaction set.error: ") +
                                           state::errorText(error));
        setState(before);
        std::rethrow_exception(error);
    }
}

// ---- UnreadReactions

const state::NotifierProvider<UnreadReactions> unreadReactionsProvider("unreadReactionsProvider");

std::map<QString, int> UnreadReactions::build() {
    if (auto port = ref().read(net::gatewayPortProvider)) {
        auto alive = aliveToken();
        event_ = net::GatewaySubscription(
            port->on(QStringLiteral("reactions:unread-changed"), [this, alive](const Json& payload) {
                if (!alive || !payload.is_object()) return;
                const auto id = payload.find("conversationId");
                const auto count = payload.find("count");
                if (id == payload.end() || !id->is_string() || count == payload.end() || !count->is_number())
                    return;
                put(QString::fromStdString(id->get<std::string>()), static_cast<int>(count->get<double>()));
            }));
    }
    ref().onDispose([this] { event_.end(); });
    bootstrap::listenBootstrap(
        ref(), [] {}, [] {},
        [this](const contracts::ReadySnapshot& snapshot) {
            if (!snapshot.unreadReactions) return;
            std::map<QString, int> next;
            for (const auto& entry : *snapshot.unreadReactions) {
                if (entry.count >= 1)
                    next[entry.conversationId] = static_cast<int>(entry.count);
                else
                    next.erase(entry.conversationId);
            }
            setState(std::move(next));
        });
    return {};
}

bool UnreadReactions::served() const {
    auto port = ref().read(net::gatewayPortProvider);
    return port && port->hasFeature(QStringLiteral("customReactions"));
}

void UnreadReactions::put(const QString& conversationId, int count) {
    const auto found = state().find(conversationId);
    const int now = found == state().end() ? 0 : found->second;
    if (now == count) return;
    std::map<QString, int> next = state();
    if (count < 1)
        next.erase(conversationId);
    else
        next[conversationId] = count;
    setState(std::move(next));
}

QCoro::Task<QStringList> UnreadReactions::walk(QString conversationId) {
    QStringList ids;
    if (!served()) co_return ids;
    const auto ops = ref().read(net::reactionOpsProvider);
    try {
        auto request = state::owned(aliveToken(), ops.unreadReactions(conversationId));
        const net::UnreadReactions answer = co_await request;
        put(conversationId, static_cast<int>(answer.count));
        for (const auto& id : answer.messageIds) ids.push_back(id);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("unreadReactions walk.error: ") +
                                           state::errorText(std::current_exception()));
        ids.clear();
    }
    co_return ids;
}

QCoro::Task<> UnreadReactions::read(QString conversationId, bool all, QStringList messageIds) {
    if (!mounted() || !served()) co_return;
    if (all) put(conversationId, 0);
    const auto ops = ref().read(net::reactionOpsProvider);
    try {
        auto request = state::owned(aliveToken(), ops.readReactions(conversationId, all, messageIds));
        const std::int64_t count = co_await request;
        put(conversationId, static_cast<int>(count));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("unreadReactions read.error: ") +
                                           state::errorText(std::current_exception()));
    }
}

// ---- UnreadReactionMessages

const state::NotifierProviderFamily<UnreadReactionMessages, QString> unreadReactionMessagesProvider(
    "unreadReactionMessagesProvider", state::Disposal::autoDispose);

QStringList UnreadReactionMessages::build() {
    const int count =
        ref().select(unreadReactionsProvider, [id = conversationId_](const std::map<QString, int>& all) {
            const auto found = all.find(id);
            return found == all.end() ? 0 : found->second;
        });
    unread_ = &ref().read(unreadReactionsProvider.notifier());
    unreadAlive_ = unread_->aliveToken();
    ref().onDispose([this] {
        if (sendTimer_) sendTimer_->stop();
        sendTimer_.reset();
        send();
    });
    if (count != 0) state::spawnFor(aliveToken())(load(), QStringLiteral("unread reactions"));
    return {};
}

QCoro::Task<> UnreadReactionMessages::load() {
    auto& unread = ref().read(unreadReactionsProvider.notifier());
    auto walking = state::owned(aliveToken(), unread.walk(conversationId_));
    const QStringList ids = co_await walking;
    QStringList kept;
    for (const auto& id : ids)
        if (!pendingSeen_.contains(id)) kept.push_back(id);
    setState(kept);
}

void UnreadReactionMessages::seen(const QString& messageId) {
    if (!state().contains(messageId) || pendingSeen_.contains(messageId)) return;
    pendingSeen_.insert(messageId);
    QStringList next = state();
    next.removeAll(messageId);
    setState(next);
    if (sendTimer_) return;
    auto alive = aliveToken();
    sendTimer_ = ref().read(state::clockProvider)->createTimer([this, alive] {
        if (!alive) return;
        // The timer is destroyed by send's caller later; only forget it here after it fired.
        auto fired = std::move(sendTimer_);
        state::scheduleMicrotask([fired = std::shared_ptr<state::ClockTimer>(std::move(fired))] {});
        send();
    });
    sendTimer_->start(std::chrono::milliseconds(250));
}

void UnreadReactionMessages::send() {
    if (pendingSeen_.isEmpty()) return;
    QStringList ids(pendingSeen_.begin(), pendingSeen_.end());
    pendingSeen_.clear();
    std::sort(ids.begin(), ids.end());
    UnreadReactions* unread = unread_;
    auto alive = unreadAlive_;
    const QString conversationId = conversationId_;
    state::scheduleMicrotask([unread, alive, conversationId, ids] {
        if (alive) {
            const state::Owner owner(alive);
            state::spawnFor(owner)(unread->read(conversationId, false, ids),
                                   QStringLiteral("unread reactions read"));
        }
    });
}

}  // namespace talemo::conversations

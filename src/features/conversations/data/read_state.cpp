#include "features/conversations/data/read_state.h"

#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/reaction_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::conversations {

using contracts::ReadStatePayload;

const state::NotifierProvider<ReadStateController> readStateControllerProvider("readStateControllerProvider");

namespace {

constexpr int maxCountedUnread = 99;
constexpr std::chrono::milliseconds focusResyncGap{30000};
constexpr std::chrono::milliseconds inboxSettleDelay{2000};

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The digits of a decimal id without leading zeros; none when it is not a decimal number.
std::optional<QString> digitsOf(const QString& id) {
    if (id.isEmpty()) return std::nullopt;
    for (const QChar c : id) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    qsizetype start = 0;
    while (start + 1 < id.size() && id[start] == u'0') ++start;
    return id.mid(start);
}

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.contains(key) || !payload[key].is_string()) return std::nullopt;
    return QString::fromStdString(payload[key].get<std::string>());
}

// The local cursor is ahead of `other`: the local cursor parses, and the other's is smaller, or the other
// has no cursor but unread messages (`minUnread` or more).
bool localAhead(const ReadStatePayload& local, const ReadStatePayload& other, int minUnread) {
    if (!local.lastReadId || !digitsOf(*local.lastReadId)) return false;
    if (other.lastReadId) {
        const auto order = decimalIdOrder(*other.lastReadId, *local.lastReadId);
        return order && *order < 0;
    }
    return other.unreadCount >= minUnread;
}

}  // namespace

std::optional<int> decimalIdOrder(const QString& a, const QString& b) {
    const auto x = digitsOf(a);
    const auto y = digitsOf(b);
    if (!x || !y) return std::nullopt;
    if (x->size() != y->size()) return x->size() < y->size() ? -1 : 1;
    const int c = x->compare(*y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

const ReadStatePayload* ReadStateState::entry(const QString& conversationId) const {
    const auto it = byConversation.find(conversationId);
    return it == byConversation.end() ? nullptr : &it->second;
}

int ReadStateState::unreadCount(const QString& conversationId) const {
    const auto* e = entry(conversationId);
    return e ? static_cast<int>(e->unreadCount) : 0;
}

int ReadStateState::mentionCount(const QString& conversationId) const {
    const auto* e = entry(conversationId);
    return e ? static_cast<int>(e->mentionCount) : 0;
}

ReadStateDivider ReadStateState::divider(const QString& conversationId) const {
    const auto it = dividerAnchors.find(conversationId);
    if (it == dividerAnchors.end()) return {};
    return {.afterMessageId = it->second, .show = true};
}

ReadStateController::ReadStateController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("readState"))) {}

ReadStateController::~ReadStateController() = default;

void ReadStateController::subscribe(const char* event, void (ReadStateController::*handler)(const Json&)) {
    gateway_->on(event, [this, handler](const Json& payload) {
        if (payload.is_object()) (this->*handler)(payload);
    });
}

ReadStateState ReadStateController::build() {
    gateway_->attach(ref());
    subscribe("read:updated", &ReadStateController::onReadUpdated);
    subscribe("conversation:activity", &ReadStateController::onActivity);
    subscribe("channel:deleted", &ReadStateController::onScopeDied);
    subscribe("server:deleted", &ReadStateController::onScopeDied);
    subscribe("server:member-left", &ReadStateController::onSelfMembershipLost);
    subscribe("server:member-banned", &ReadStateController::onSelfMembershipLost);
    subscribe("channel:updated", &ReadStateController::onChannelClosed);
    subscribe("member:roles-updated", &ReadStateController::onOwnRolesChanged);
    ref().listen(platform::windowFocusProvider, [this](const bool* previous, const bool& focused) {
        if (previous && !*previous && focused) resyncOnFocus();
    });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.connected && !(previous && previous->connected)) ++socketEpoch_;
    });
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return loadStates(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            applySnapshot(
                std::vector<ReadStatePayload>(snapshot.readStates.begin(), snapshot.readStates.end()));
        });
    ref().onDispose([this] {
        if (settleTimer_) settleTimer_->stop();
        settleTimer_.reset();
    });
    return {};
}

bool ReadStateController::connected() const {
    return ref().read(net::gatewayConnectionProvider).connected;
}

void ReadStateController::runBootstrap() {
    bootstrap::runLoad(*gateway_, aliveToken(), [this] { return loadStates(); });
}

QCoro::Task<bool> ReadStateController::loadStates() {
    try {
        // A push handled while the list was on its way may have come after the list was made (the answer
        // is taken up after the frames read with it): its count would be lost under the list. Such a list
        // is asked for once more; the second one counts it.
        for (int asked = 0; asked < 2; ++asked) {
            const std::uint64_t pushesBefore = pushesSeen_;
            const auto ops = ref().read(net::reactionOpsProvider);
            auto call = state::owned(aliveToken(), ops.listReadStates());
            auto list = co_await call;
            applySnapshot(list);
            if (pushesSeen_ == pushesBefore) break;
        }
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("readState list.error: "), std::current_exception());
        co_return false;
    }
}

void ReadStateController::applySnapshot(const std::vector<ReadStatePayload>& entries) {
    std::map<QString, ReadStatePayload> server;
    for (const auto& e : entries) server.insert_or_assign(e.conversationId, e);
    auto local = state().byConversation;
    auto acking = state().acking;

    // Acknowledgements sent over an older connection: their answers are not trusted; roll them back.
    QStringList stale;
    for (auto it = pendingAcks_.begin(); it != pendingAcks_.end();) {
        if (it->second.socket == socketEpoch_) {
            ++it;
            continue;
        }
        const QString id = it->first;
        if (it->second.fallback) {
            local.insert_or_assign(id, *it->second.fallback);
        } else {
            local.erase(id);
        }
        ++ackGeneration_[id];
        acking.remove(id);
        stale.append(id);
        it = pendingAcks_.erase(it);
    }
    // Acknowledgements of this connection fall back to what the snapshot says.
    for (auto& [id, pending] : pendingAcks_) {
        const auto found = server.find(id);
        pending.fallback =
            found == server.end() ? std::nullopt : std::optional<ReadStatePayload>(found->second);
    }
    // The snapshot decides which conversations have entries; a local cursor ahead of it is kept.
    for (const auto& [id, mine] : local) {
        const auto found = server.find(id);
        if (found != server.end() && localAhead(mine, found->second, 1)) found->second = mine;
    }
    auto next = state();
    next.byConversation = std::move(server);
    next.acking = std::move(acking);
    next.synced = true;
    setState(std::move(next));
    for (const QString& id : stale) {
        const auto queued = queuedAcks_.find(id);
        if (queued == queuedAcks_.end()) continue;
        const QString messageId = queued->second;
        queuedAcks_.erase(queued);
        state::spawnFor(aliveToken())(
            messageId == QLatin1String(newestReadCursor) ? ackNewest(id) : ack(id, messageId),
            QStringLiteral("readState queued ack"));
    }
}

void ReadStateController::apply(ReadStatePayload entry) {
    auto map = state().byConversation;
    if (entry.unreadCount == 0 && entry.mentionCount == 0 && !entry.lastReadId) {
        map.erase(entry.conversationId);
    } else {
        const auto old = map.find(entry.conversationId);
        if (!entry.channelId && old != map.end()) {
            entry = entry.copyWith({.serverId = old->second.serverId,
                                    .channelId = old->second.channelId,
                                    .voice = old->second.voice});
        }
        map.insert_or_assign(entry.conversationId, std::move(entry));
    }
    auto next = state();
    next.byConversation = std::move(map);
    setState(std::move(next));
}

void ReadStateController::setAcking(const QString& conversationId, bool on) {
    auto next = state();
    if (on) {
        next.acking.insert(conversationId);
    } else {
        next.acking.remove(conversationId);
    }
    setState(std::move(next));
}

int ReadStateController::nextGeneration(const QString& conversationId) {
    return ++ackGeneration_[conversationId];
}

bool ReadStateController::current(const QString& conversationId, int generation) const {
    const auto it = ackGeneration_.find(conversationId);
    return it != ackGeneration_.end() && it->second == generation;
}

void ReadStateController::finishAck(const QString& conversationId, int generation) {
    if (!current(conversationId, generation)) return;
    pendingAcks_.erase(conversationId);
    setAcking(conversationId, false);
    const auto queued = queuedAcks_.find(conversationId);
    if (queued == queuedAcks_.end()) return;
    const QString messageId = queued->second;
    queuedAcks_.erase(queued);
    state::spawnFor(aliveToken())(messageId == QLatin1String(newestReadCursor)
                                      ? ackNewest(conversationId)
                                      : ack(conversationId, messageId),
                                  QStringLiteral("readState queued ack"));
}

QCoro::Task<> ReadStateController::ack(QString conversationId, QString messageId) {
    if (!digitsOf(messageId)) co_return;  // a pending row's local id
    if (state().acking.contains(conversationId)) {
        queuedAcks_.insert_or_assign(conversationId, messageId);
        co_return;
    }
    const ReadStatePayload* old = state().entry(conversationId);
    if (old && old->lastReadId == messageId && old->unreadCount == 0) co_return;
    const int generation = nextGeneration(conversationId);
    pendingAcks_.insert_or_assign(
        conversationId, PendingAck{.fallback = old ? std::optional<ReadStatePayload>(*old) : std::nullopt,
                                   .socket = socketEpoch_});
    setAcking(conversationId, true);
    apply(ReadStatePayload{.conversationId = conversationId,
                           .lastReadId = messageId,
                           .unreadCount = 0,
                           .mentionCount = 0,
                           .serverId = std::nullopt,
                           .channelId = std::nullopt,
                           .voice = false});
    try {
        const auto ops = ref().read(net::reactionOpsProvider);
        auto call = state::owned(aliveToken(), ops.ackRead(conversationId, messageId));
        ReadStatePayload answer = co_await call;
        if (current(conversationId, generation)) apply(std::move(answer));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("readState ack.error: "), std::current_exception());
        if (current(conversationId, generation)) {
            const auto pending = pendingAcks_.find(conversationId);
            if (pending != pendingAcks_.end() && pending->second.fallback) apply(*pending->second.fallback);
        }
    }
    finishAck(conversationId, generation);
}

QCoro::Task<> ReadStateController::ackNewest(QString conversationId) {
    const ReadStatePayload* found = state().entry(conversationId);
    if (state().acking.contains(conversationId)) {
        // A cursor acknowledgement is in flight: read everything once it is done (its answer may bring
        // counts that arrived meanwhile). One of everything already in flight needs no second.
        const auto pending = pendingAcks_.find(conversationId);
        if (pending != pendingAcks_.end() && !pending->second.newest) {
            queuedAcks_.insert_or_assign(conversationId, QString::fromLatin1(newestReadCursor));
        }
        co_return;
    }
    if (!found || (found->unreadCount == 0 && found->mentionCount == 0)) co_return;
    const ReadStatePayload before = *found;
    const int generation = nextGeneration(conversationId);
    pendingAcks_.insert_or_assign(conversationId,
                                  PendingAck{.fallback = before, .socket = socketEpoch_, .newest = true});
    setAcking(conversationId, true);
    apply(before.copyWith({.unreadCount = 0, .mentionCount = 0}));
    try {
        const auto ops = ref().read(net::reactionOpsProvider);
        auto call =
            state::owned(aliveToken(), ops.ackRead(conversationId, QString::fromLatin1(newestReadCursor)));
        ReadStatePayload answer = co_await call;
        if (current(conversationId, generation)) {
            if (!answer.channelId) {
                answer = answer.copyWith(
                    {.serverId = before.serverId, .channelId = before.channelId, .voice = before.voice});
            }
            apply(std::move(answer));
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("readState ackNewest.error: "), std::current_exception());
        if (current(conversationId, generation)) {
            const auto pending = pendingAcks_.find(conversationId);
            if (pending != pendingAcks_.end() && pending->second.fallback) apply(*pending->second.fallback);
        }
    }
    finishAck(conversationId, generation);
}

QCoro::Task<> ReadStateController::openConversation(QString conversationId) {
    const ReadStatePayload* found = state().entry(conversationId);
    std::optional<ReadStatePayload> entry = found ? std::optional<ReadStatePayload>(*found) : std::nullopt;
    bool fresh = true;
    if (entry && entry->unreadCount >= 1 && !entry->lastReadId) {
        try {
            const auto ops = ref().read(net::reactionOpsProvider);
            auto call = state::owned(aliveToken(), ops.getReadState(conversationId));
            ReadStatePayload got = co_await call;
            apply(got);
            const ReadStatePayload* now = state().entry(conversationId);
            entry = now ? std::optional<ReadStatePayload>(*now) : std::nullopt;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            state::warnCaught(QStringLiteral("readState get.error: "), std::current_exception());
            fresh = false;
        }
    }
    auto next = state();
    next.dividerSeen.remove(conversationId);
    if (entry && entry->unreadCount != 0 && fresh) {
        next.dividerAnchors.insert_or_assign(conversationId, entry->lastReadId);
        next.dividerCounts.insert_or_assign(conversationId, static_cast<int>(entry->unreadCount));
    } else {
        if (!state().dividerAnchors.count(conversationId) && !state().dividerSeen.contains(conversationId))
            co_return;
        next.dividerAnchors.erase(conversationId);
        next.dividerCounts.erase(conversationId);
    }
    setState(std::move(next));
}

QCoro::Task<> ReadStateController::resumeConversation(QString conversationId) {
    if (!state().hasUnread(conversationId)) co_return;
    auto open = openConversation(conversationId);
    co_await std::move(open);
}

void ReadStateController::noteIncoming(const QString& conversationId, const IncomingMessage& message) {
    ++pushesSeen_;
    const ReadStatePayload* old = state().entry(conversationId);
    if (old && old->lastReadId) {
        const auto order = decimalIdOrder(message.messageId, *old->lastReadId);
        if (order && *order <= 0) return;
    }
    const std::int64_t unread = old ? old->unreadCount : 0;
    const std::int64_t mentions = old ? old->mentionCount : 0;
    apply(ReadStatePayload{
        .conversationId = conversationId,
        .lastReadId = old ? old->lastReadId : std::nullopt,
        .unreadCount = std::min<std::int64_t>(unread + 1, maxCountedUnread),
        .mentionCount = message.mention ? mentions + 1 : mentions,
        .serverId = message.serverId ? message.serverId
                    : old            ? std::optional<QString>(old->serverId)
                                     : std::nullopt,
        .channelId = message.channelId ? message.channelId
                     : old             ? std::optional<QString>(old->channelId)
                                       : std::nullopt,
        .voice = message.voice || (old && old->voice),
    });
}

void ReadStateController::markDividerSeen(const QString& conversationId) {
    if (!state().dividerAnchors.count(conversationId) || state().dividerSeen.contains(conversationId)) return;
    auto next = state();
    next.dividerSeen.insert(conversationId);
    setState(std::move(next));
}

void ReadStateController::settleAfterInboxRead() {
    if (!settleTimer_) {
        auto alive = aliveToken();
        settleTimer_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (!alive || !connected()) return;
            log().fine(QStringLiteral("readState inbox.settle"));
            runBootstrap();
        });
    }
    settleTimer_->stop();
    settleTimer_->start(inboxSettleDelay);
}

void ReadStateController::onReadUpdated(const Json& payload) {
    if (!textAt(payload, "conversationId")) return;
    ++pushesSeen_;
    const auto update = ReadStatePayload::fromJson(payload);
    const ReadStatePayload* local = state().entry(update.conversationId);
    if (local && localAhead(*local, update, 1)) return;
    apply(update);
}

void ReadStateController::onActivity(const Json& payload) {
    if (!textAt(payload, "conversationId")) return;
    const auto activity = contracts::ConversationActivityPayload::fromJson(payload);
    noteIncoming(activity.conversationId, IncomingMessage{.messageId = activity.messageId,
                                                          .serverId = activity.serverId,
                                                          .channelId = activity.channelId,
                                                          .mention = activity.mention,
                                                          .voice = activity.voice});
}

void ReadStateController::onScopeDied(const Json&) {
    if (connected()) runBootstrap();
}

void ReadStateController::onSelfMembershipLost(const Json& payload) {
    const auto user = textAt(payload, "userId");
    const auto self = ref().read(accounts::selfUserIdProvider);
    if (user && self && *user == *self) onScopeDied(payload);
}

void ReadStateController::onOwnRolesChanged(const Json& payload) {
    onSelfMembershipLost(payload);
}

void ReadStateController::onChannelClosed(const Json& payload) {
    const auto id = textAt(payload, "id");
    if (!id || payload.contains("conversationId")) return;
    for (const auto& [conversation, entry] : state().byConversation) {
        if (entry.channelId == *id) {
            onScopeDied(payload);
            return;
        }
    }
}

void ReadStateController::resyncOnFocus() {
    if (!connected()) return;
    const auto now = ref().read(state::clockProvider)->monotonicNow();
    if (lastFocusResync_ && now - *lastFocusResync_ < focusResyncGap) return;
    lastFocusResync_ = now;
    log().fine(QStringLiteral("readState focus.resync"));
    runBootstrap();
}

}  // namespace talemo::conversations

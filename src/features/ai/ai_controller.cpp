#include "features/ai/ai_controller.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/ai_ops.h"
#include "core/net/ops/ai_results.gen.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/ai_think.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::ai {

using contracts::AiChatPayload;
using contracts::AiMessagePayload;

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

QString nowIsoUtc(const state::Clock& clock) {
    return QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace

// The think clock of one streamed message, with the monotonic time its thought began.
struct AiController::Clock {
    ThinkClock think;
    std::optional<std::chrono::milliseconds> startedAt;
};

const AiChatPayload* AiState::activeChat() const {
    if (!activeChatId) return nullptr;
    for (const auto& c : chats)
        if (c.id == *activeChatId) return &c;
    return nullptr;
}

namespace {

// The server's own form, "2026-12-01T10:00:00.000Z" (the milliseconds optional), read without the general
// ISO parser; any other form goes to it.
std::optional<QDateTime> parseUtcStamp(const QString& text) {
    const qsizetype n = text.size();
    if ((n != 20 && n != 24) || text[n - 1] != QLatin1Char('Z')) return std::nullopt;
    const auto digits = [&](int from, int count, int* out) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        }
        *out = v;
        return true;
    };
    const auto at = [&](int i, char16_t c) { return text[i].unicode() == c; };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
    if (!digits(0, 4, &y) || !at(4, u'-') || !digits(5, 2, &mo) || !at(7, u'-') || !digits(8, 2, &d) ||
        !at(10, u'T') || !digits(11, 2, &h) || !at(13, u':') || !digits(14, 2, &mi) || !at(16, u':') ||
        !digits(17, 2, &se))
        return std::nullopt;
    if (n == 24 && (!at(19, u'.') || !digits(20, 3, &ms))) return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, se, ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseAiTime(const QString& text) {
    if (auto fast = parseUtcStamp(text)) return fast;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    return at;
}

std::vector<AiChatPayload> aiChatsByTime(const std::vector<AiChatPayload>& chats) {
    struct Entry {
        std::size_t place;
        std::optional<QDateTime> at;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < chats.size(); ++i) entries.push_back({i, parseAiTime(chats[i].updatedAt)});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.at && b.at) return *a.at > *b.at;
        if (a.at != std::nullopt && !b.at) return true;
        return false;
    });
    std::vector<AiChatPayload> out;
    for (const auto& e : entries) out.push_back(chats[e.place]);
    return out;
}

std::vector<AiChatPayload> aiTouched(const std::vector<AiChatPayload>& chats, const QString& chatId,
                                     const QString& time) {
    const auto it =
        std::find_if(chats.begin(), chats.end(), [&](const AiChatPayload& c) { return c.id == chatId; });
    const std::optional<QDateTime> at = parseAiTime(time);
    if (it == chats.end() || !at) return chats;
    if (const auto own = parseAiTime(it->updatedAt); own && !(*at > *own)) return chats;
    std::vector<AiChatPayload> next = chats;
    next[static_cast<std::size_t>(it - chats.begin())].updatedAt = time;
    return aiChatsByTime(next);
}

std::vector<AiChatPayload> aiWithChat(const std::vector<AiChatPayload>& chats, const AiChatPayload& chat) {
    std::vector<AiChatPayload> out{chat};
    for (const auto& c : chats)
        if (c.id != chat.id) out.push_back(c);
    return out;
}

std::vector<AiMessagePayload> aiWithAsked(const std::vector<AiMessagePayload>& messages,
                                          const AiMessagePayload& u, const QString& answerId) {
    std::optional<AiMessagePayload> placeholder;
    std::vector<AiMessagePayload> out;
    for (const auto& m : messages) {
        if (m.id == answerId) placeholder = m;
        if (m.id != u.id && m.id != answerId) out.push_back(m);
    }
    if (!placeholder) {
        AiMessagePayload p;
        p.id = answerId;
        p.chatId = u.chatId;
        p.role = QStringLiteral("assistant");
        p.createdAt = u.createdAt;
        placeholder = p;
    }
    out.push_back(u);
    out.push_back(*placeholder);
    return out;
}

AiController::AiController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("ai"))),
      messages_(std::make_unique<AiMessageStore>()) {
    order_ = &messages_->makeOrder([](const AiMessageRow& r) { return r.place; });
}

AiController::~AiController() = default;

AiState AiController::build() {
    gateway_->attach(ref());
    gateway_->on<contracts::AiDeltaPayload>(QStringLiteral("ai:delta"),
                                            [this](const contracts::AiDeltaPayload& d) { onDelta(d); });
    gateway_->on<AiMessagePayload>(QStringLiteral("ai:message"),
                                   [this](const AiMessagePayload& m) { onMessage(m); });
    gateway_->on<AiChatPayload>(QStringLiteral("ai:chat"), [this](const AiChatPayload& c) { onChat(c); });
    gateway_->on("ai:chat:deleted", [this](const Json& p) { onChatDeleted(p); });
    gateway_->on<contracts::AiUsagePayload>(QStringLiteral("ai:usage"),
                                            [this](const contracts::AiUsagePayload& u) {
                                                AiState next = state();
                                                next.usage = u;
                                                publish(std::move(next));
                                            });
    gateway_->on<contracts::AiErrorPayload>(QStringLiteral("ai:error"),
                                            [this](const contracts::AiErrorPayload& e) { onError(e); });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        const bool was = previous && previous->connected;
        if (next.connected && !was && state().loaded) startBootstrap();
        if (!next.connected) gateway_->cancelBootstrap();
    });
    ref().onDispose([this] {
        stopTimer_.reset();
        gateway_->cancelBootstrap();
    });
    return {};
}

void AiController::publish(AiState next) {
    if (mounted()) setState(std::move(next));
}

void AiController::startBootstrap() {
    bootstrap::runLoad(*gateway_, aliveToken(), [this] { return refresh(); });
}

std::vector<AiMessagePayload> AiController::messages() const {
    std::vector<AiMessagePayload> out;
    out.reserve(messages_->size());
    order_->forRange(0, order_->size(),
                     [&](const QString& key) { out.push_back(messages_->at(key).message); });
    return out;
}

void AiController::replaceMessages(const std::vector<AiMessagePayload>& list) {
    messages_->clear();
    std::vector<std::pair<QString, AiMessageRow>> rows;
    rows.reserve(list.size());
    for (const auto& m : list) rows.emplace_back(m.id, AiMessageRow{m, nextPlace_++});
    messages_->insertRange(std::move(rows));
}

void AiController::appendMessage(const AiMessagePayload& message) {
    messages_->upsert(message.id, AiMessageRow{message, nextPlace_++});
}

// ---- loading

QCoro::Task<> AiController::ensureLoaded() {
    if (state().loaded || refreshing_) co_return;
    auto loading = refresh();
    co_await std::move(loading);
}

QCoro::Task<bool> AiController::refresh() {
    if (refreshing_) co_return true;
    refreshing_ = true;
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    std::vector<AiChatPayload> chats;
    std::vector<contracts::AiModelPayload> models;
    contracts::AiUsagePayload usage;
    std::vector<contracts::AiProviderPayload> providers;
    try {
        auto c = state::owned(aliveToken(), ops.aiChats());
        auto m = state::owned(aliveToken(), ops.aiModels());
        auto u = state::owned(aliveToken(), ops.aiUsage());
        auto p = state::owned(aliveToken(), ops.aiProviderList());
        chats = co_await c;
        models = co_await m;
        usage = co_await u;
        providers = co_await p;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.refresh.failed: ") + state::errorText(std::current_exception()));
        refreshing_ = false;
        co_return false;
    }
    AiState next = state();
    std::optional<QString> active = next.activeChatId;
    if (active &&
        std::none_of(chats.begin(), chats.end(), [&](const AiChatPayload& c) { return c.id == *active; }))
        active.reset();
    next.loaded = true;
    next.chats = std::move(chats);
    next.activeChatId = active;
    next.models = std::move(models);
    next.usage = std::move(usage);
    next.providers = std::move(providers);
    publish(std::move(next));
    if (active) {
        auto history = loadHistory(*active);
        co_await std::move(history);
    }
    refreshing_ = false;
    co_return true;
}

QCoro::Task<> AiController::refreshProviders() {
    if (!state().loaded) {
        auto loading = ensureLoaded();
        co_await std::move(loading);
        co_return;
    }
    if (refreshing_) co_return;
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    try {
        auto p = state::owned(aliveToken(), ops.aiProviderList());
        auto m = state::owned(aliveToken(), ops.aiModels());
        auto providers = co_await p;
        auto models = co_await m;
        AiState next = state();
        next.providers = std::move(providers);
        next.models = std::move(models);
        publish(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.providers.failed: ") + state::errorText(std::current_exception()));
    }
}

QCoro::Task<> AiController::setProvider(std::optional<QString> id, QString name, QString dialect,
                                        QString baseUrl, QString apiKey, QStringList models) {
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    auto saving = state::owned(aliveToken(),
                               ops.aiProviderSet(std::move(id), std::move(name), std::move(dialect),
                                                 std::move(baseUrl), std::move(apiKey), std::move(models)));
    co_await saving;
    auto reloading = refreshProviders();
    co_await std::move(reloading);
}

QCoro::Task<> AiController::deleteProvider(QString id) {
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    auto deleting = state::owned(aliveToken(), ops.aiProviderDelete(std::move(id)));
    co_await deleting;
    auto reloading = refreshProviders();
    co_await std::move(reloading);
}

QCoro::Task<std::int64_t> AiController::testProvider(QString id) {
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    auto testing = ops.aiProviderTest(std::move(id));
    const net::AiProviderTestAnswer answer = co_await std::move(testing);
    co_return answer.latencyMs;
}

QCoro::Task<> AiController::loadHistory(QString chatId, bool rethrow) {
    try {
        auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiHistory(chatId));
        const std::vector<AiMessagePayload> list = co_await call;
        if (state().activeChatId != chatId) co_return;
        AiState next = state();
        if (next.streamingMessageId) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const AiMessagePayload& m) {
                return m.id == *next.streamingMessageId;
            });
            if (it == list.end() || it->model) next.streamingMessageId.reset();
        }
        replaceMessages(list);
        ++next.messagesEpoch;
        publish(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.history.failed: ") + state::errorText(std::current_exception()));
        // The one who opened the chat shows that it could not, while it is still the open one.
        if (rethrow && state().activeChatId == chatId) throw;
    }
}

// ---- chats

QCoro::Task<> AiController::selectChat(QString chatId) {
    if (state().activeChatId == chatId) co_return;
    AiState next = state();
    next.activeChatId = chatId;
    next.streamingMessageId.reset();
    next.lastError.reset();
    replaceMessages({});
    ++next.messagesEpoch;
    publish(std::move(next));
    auto history = loadHistory(chatId, true);
    co_await std::move(history);
}

QCoro::Task<> AiController::newChat() {
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiChatCreate());
    const AiChatPayload created = co_await call;
    AiState next = state();
    next.chats = aiWithChat(next.chats, created);
    next.activeChatId = created.id;
    next.streamingMessageId.reset();
    next.lastError.reset();
    replaceMessages({});
    ++next.messagesEpoch;
    publish(std::move(next));
}

QCoro::Task<> AiController::renameChat(QString chatId, QString title) {
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiChatRename(chatId, title));
    const AiChatPayload renamed = co_await call;
    AiState next = state();
    for (auto& c : next.chats)
        if (c.id == chatId) c = renamed;
    next.chats = aiChatsByTime(next.chats);
    publish(std::move(next));
}

void AiController::removeChat(const QString& chatId) {
    AiState next = state();
    std::erase_if(next.chats, [&](const AiChatPayload& c) { return c.id == chatId; });
    if (next.activeChatId == chatId) {
        next.activeChatId.reset();
        next.streamingMessageId.reset();
        next.lastError.reset();
        replaceMessages({});
        ++next.messagesEpoch;
    }
    publish(std::move(next));
}

QCoro::Task<> AiController::deleteChat(QString chatId) {
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiChatDelete(chatId));
    co_await call;
    removeChat(chatId);
}

QCoro::Task<QString> AiController::ensureChat(std::optional<QString> model) {
    if (state().activeChatId) co_return *state().activeChatId;
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiChatCreate(model));
    const AiChatPayload created = co_await call;
    AiState next = state();
    next.chats = aiWithChat(next.chats, created);
    next.activeChatId = created.id;
    replaceMessages({});
    ++next.messagesEpoch;
    publish(std::move(next));
    co_return created.id;
}

void AiController::setModelOf(const QString& chatId, const QString& model) {
    AiState next = state();
    for (auto& c : next.chats)
        if (c.id == chatId) c.model = model;
    publish(std::move(next));
}

// ---- asking

void AiController::asked(const QString& chatId, const AiMessagePayload& user, const QString& answerId) {
    AiState next = state();
    const bool active = next.activeChatId == chatId;
    next.chats = aiTouched(next.chats, chatId, user.createdAt);
    // The answer's record or error can come before the acknowledgement (an image is made at once): that
    // answer is over and stays so.
    const bool ended = endedEarly_.remove(answerId);
    if (active) {
        replaceMessages(aiWithAsked(messages(), user, answerId));
        ++next.messagesEpoch;
        if (!ended) next.streamingMessageId = answerId;
    }
    if (!ended) next.lastError.reset();
    publish(std::move(next));
}

QCoro::Task<> AiController::send(QString content, std::optional<QString> model) {
    auto ensuring = ensureChat(model);
    const QString chatId = co_await std::move(ensuring);
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiSend(chatId, content, model));
    const net::AiSendAnswer answer = co_await call;
    asked(chatId, answer.userMessage, answer.assistantMessageId);
    if (model) setModelOf(chatId, *model);
}

QCoro::Task<> AiController::sendImage(QString prompt) {
    auto ensuring = ensureChat(std::nullopt);
    const QString chatId = co_await std::move(ensuring);
    auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiImage(chatId, prompt));
    const net::AiSendAnswer answer = co_await call;
    asked(chatId, answer.userMessage, answer.assistantMessageId);
}

QCoro::Task<> AiController::sendAgent(QString content, std::optional<QString> model) {
    // A run already working takes no second question: nothing is logged for it.
    if (ref().read(agentRunControllerProvider).running) {
        reportLocalError(QStringLiteral("busy"));
        co_return;
    }
    auto ensuring = ensureChat(model);
    const QString chatId = co_await std::move(ensuring);
    std::optional<QString> chosen = model;
    if (!chosen)
        if (const AiChatPayload* chat = state().activeChat(); chat && !chat->model.isEmpty())
            chosen = chat->model;
    if (!chosen) {
        reportLocalError(QStringLiteral("provider"));
        co_return;
    }
    std::vector<contracts::AgentTurn> history;
    for (const auto& m : messages())
        if (!m.content.isEmpty() && (m.role == QLatin1String("user") || m.role == QLatin1String("assistant")))
            history.push_back({.role = m.role, .content = m.content});
    const net::AiOps ops = ref().read(net::aiOpsProvider);
    auto logging = state::owned(aliveToken(), ops.aiAgentLog(chatId, content, QStringLiteral("user")));
    const AiMessagePayload u = co_await logging;
    {
        AiState next = state();
        next.chats = aiTouched(next.chats, chatId, u.createdAt);
        if (next.activeChatId == chatId) {
            messages_->erase(u.id);
            appendMessage(u);
        }
        next.lastError.reset();
        publish(std::move(next));
    }
    if (model) setModelOf(chatId, *model);
    auto running = state::owned(aliveToken(),
                                ref()
                                    .read(agentRunControllerProvider.notifier())
                                    .run(*chosen, content, QStringLiteral("ai-chat"), std::nullopt, history));
    const AgentOutcome outcome = co_await running;
    if (outcome.error) {
        reportLocalError(*outcome.error);
        co_return;
    }
    if (outcome.text && !outcome.text->isEmpty()) {
        try {
            auto answering =
                state::owned(aliveToken(), ops.aiAgentLog(chatId, *outcome.text, QStringLiteral("assistant"),
                                                          chosen, outcome.tokensIn, outcome.tokensOut));
            const AiMessagePayload r = co_await answering;
            if (state().activeChatId == chatId && !messages_->contains(r.id)) appendMessage(r);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().warning(QStringLiteral("ai.agent.log: ") + state::errorText(std::current_exception()));
            reportLocalError(QStringLiteral("internal"));
        }
        co_return;
    }
    if (!outcome.cancelled) reportLocalError(QStringLiteral("internal"));
}

QCoro::Task<> AiController::stopStreaming() {
    const std::optional<QString> chatId = state().activeChatId;
    if (!chatId) co_return;
    if (state().streamingMessageId && !(stopTimer_ && stopTimer_->isActive())) {
        stopFor_ = state().streamingMessageId;
        const state::AliveToken alive = aliveToken();
        stopTimer_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (!alive) return;
            if (state().streamingMessageId && state().streamingMessageId == stopFor_) {
                AiState next = state();
                next.streamingMessageId.reset();
                publish(std::move(next));
            }
        });
        stopTimer_->start(kStopFallback);
    }
    try {
        auto call = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiStop(*chatId));
        co_await call;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("ai.stop.failed: ") + state::errorText(std::current_exception()));
    }
}

AiState AiController::clearError() {
    AiState next = state();
    next.lastError.reset();
    publish(next);
    return next;
}

AiState AiController::reportLocalError(QString code) {
    AiState next = state();
    next.lastError = std::move(code);
    publish(next);
    return next;
}

bool AiController::modelSupportsTools(const std::optional<QString>& modelId) const {
    std::optional<QString> id = modelId;
    if (!id)
        if (const AiChatPayload* chat = state().activeChat()) id = chat->model;
    if (!id) return false;
    for (const auto& m : state().models)
        if (m.id == *id) return m.tools;
    return false;
}

// ---- events

void AiController::closeThink(const QString& messageId, Clock& clock, AiState& next) {
    const auto now = ref().read(state::clockProvider)->monotonicNow();
    const auto started = clock.startedAt.value_or(now);
    const double seconds = static_cast<double>((now - started).count()) / 1000.0;
    const int whole = std::max(1, static_cast<int>(std::lround(seconds)));
    next.thinkStartedAt.erase(messageId);
    next.thinkSeconds[messageId] = whole;
}

void AiController::feedThink(const QString& messageId, const QString& delta, AiState& next) {
    auto& slot = clocks_[messageId];
    if (!slot) slot = std::make_unique<Clock>();
    Clock& clock = *slot;
    if (clock.think.closed()) return;
    const bool was = clock.think.started();
    const ThinkClock::Event event = clock.think.feed(delta);
    if (event == ThinkClock::Event::none) return;
    if (!was) {
        const state::Clock& time = *ref().read(state::clockProvider);
        clock.startedAt = time.monotonicNow();
        next.thinkStartedAt[messageId] = QDateTime::fromMSecsSinceEpoch(time.wallNowMs()).toLocalTime();
    }
    if (event == ThinkClock::Event::closed) closeThink(messageId, clock, next);
}

void AiController::finishThink(const QString& messageId, AiState& next) {
    const auto it = clocks_.find(messageId);
    if (it == clocks_.end() || it->second->think.closed()) return;
    if (it->second->think.finish()) closeThink(messageId, *it->second, next);
}

void AiController::onDelta(const contracts::AiDeltaPayload& d) {
    if (!d.messageId) return;
    const QString& id = *d.messageId;
    AiState next = state();
    feedThink(id, d.delta, next);
    if (d.chatId && next.activeChatId == *d.chatId) {
        const bool patched = messages_->patch(
            id,
            [&](const AiMessageRow& row) {
                AiMessageRow out = row;
                out.message.content += d.delta;
                return out;
            },
            kAiContentChanged);
        if (!patched) {
            AiMessagePayload m;
            m.id = id;
            m.chatId = *d.chatId;
            m.role = QStringLiteral("assistant");
            m.content = d.delta;
            m.createdAt = nowIsoUtc(*ref().read(state::clockProvider));
            appendMessage(m);
        }
        next.streamingMessageId = id;
    }
    if (!(next == state())) publish(std::move(next));
}

void AiController::onMessage(const AiMessagePayload& m) {
    AiState next = state();
    finishThink(m.id, next);
    const bool active = next.activeChatId == m.chatId;
    // Only the open chat's stream and error: another chat's record leaves them alone.
    if (active && (m.role == QLatin1String("user") || !m.stopped)) next.lastError.reset();
    if (active) {
        const bool patched = messages_->patch(
            m.id,
            [&](const AiMessageRow& row) {
                return AiMessageRow{m, row.place};
            },
            kAiRecordChanged | kAiContentChanged);
        if (!patched) appendMessage(m);
    }
    if (next.streamingMessageId == m.id)
        next.streamingMessageId.reset();
    else if (m.role == QLatin1String("assistant"))
        noteEndedEarly(m.id);
    next.chats = aiTouched(next.chats, m.chatId, m.createdAt);
    publish(std::move(next));
}

void AiController::noteEndedEarly(const QString& messageId) {
    // Records of other chats and devices land here too; only the last few can still be acknowledged.
    if (endedEarly_.size() >= 64) endedEarly_.clear();
    endedEarly_.insert(messageId);
}

void AiController::onChat(const AiChatPayload& chat) {
    AiState next = state();
    const auto it = std::find_if(next.chats.begin(), next.chats.end(),
                                 [&](const AiChatPayload& c) { return c.id == chat.id; });
    if (it != next.chats.end())
        *it = chat;
    else
        next.chats.insert(next.chats.begin(), chat);
    next.chats = aiChatsByTime(next.chats);
    publish(std::move(next));
}

void AiController::onChatDeleted(const Json& payload) {
    if (!payload.is_object()) return;
    const auto it = payload.find("chatId");
    if (it == payload.end() || !it->is_string()) return;
    const QString id = QString::fromStdString(it->get<std::string>());
    const auto& chats = state().chats;
    if (std::none_of(chats.begin(), chats.end(), [&](const AiChatPayload& c) { return c.id == id; })) return;
    removeChat(id);
}

void AiController::onError(const contracts::AiErrorPayload& e) {
    // The code and the server's text only; never the question or the answer.
    log().warning(QStringLiteral("ai.error ") + e.code + QStringLiteral(": ") + e.message);
    AiState next = state();
    const bool ours =
        next.activeChatId == e.chatId || (e.messageId && next.streamingMessageId == e.messageId);
    if (e.messageId) {
        finishThink(*e.messageId, next);
        if (next.streamingMessageId != e.messageId) noteEndedEarly(*e.messageId);
    }
    if (ours) {
        if (next.streamingMessageId) finishThink(*next.streamingMessageId, next);
        next.streamingMessageId.reset();
        next.lastError = e.code;
    }
    publish(std::move(next));
}

const state::NotifierProvider<AiController> aiControllerProvider("aiControllerProvider");

}  // namespace talemo::ai

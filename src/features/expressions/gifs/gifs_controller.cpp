#include "features/expressions/gifs/gifs_controller.h"

#include <QCoreApplication>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/contracts/gif_save_ref.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/gif_ops.h"
#include "core/net/ops/gif_results.gen.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::expressions {

namespace {
const logging::Logger& gifsLog() {
    return logging::AppLogger::root();
}

// `list` with `gif` merged: an item of the same saved entry is replaced where it stands, else the GIF
// goes first and an older item of the same id goes.
std::vector<GifPayload> gifListWith(const std::vector<GifPayload>& list, const GifPayload& gif) {
    if (gif.savedId) {
        bool found = false;
        std::vector<GifPayload> out = list;
        for (auto& item : out)
            if (item.savedId == gif.savedId) {
                item = gif;
                found = true;
            }
        if (found) return out;
    }
    std::vector<GifPayload> out{gif};
    for (const auto& item : list)
        if (item.id != gif.id) out.push_back(item);
    return out;
}

// Suspends a caller until the ask it waits for has its answer.
struct JoinAsk {
    std::shared_ptr<std::vector<std::coroutine_handle<>>> waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
    // What state::owned awaits.
    JoinAsk operator co_await() const { return *this; }
};

std::optional<QString> gifItemIdOf(const GifPayload& gif) {
    if (gif.id.startsWith(QLatin1String("saved:"))) return std::nullopt;
    return gif.id;
}
}  // namespace

QStringList gifCardTags(const QStringList& tags) {
    QStringList out;
    for (const QString& raw : tags) {
        QString tag = raw.trimmed().toLower();
        if (tag.isEmpty()) continue;
        if (tag.size() > 32) tag = tag.left(32);
        if (out.contains(tag)) continue;
        out << tag;
        if (out.size() >= 20) break;
    }
    return out;
}

bool isGifGone(const QString& errorText) {
    return errorText.contains(QLatin1String("gif_not_found"));
}

std::optional<QString> GifsState::savedIdOf(const QString& conversationId, const QString& messageId,
                                            const QString& attachmentId) const {
    const auto it = ofMessage.constFind(GifsController::messageKey(conversationId, messageId, attachmentId));
    if (it == ofMessage.constEnd()) return std::nullopt;
    return it->savedId;
}

GifsController::GifsController() = default;

namespace {
// The callers that waited for an ask resume from the event loop; each one reads its answer from the cache,
// or leaves when the controller is gone.
void resumeWaiters(std::vector<std::coroutine_handle<>>& waiters) {
    for (const auto handle : waiters)
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    waiters.clear();
}
}  // namespace

GifsController::~GifsController() {
    // An ask still running when the account goes would otherwise leave its waiters suspended for good.
    for (const auto& waiters : std::as_const(inFlight_))
        if (waiters) resumeWaiters(*waiters);
    resumeWaiters(*popularWaiters_);
}

QString GifsController::messageKey(const QString& conversationId, const QString& messageId,
                                   const QString& attachmentId) {
    return conversationId + QLatin1Char('/') + messageId + QLatin1Char('/') + attachmentId;
}

bool GifsController::served() const {
    if (served_) return true;
    try {
        return ref().read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs"));
    } catch (...) {
        return false;
    }
}

GifsState GifsController::build() {
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (!next.ready || (previous && previous->ready)) return;
        served_ = next.features.contains(QStringLiteral("gifs"));
        popularFresh_ = false;
        if (!served_) return;
        // The loads are this controller's.
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(loadPending(), QStringLiteral("gifs pending cards"));
        if (state().savedLoaded) state::spawnFor(owner)(loadSaved(), QStringLiteral("gifs saved"));
        clearOfMessage();
    });
    std::shared_ptr<net::GatewayPort> port;
    try {
        port = ref().read(net::gatewayPortProvider);
    } catch (...) {
        // A container without a gateway (widget tests): nothing to follow.
    }
    if (port) {
        subscriptions_.push_back(port->on(QStringLiteral("gifs:saved-changed"), [this](const Json& payload) {
            const Json* count =
                payload.is_object() && payload.contains("count") ? &payload["count"] : nullptr;
            gifsLog().info(QStringLiteral("gifs saved.changed count=") +
                           (count ? QString::fromStdString(count->dump()) : QStringLiteral("null")));
            if (count && count->is_number()) {
                GifsState next = state();
                next.savedTotal = static_cast<std::int64_t>(count->get<double>());
                setState(std::move(next));
            }
            if (state().savedLoaded) {
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(loadSaved(), QStringLiteral("gifs saved"));
            }
            clearOfMessage();
        }));
        subscriptions_.push_back(port->on(QStringLiteral("gifs:catalog-added"), [this](const Json& payload) {
            if (!payload.is_object()) return;
            try {
                const auto card = GifCatalogCardPayload::fromJson(payload);
                gifsLog().info(QStringLiteral("gifs catalog.added item=") + card.gifItemId +
                               QStringLiteral(" message=") + card.messageId);
                GifsState next = state();
                next.cards.insert(card.messageId, card);
                setState(std::move(next));
            } catch (...) {
                state::warnCaught(QStringLiteral("gifs event.error: gifs:catalog-added "),
                                  std::current_exception());
            }
        }));
    }
    ref().onDispose([this] {
        for (auto& end : subscriptions_) end();
        subscriptions_.clear();
        popularTimer_.reset();
    });
    try {
        served_ = ref().read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs"));
    } catch (...) {
        served_ = false;
    }
    if (served_) state::spawnFor(aliveToken())(loadPending(), QStringLiteral("gifs pending cards"));
    return {};
}

void GifsController::clearOfMessage() {
    if (state().ofMessage.isEmpty()) return;
    GifsState next = state();
    next.ofMessage.clear();
    setState(std::move(next));
}

QCoro::Task<> GifsController::loadPending() {
    try {
        auto task = state::owned(aliveToken(), ref().read(net::gifOpsProvider).gifCatalogPending());
        const auto cards = co_await task;
        if (!mounted()) co_return;
        GifsState next = state();
        for (const auto& card : cards) next.cards.insert(card.messageId, card);
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("gifs catalog.pending.error: "), std::current_exception());
    }
}

// ---- popular

void GifsController::markPopularFresh() {
    popularFresh_ = true;
    if (!popularTimer_) {
        popularTimer_ = ref().read(state::clockProvider)->createTimer([this] { popularFresh_ = false; });
    }
    popularTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(popularFreshFor));
}

QCoro::Task<> GifsController::ensurePopular() {
    if (popularFresh_) co_return;
    if (popularLoading_) {
        // One request at a time: a caller during a refresh waits for it and reads its result in the state.
        auto join = state::owned(aliveToken(), JoinAsk{popularWaiters_});
        co_await join;
        co_return;
    }
    auto task = refreshPopular();
    co_await std::move(task);
}

QCoro::Task<> GifsController::refreshPopular() {
    const auto waiters = popularWaiters_;
    auto task = askPopular();
    try {
        co_await std::move(task);
    } catch (const state::OwnerGone&) {
        // The callers that waited for this ask leave too.
        resumeWaiters(*waiters);
        throw;
    }
    resumeWaiters(*waiters);
}

QCoro::Task<> GifsController::askPopular() {
    popularLoading_ = true;
    try {
        auto task = state::owned(aliveToken(), ref().read(net::gifOpsProvider).popularGifs());
        std::vector<GifPayload> popular = co_await task;
        if (!mounted()) co_return;
        popularLoading_ = false;
        GifsState next = state();
        next.popular = std::move(popular);
        next.popularLoaded = true;
        setState(std::move(next));
        markPopularFresh();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        popularLoading_ = false;
        state::warnCaught(QStringLiteral("gifs popular.error: "), std::current_exception());
    }
}

// ---- saved

QCoro::Task<> GifsController::ensureSaved() {
    if (state().savedLoaded || state().savedLoading) co_return;
    auto task = loadSaved();
    co_await std::move(task);
}

QCoro::Task<> GifsController::loadSaved() {
    // A newer reload wins over an older one that answers later, and drops a next page asked before it.
    const int generation = ++savedGeneration_;
    {
        GifsState next = state();
        next.savedLoading = true;
        setState(std::move(next));
    }
    try {
        auto task = state::owned(aliveToken(), ref().read(net::gifOpsProvider).listSavedGifs(0));
        const net::GifPage page = co_await task;
        if (!mounted() || generation != savedGeneration_) co_return;
        GifsState next = state();
        next.saved.assign(page.items.begin(), page.items.end());
        next.savedTotal = page.total;
        next.savedLoaded = true;
        next.savedLoading = false;
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!mounted()) co_return;
        state::warnCaught(QStringLiteral("gifs saved.load.error: "), std::current_exception());
        if (generation != savedGeneration_) co_return;
        GifsState next = state();
        next.savedLoading = false;
        setState(std::move(next));
    }
}

QCoro::Task<> GifsController::moreSaved() {
    if (state().savedLoading || !state().savedHasMore()) co_return;
    const int generation = savedGeneration_;
    {
        GifsState next = state();
        next.savedLoading = true;
        setState(std::move(next));
    }
    try {
        auto task = state::owned(
            aliveToken(),
            ref().read(net::gifOpsProvider).listSavedGifs(static_cast<std::int64_t>(state().saved.size())));
        const net::GifPage page = co_await task;
        if (!mounted() || generation != savedGeneration_) co_return;
        GifsState next = state();
        QSet<QString> ids;
        for (const auto& gif : next.saved) ids.insert(gif.id);
        for (const auto& gif : page.items)
            if (!ids.contains(gif.id)) {
                ids.insert(gif.id);
                next.saved.push_back(gif);
            }
        next.savedTotal = page.total;
        next.savedLoading = false;
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!mounted()) co_return;
        state::warnCaught(QStringLiteral("gifs saved.more.error: "), std::current_exception());
        if (generation != savedGeneration_) co_return;
        GifsState next = state();
        next.savedLoading = false;
        setState(std::move(next));
    }
}

QCoro::Task<GifSearchPage> GifsController::search(QString query, std::int64_t offset) {
    auto task = ref().read(net::gifOpsProvider).searchGifs(query, offset);
    const net::GifPage page = co_await std::move(task);
    GifSearchPage out;
    out.items.assign(page.items.begin(), page.items.end());
    out.total = page.total;
    co_return out;
}

// ---- saving

QCoro::Task<std::optional<QString>> GifsController::save(contracts::GifSaveRef ref) {
    auto task = state::owned(aliveToken(), this->ref().read(net::gifOpsProvider).saveGif(ref));
    const net::GifSaveAnswer answer = co_await task;
    if (!mounted()) co_return answer.evictedId;
    GifsState next = state();
    const GifPayload& gif = answer.saved;
    bool held = false;
    for (const auto& item : next.saved)
        if (item.id == gif.id || (gif.savedId && item.savedId == gif.savedId)) held = true;
    std::vector<GifPayload> merged = gifListWith(next.saved, gif);
    if (answer.evictedId) {
        const QString& evicted = *answer.evictedId;
        std::erase_if(merged,
                      [&](const GifPayload& item) { return item.id == evicted || item.savedId == evicted; });
    }
    if (next.savedLoaded && !held && !answer.evictedId) next.savedTotal += 1;
    next.saved = std::move(merged);
    setState(std::move(next));
    const auto* fromMessage = std::get_if<contracts::GifSaveFromMessage>(&ref.kind);
    const QString key = fromMessage ? messageKey(fromMessage->conversationId, fromMessage->messageId,
                                                 fromMessage->attachmentId)
                                    : QString();
    // Only an entry the server described is rewritten: one made up here would not know whether the GIF
    // is the user's own. When a "saved-changed" pushed before this answer has just emptied the cache, the
    // server is asked again.
    if (fromMessage && state().ofMessage.contains(key)) {
        const auto itemId = gifItemIdOf(gif);
        const auto savedId = gif.savedId;
        remember(key, [&](GifOfMessage& entry) {
            entry.gifItemId = itemId;
            entry.savedId = savedId;
        });
    } else if (fromMessage)
        learn(fromMessage->attachmentId, fromMessage->conversationId, fromMessage->messageId);
    co_return answer.evictedId;
}

QCoro::Task<> GifsController::unsave(QString savedId) {
    auto task = state::owned(aliveToken(), ref().read(net::gifOpsProvider).unsaveGif(savedId));
    co_await task;
    if (!mounted()) co_return;
    GifsState next = state();
    const auto before = next.saved.size();
    std::erase_if(next.saved, [&](const GifPayload& item) { return item.savedId == savedId; });
    if (next.savedLoaded && next.saved.size() != before)
        next.savedTotal = std::max<std::int64_t>(0, next.savedTotal - 1);
    for (auto it = next.ofMessage.begin(); it != next.ofMessage.end(); ++it)
        if (it->savedId == savedId) it->savedId.reset();
    setState(std::move(next));
}

QCoro::Task<std::optional<QString>> GifsController::toggleTile(GifPayload gif) {
    const QString key = QStringLiteral("tile:") + gif.id;
    if (toggling_.contains(key)) co_return std::nullopt;
    toggling_.insert(key);
    std::optional<QString> evicted;
    try {
        if (gif.savedId) {
            auto task = unsave(*gif.savedId);
            co_await std::move(task);
        } else if (const auto itemId = gifItemIdOf(gif)) {
            auto task = save(contracts::GifSaveRef{contracts::GifSaveFromCatalog{.gifItemId = *itemId}});
            evicted = co_await std::move(task);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toggling_.remove(key);
        throw;
    }
    toggling_.remove(key);
    co_return evicted;
}

QCoro::Task<std::optional<QString>> GifsController::toggleMessageGif(QString attachmentId,
                                                                     QString conversationId,
                                                                     QString messageId) {
    const QString key = messageKey(conversationId, messageId, attachmentId);
    if (toggling_.contains(key)) co_return std::nullopt;
    toggling_.insert(key);
    std::optional<QString> evicted;
    try {
        auto asking = ofMessage(attachmentId, conversationId, messageId);
        const auto known = co_await std::move(asking);
        if (!known || !known->savedId) {
            auto task = save(contracts::GifSaveRef{contracts::GifSaveFromMessage{
                .conversationId = conversationId, .messageId = messageId, .attachmentId = attachmentId}});
            evicted = co_await std::move(task);
        } else {
            auto task = unsave(*known->savedId);
            co_await std::move(task);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toggling_.remove(key);
        forget(key);
        throw;
    }
    toggling_.remove(key);
    co_return evicted;
}

QCoro::Task<> GifsController::toggleCatalog(QString attachmentId, QString conversationId, QString messageId) {
    const QString key = messageKey(conversationId, messageId, attachmentId);
    if (toggling_.contains(QStringLiteral("catalog:") + key)) co_return;
    toggling_.insert(QStringLiteral("catalog:") + key);
    try {
        auto asking = ofMessage(attachmentId, conversationId, messageId);
        const auto known = co_await std::move(asking);
        const auto itemId = known ? known->gifItemId : std::nullopt;
        const net::GifOps ops = ref().read(net::gifOpsProvider);
        if (!itemId) {
            auto task =
                state::owned(aliveToken(), ops.addGifToCatalog(conversationId, messageId, attachmentId));
            const GifPayload item = co_await task;
            const auto added = gifItemIdOf(item);
            remember(key, [&](GifOfMessage& entry) {
                entry.gifItemId = added;
                entry.mine = true;
            });
        } else {
            auto task = state::owned(aliveToken(), ops.removeGifFromCatalog(*itemId));
            co_await task;
            forget(key);
            dismissCard(messageId);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toggling_.remove(QStringLiteral("catalog:") + key);
        forget(key);
        throw;
    }
    toggling_.remove(QStringLiteral("catalog:") + key);
}

// ---- of-message cache

QCoro::Task<std::optional<GifOfMessage>> GifsController::ofMessage(QString attachmentId,
                                                                   QString conversationId,
                                                                   QString messageId) {
    const QString key = messageKey(conversationId, messageId, attachmentId);
    if (const auto it = state().ofMessage.constFind(key); it != state().ofMessage.constEnd()) co_return *it;
    if (!served()) co_return std::nullopt;
    if (const auto waiters = inFlight_.value(key)) {
        // Another caller asks already: wait for its answer and read it from the cache.
        auto join = state::owned(aliveToken(), JoinAsk{waiters});
        co_await join;
        if (!mounted()) co_return std::nullopt;
        if (const auto it = state().ofMessage.constFind(key); it != state().ofMessage.constEnd())
            co_return *it;
        co_return std::nullopt;
    }
    auto task = askOfMessage(key, attachmentId, conversationId, messageId);
    co_return co_await std::move(task);
}

void GifsController::learn(const QString& attachmentId, const QString& conversationId,
                           const QString& messageId) {
    if (attachmentId.isEmpty()) return;
    const QString key = messageKey(conversationId, messageId, attachmentId);
    if (state().ofMessage.contains(key) || inFlight_.contains(key) || !served()) return;
    auto task = [](GifsController* self, QString a, QString c, QString m) -> QCoro::Task<> {
        auto asking = self->ofMessage(a, c, m);
        co_await std::move(asking);
    };
    state::spawnFor(aliveToken())(task(this, attachmentId, conversationId, messageId),
                                  QStringLiteral("gifs of-message"));
}

QCoro::Task<std::optional<GifOfMessage>> GifsController::askOfMessage(QString key, QString attachmentId,
                                                                      QString conversationId,
                                                                      QString messageId) {
    auto waiters = std::make_shared<Waiters>();
    inFlight_.insert(key, waiters);
    std::optional<GifOfMessage> answer;
    try {
        auto task = state::owned(
            aliveToken(),
            ref().read(net::gifOpsProvider).gifOfMessage(conversationId, messageId, attachmentId));
        answer = co_await task;
    } catch (const state::OwnerGone&) {
        // Whoever still waits leaves too.
        resumeWaiters(*waiters);
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("gifs of-message.error: "), std::current_exception());
    }
    if (!mounted()) {
        // The controller went, and its markers with it; whoever still waits leaves with no answer.
        resumeWaiters(*waiters);
        co_return std::nullopt;
    }
    inFlight_.remove(key);
    if (answer) {
        GifsState next = state();
        next.ofMessage.insert(key, *answer);
        setState(std::move(next));
    }
    resumeWaiters(*waiters);  // after this ask has finished
    co_return answer;
}

void GifsController::remember(const QString& key, const std::function<void(GifOfMessage&)>& change) {
    GifsState next = state();
    GifOfMessage entry = next.ofMessage.value(key, GifOfMessage{});
    change(entry);
    next.ofMessage.insert(key, entry);
    setState(std::move(next));
}

void GifsController::forget(const QString& key) {
    if (!state().ofMessage.contains(key)) return;
    GifsState next = state();
    next.ofMessage.remove(key);
    setState(std::move(next));
}

// ---- catalog cards

void GifsController::dismissCard(const QString& messageId) {
    if (!state().cards.contains(messageId)) return;
    GifsState next = state();
    next.cards.remove(messageId);
    setState(std::move(next));
}

void GifsController::putBack(const GifCatalogCardPayload& card) {
    if (!mounted() || state().cards.contains(card.messageId)) return;
    GifsState next = state();
    next.cards.insert(card.messageId, card);
    setState(std::move(next));
}

QCoro::Task<> GifsController::cardAction(GifCatalogCardPayload card, CardRequest request) {
    dismissCard(card.messageId);
    try {
        auto task = state::owned(aliveToken(), request(ref().read(net::gifOpsProvider), card.gifItemId));
        co_await task;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        putBack(card);
        throw;
    }
}

QCoro::Task<> GifsController::finishCard(GifCatalogCardPayload card, QStringList tags) {
    const QStringList words = gifCardTags(tags);
    auto task = cardAction(card, [words](net::GifOps ops, QString gifItemId) -> QCoro::Task<> {
        auto tagging = ops.updateGifTags(gifItemId, words);
        co_await std::move(tagging);
    });
    co_await std::move(task);
}

QCoro::Task<> GifsController::hideCardAuthor(GifCatalogCardPayload card) {
    auto task = cardAction(card, [](net::GifOps ops, QString gifItemId) -> QCoro::Task<> {
        auto hiding = ops.setGifAnonymous(gifItemId);
        co_await std::move(hiding);
    });
    co_await std::move(task);
}

namespace {
// The request of a card's removal from the catalog; a plain coroutine that keeps `ops` in its frame.
QCoro::Task<> removeCardGifFromCatalog(net::GifOps ops, QString gifItemId) {
    auto removing = ops.removeGifFromCatalog(gifItemId);
    co_await std::move(removing);
}
}  // namespace

QCoro::Task<> GifsController::removeCardFromCatalog(GifCatalogCardPayload card) {
    auto task = cardAction(card, removeCardGifFromCatalog);
    co_await std::move(task);
    if (!mounted()) co_return;
    GifsState next = state();
    bool changed = false;
    for (auto it = next.ofMessage.begin(); it != next.ofMessage.end();) {
        if (it->gifItemId == card.gifItemId) {
            it = next.ofMessage.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) setState(std::move(next));
}

void GifsController::catalogChangedElsewhere() {
    popularFresh_ = false;
    if (state().savedLoaded) state::spawnFor(aliveToken())(loadSaved(), QStringLiteral("gifs saved"));
    clearOfMessage();
}

const state::NotifierProvider<GifsController> gifsControllerProvider("gifsControllerProvider");

}  // namespace talemo::expressions

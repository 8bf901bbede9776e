#include "features/expressions/gifs/gif_cards_controller.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/gif_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"

namespace talemo::gifs {

namespace {
const logging::Logger& gifsLog() {
    return logging::AppLogger::root();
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

GifCardsController::GifCardsController() = default;
GifCardsController::~GifCardsController() = default;

bool GifCardsController::served() const {
    return ref().read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs"));
}

GifCardsState GifCardsController::build() {
    auto port = ref().read(net::gatewayPortProvider);
    subscriptions_.push_back(port->on(QStringLiteral("gifs:catalog-added"), [this](const Json& payload) {
        if (!payload.is_object()) return;
        try {
            const auto card = GifCatalogCardPayload::fromJson(payload);
            gifsLog().info(QStringLiteral("gifs catalog.added item=") + card.gifItemId +
                           QStringLiteral(" message=") + card.messageId);
            GifCardsState next = state();
            next.cards.insert(card.messageId, card);
            setState(std::move(next));
        } catch (...) {
            gifsLog().warning(QStringLiteral("gifs event.error: gifs:catalog-added ") +
                              net::errorText(std::current_exception()));
        }
    }));
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.ready && (!previous || !previous->ready) && next.features.contains(QStringLiteral("gifs")))
            state::spawn(loadPending(), QStringLiteral("gifs pending cards"));
    });
    ref().onDispose([this] {
        for (auto& end : subscriptions_) end();
        subscriptions_.clear();
    });
    if (served()) state::spawn(loadPending(), QStringLiteral("gifs pending cards"));
    return {};
}

QCoro::Task<> GifCardsController::loadPending() {
    auto alive = aliveToken();
    try {
        auto task = ref().read(net::gifOpsProvider).gifCatalogPending();
        const auto cards = co_await std::move(task);
        if (!alive || !mounted()) co_return;
        GifCardsState next = state();
        for (const auto& card : cards) next.cards.insert(card.messageId, card);
        setState(std::move(next));
    } catch (...) {
        gifsLog().warning(QStringLiteral("gifs catalog.pending.error: ") +
                          net::errorText(std::current_exception()));
    }
}

void GifCardsController::dismissCard(const QString& messageId) {
    if (!state().cards.contains(messageId)) return;
    GifCardsState next = state();
    next.cards.remove(messageId);
    setState(std::move(next));
}

void GifCardsController::putBack(const GifCatalogCardPayload& card) {
    if (!mounted() || state().cards.contains(card.messageId)) return;
    GifCardsState next = state();
    next.cards.insert(card.messageId, card);
    setState(std::move(next));
}

QCoro::Task<> GifCardsController::finishCard(GifCatalogCardPayload card, QStringList tags) {
    auto alive = aliveToken();
    dismissCard(card.messageId);
    try {
        auto task = ref().read(net::gifOpsProvider).updateGifTags(card.gifItemId, gifCardTags(tags));
        co_await std::move(task);
    } catch (...) {
        if (alive) putBack(card);
        throw;
    }
}

QCoro::Task<> GifCardsController::hideCardAuthor(GifCatalogCardPayload card) {
    auto alive = aliveToken();
    dismissCard(card.messageId);
    try {
        auto task = ref().read(net::gifOpsProvider).setGifAnonymous(card.gifItemId);
        co_await std::move(task);
    } catch (...) {
        if (alive) putBack(card);
        throw;
    }
}

QCoro::Task<> GifCardsController::removeCardFromCatalog(GifCatalogCardPayload card) {
    auto alive = aliveToken();
    dismissCard(card.messageId);
    try {
        auto task = ref().read(net::gifOpsProvider).removeGifFromCatalog(card.gifItemId);
        co_await std::move(task);
    } catch (...) {
        if (alive) putBack(card);
        throw;
    }
}

const state::NotifierProvider<GifCardsController> gifCardsControllerProvider("gifCardsControllerProvider");

}  // namespace talemo::gifs

#include "features/expressions/emoji/custom_emoji.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/sticker_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/stickers/stickers_controller.h"

namespace talemo::expressions {

QString customEmojiMarkup(const contracts::StickerPayload& sticker) {
    return customEmojiToken(sticker.mediaId, sticker.format);
}

contracts::StickerPayload customEmojiPayload(const QString& mediaId, const QString& format) {
    Json j = Json::object();
    j["id"] = mediaId.toStdString();
    j["packId"] = "";
    j["mediaId"] = mediaId.toStdString();
    j["format"] = format.toStdString();
    return contracts::StickerPayload::fromJson(j);
}

CustomEmojiResolver::CustomEmojiResolver() = default;
CustomEmojiResolver::~CustomEmojiResolver() = default;

ResolvedEmojiMap CustomEmojiResolver::build() {
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.ready && (!previous || !previous->ready)) schedule();
    });
    ref().onDispose([this] { timer_.reset(); });
    return {};
}

void CustomEmojiResolver::request(const QString& mediaId) {
    if (state().contains(mediaId) || asked_.contains(mediaId) || pendingSet_.contains(mediaId)) return;
    pending_ << mediaId;
    pendingSet_.insert(mediaId);
    schedule();
}

void CustomEmojiResolver::schedule() {
    if (pending_.isEmpty()) return;
    if (timer_ && timer_->isActive()) return;
    if (!timer_) timer_ = ref().read(state::clockProvider)->createTimer([this] { ask(); });
    timer_->start(std::chrono::milliseconds(0));
}

void CustomEmojiResolver::ask() {
    const auto& connection = ref().read(net::gatewayConnectionProvider);
    if (!connection.ready) return;
    if (!connection.features.contains(QStringLiteral("customEmoji"))) {
        pending_.clear();
        pendingSet_.clear();
        return;
    }
    const QStringList batch = pending_.mid(0, kBatch);
    pending_ = pending_.mid(batch.size());
    for (const QString& id : batch) {
        pendingSet_.remove(id);
        asked_.insert(id);
    }
    state::spawnFor(aliveToken())(askBatch(this, aliveToken(), batch), QStringLiteral("emoji resolve"));
}

QCoro::Task<> CustomEmojiResolver::askBatch(CustomEmojiResolver* self, state::AliveToken alive,
                                            QStringList ids) {
    try {
        auto task = state::owned(alive, self->ref().read(net::stickerOpsProvider).resolveEmoji(ids));
        const auto answer = co_await task;
        ResolvedEmojiMap next = self->state();
        for (const ResolvedEmoji& e : answer) next.insert(e.mediaId, e);
        self->setState(std::move(next));
        self->schedule();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        // Back to the front of the queue: the next batch asks them again.
        QStringList back;
        for (const QString& id : ids) {
            self->asked_.remove(id);
            if (!self->pendingSet_.contains(id)) {
                back << id;
                self->pendingSet_.insert(id);
            }
        }
        self->pending_ = back + self->pending_;
        logging::AppLogger::root().warning(QStringLiteral("emoji resolve.error n=") +
                                           QString::number(ids.size()) + QStringLiteral(": ") +
                                           state::errorText(std::current_exception()));
    }
}

namespace {

void addPack(ResolvedEmojiMap& index, const contracts::StickerPackPayload& pack) {
    const bool emojiPack = pack.isEmoji();
    for (const contracts::StickerPayload& s : pack.stickers) {
        const auto it = index.constFind(s.mediaId);
        if (it != index.constEnd() && !(emojiPack && it->kind != QStringLiteral("emoji"))) continue;
        Json j = Json::object();
        j["mediaId"] = s.mediaId.toStdString();
        j["packId"] = pack.id.toStdString();
        if (s.name) j["name"] = s.name->toStdString();
        const auto list = s.emojiList();
        if (!list.empty()) j["emoji"] = list.front().toStdString();
        j["kind"] = pack.kind.toStdString();
        j["textColor"] = emojiPack && pack.textColor;
        index.insert(s.mediaId, ResolvedEmoji::fromJson(j));
    }
}

}  // namespace

ResolvedEmojiMap localEmojiIndexOf(const json::List<contracts::StickerPackPayload>& packs,
                                   const std::vector<contracts::ServerExpressionsPayload>& servers) {
    ResolvedEmojiMap index;
    for (const auto& p : packs) addPack(index, p);
    for (const auto& server : servers) {
        for (const auto& p : server.emoji) addPack(index, p);
        for (const auto& p : server.stickers) addPack(index, p);
    }
    return index;
}

const state::NotifierProvider<CustomEmojiResolver> customEmojiResolverProvider("customEmojiResolverProvider");

QSet<QString> serverEmojiTokens(state::Ref& ref, const QString& serverId) {
    const auto packs = ref.select(stickersControllerProvider, [serverId](const StickersState& s) {
        const auto it = s.serverPacks.constFind(serverId);
        return it == s.serverPacks.constEnd() ? json::List<contracts::StickerPackPayload>() : it->emoji;
    });
    QSet<QString> tokens;
    for (const contracts::StickerPackPayload& pack : packs)
        for (const contracts::StickerPayload& item : pack.stickers)
            tokens.insert(customEmojiToken(item.mediaId, item.format));
    return tokens;
}

const state::Provider<std::shared_ptr<const ResolvedEmojiMap>> localEmojiIndexProvider(
    "localEmojiIndexProvider",
    [](state::Ref& ref) {
        const auto packs =
            ref.select(stickersControllerProvider, [](const StickersState& s) { return s.packs; });
        const auto servers =
            ref.select(stickersControllerProvider, [](const StickersState& s) { return s.serverPacks; });
        QStringList ids = servers.keys();
        ids.sort();
        std::vector<contracts::ServerExpressionsPayload> ordered;
        for (const QString& id : ids) ordered.push_back(servers.value(id));
        return std::make_shared<const ResolvedEmojiMap>(localEmojiIndexOf(packs, ordered));
    },
    // Kept for the account: every paint of a custom emoji looks it up, and it is made again only when the
    // packs change.
    state::Disposal::keepAlive);

const state::ProviderFamily<std::optional<ResolvedEmoji>, QString> customEmojiInfoProvider(
    "customEmojiInfoProvider",
    [](state::Ref& ref, const QString& id) -> std::optional<ResolvedEmoji> {
        const auto local =
            ref.select(localEmojiIndexProvider, [id](const std::shared_ptr<const ResolvedEmojiMap>& m) {
                const auto it = m->constFind(id);
                return it == m->constEnd() ? std::optional<ResolvedEmoji>()
                                           : std::optional<ResolvedEmoji>(*it);
            });
        if (local) return local;
        const auto resolved = ref.select(customEmojiResolverProvider, [id](const ResolvedEmojiMap& m) {
            const auto it = m.constFind(id);
            return it == m.constEnd() ? std::optional<ResolvedEmoji>() : std::optional<ResolvedEmoji>(*it);
        });
        if (resolved) return resolved;
        const auto& stickers = ref.read(stickersControllerProvider);
        if (!stickers.loaded && !stickers.loading) {
            auto alive = ref.aliveToken();
            auto* controller = &ref.read(stickersControllerProvider.notifier());
            state::scheduleMicrotask([alive, controller] {
                if (!alive) return;
                const state::Owner owner(controller->aliveToken());
                state::spawnFor(owner)(controller->ensureLoaded(), QStringLiteral("stickers ensure"));
            });
        }
        ref.read(customEmojiResolverProvider.notifier()).request(id);
        return std::nullopt;
    },
    state::Disposal::autoDispose);

std::optional<ResolvedEmoji> knownCustomEmoji(state::ProviderContainer& container, const QString& mediaId) {
    const auto local = container.read(localEmojiIndexProvider);
    if (const auto it = local->constFind(mediaId); it != local->constEnd()) return *it;
    const auto& resolved = container.read(customEmojiResolverProvider);
    if (const auto it = resolved.constFind(mediaId); it != resolved.constEnd()) return *it;
    return std::nullopt;
}

}  // namespace talemo::expressions

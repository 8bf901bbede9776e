#include "features/expressions/stickers/stickers_controller.h"

#include <QDateTime>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/sticker_upload_refused.h"
#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/net/ops/sticker_ops.h"
#include "core/net/ops/sticker_results.gen.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::expressions {

namespace {

const logging::Logger& stickersLog() {
    return logging::AppLogger::root();
}

}  // namespace

bool StickersState::isFave(const QString& stickerId) const {
    return std::any_of(faves.begin(), faves.end(),
                       [&](const StickerPayload& s) { return s.id == stickerId; });
}

std::optional<QString> StickersState::emojiForMedia(const QString& mediaId) const {
    for (const StickerPackPayload& pack : packs) {
        for (const StickerPayload& s : pack.stickers) {
            if (s.mediaId != mediaId) continue;
            const auto list = s.emojiList();
            if (list.empty() || list.front().isEmpty()) return std::nullopt;
            return list.front();
        }
    }
    return std::nullopt;
}

json::List<StickerPayload> stickerListWith(const json::List<StickerPayload>& list,
                                           const StickerPayload& sticker, std::size_t max) {
    std::vector<StickerPayload> out{sticker};
    for (const StickerPayload& s : list) {
        if (out.size() >= max) break;
        if (s.id != sticker.id) out.push_back(s);
    }
    if (out.size() > max) out.resize(max);
    return json::List<StickerPayload>(std::move(out));
}

bool isBuiltinPack(const StickerPackPayload& pack) {
    return !pack.ownerId && !pack.anonymous;
}

std::vector<StickerPackPayload> panelStickerPacks(const json::List<StickerPackPayload>& packs,
                                                  bool raiseUsed) {
    std::vector<StickerPackPayload> kept;
    for (const StickerPackPayload& p : packs)
        if (!p.isEmoji() && !p.archived) kept.push_back(p);
    if (!raiseUsed) return kept;
    std::vector<StickerPackPayload> builtin;
    std::vector<StickerPackPayload> rest;
    for (const StickerPackPayload& p : kept) (isBuiltinPack(p) ? builtin : rest).push_back(p);
    std::stable_sort(rest.begin(), rest.end(), [](const StickerPackPayload& a, const StickerPackPayload& b) {
        if (a.lastUsedAt && b.lastUsedAt)
            return b.lastUsedAt->microsecondsSinceEpoch() < a.lastUsedAt->microsecondsSinceEpoch();
        return a.lastUsedAt.has_value() && !b.lastUsedAt.has_value();
    });
    builtin.insert(builtin.end(), rest.begin(), rest.end());
    return builtin;
}

StickersController::StickersController()
    : retry_(std::make_unique<net::BootstrapRetry>(QStringLiteral("stickers"))) {}

StickersController::~StickersController() = default;

StickersState StickersController::build() {
    auto port = ref().read(net::gatewayPortProvider);
    const auto subscribe = [&](const char* event, std::function<void(const Json&)> handler) {
        const QString name = QString::fromLatin1(event);
        subscriptions_.push_back(port->on(name, [name, handler = std::move(handler)](const Json& payload) {
            try {
                handler(payload);
            } catch (...) {
                stickersLog().warning(QStringLiteral("stickers event.error: ") + name + ' ' +
                                      state::errorText(std::current_exception()));
            }
        }));
    };
    subscribe("stickers:changed", [this](const Json& p) { onChanged(p); });
    subscribe("servers:expressions-changed", [this](const Json& p) {
        if (!p.is_object()) return;
        const auto it = p.find("serverId");
        if (it == p.end() || !it->is_string()) return;
        const QString id = QString::fromStdString(it->get<std::string>());
        if (!state().serverPacks.contains(id)) return;
        stickersLog().info(QStringLiteral("stickers server.changed server=") + id);
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(refreshServerPacks(id), QStringLiteral("stickers server packs"));
    });
    subscribe("stickers:upload-ready", [this](const Json& p) {
        if (!p.is_object()) return;
        deliverUpload(contracts::StickerUploadResult::fromJson(p));
    });
    subscribe("stickers:convert-ready", [this](const Json& p) {
        if (!p.is_object()) return;
        const auto id = p.find("packId");
        if (id == p.end() || !id->is_string()) return;
        ConvertReady record;
        record.packId = QString::fromStdString(id->get<std::string>());
        const auto skipped = p.find("skipped");
        if (skipped != p.end() && skipped->is_number()) {
            const double n = skipped->get<double>();
            record.skipped = n > 0 && n < 1e9 ? static_cast<int>(n) : 0;
        }
        stickersLog().info(QStringLiteral("stickers convert.ready pack=") + record.packId);
        convertReady_.add(record);
    });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.ready && (!previous || !previous->ready)) {
            serverPacksSeen_ = serverPacksKnown();
            // The loads are this controller's.
            const state::Owner owner(aliveToken());
            if (state().loaded) {
                auto alive = aliveToken();
                state::spawnFor(owner)(
                    retry_->run(bootstrap::aliveAttempt(alive, [this] { return load(); }),
                                [this, alive] {
                                    return alive && ref().read(net::gatewayConnectionProvider).connected;
                                }),
                    QStringLiteral("stickers bootstrap"));
            }
            state::spawnFor(owner)(askConverting(), QStringLiteral("stickers upload status"));
            for (const QString& id : state().serverPacks.keys())
                state::spawnFor(owner)(refreshServerPacks(id), QStringLiteral("stickers server packs"));
        } else if (!next.connected) {
            retry_->cancel();
        }
    });
    serverPacksSeen_ = serverPacksKnown();
    ref().onDispose([this] {
        for (auto& end : subscriptions_) end();
        subscriptions_.clear();
        scopeTimer_.reset();
        retry_->cancel();
        uploadListeners_.clear();
    });
    return {};
}

void StickersController::update(const std::function<void(StickersState&)>& change) {
    if (!mounted()) return;
    StickersState next = state();
    change(next);
    setState(std::move(next));
}

bool StickersController::serverPacksKnown() const {
    return ref().read(net::gatewayConnectionProvider).features.contains(QStringLiteral("serverPacks"));
}

QCoro::Task<> StickersController::ensureLoaded() {
    if (state().loaded || state().loading) co_return;
    auto task = load();
    co_await std::move(task);
}

QCoro::Task<bool> StickersController::load() {
    const int generation = ++loadGeneration_;
    update([](StickersState& s) {
        s.loading = true;
        s.error.reset();
    });
    const net::StickerOps ops = ref().read(net::stickerOpsProvider);
    try {
        contracts::StickerSetPayload set;
        if (serverPacksKnown()) {
            auto task = state::owned(aliveToken(), ops.listStickerSet());
            set = co_await task;
        } else {
            auto task = state::owned(aliveToken(), ops.listStickerPacks());
            auto packs = co_await task;
            set = contracts::StickerSetPayload::fromJson(Json::object());
            set = set.copyWith({.packs = json::List<StickerPackPayload>(std::move(packs))});
        }
        // A load overtaken by a later one leaves the result to it.
        if (generation != loadGeneration_) co_return true;
        const bool ready = ref().read(net::gatewayConnectionProvider).ready;
        update([&](StickersState& s) {
            s.packs = set.packs;
            if (ready) {
                s.faves = set.faves;
                s.recents = set.recents;
            }
            s.loading = false;
            s.loaded = true;
        });
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString text = state::errorText(std::current_exception());
        stickersLog().warning(QStringLiteral("stickers packs.error: ") + text);
        if (generation == loadGeneration_)
            update([&](StickersState& s) {
                s.loading = false;
                s.error = text;
            });
        co_return false;
    }
}

void StickersController::onChanged(const Json& payload) {
    if (!state().loaded) return;
    QString scope;
    if (payload.is_object()) {
        const auto it = payload.find("scope");
        if (it != payload.end() && it->is_string()) scope = QString::fromStdString(it->get<std::string>());
    }
    pendingScopes_.insert(scope);
    if (!scopeTimer_) scopeTimer_ = ref().read(state::clockProvider)->createTimer([this] { reloadScopes(); });
    scopeTimer_->stop();
    scopeTimer_->start(scopeDebounce);
}

void StickersController::reloadScopes() {
    const QSet<QString> scopes = std::exchange(pendingScopes_, {});
    QStringList names(scopes.begin(), scopes.end());
    names.sort();
    stickersLog().info(QStringLiteral("stickers changed.reload scopes=") + names.join(','));
    const bool listsOnly = std::all_of(scopes.begin(), scopes.end(), [](const QString& s) {
        return s == QLatin1String("faves") || s == QLatin1String("recents");
    });
    if (listsOnly) {
        if (scopes.contains(QStringLiteral("faves")))
            state::spawnFor(aliveToken())(loadFaves(), QStringLiteral("stickers faves"));
        if (scopes.contains(QStringLiteral("recents")))
            state::spawnFor(aliveToken())(loadRecents(), QStringLiteral("stickers recents"));
        return;
    }
    state::spawnFor(aliveToken())(load(), QStringLiteral("stickers load"));
}

QCoro::Task<> StickersController::loadFaves() {
    if (!serverPacksKnown()) co_return;
    try {
        auto task = state::owned(aliveToken(), ref().read(net::stickerOpsProvider).listFaveStickers());
        auto faves = co_await task;
        update([&](StickersState& s) { s.faves = json::List<StickerPayload>(std::move(faves)); });
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers faves.error: "), std::current_exception());
    }
}

QCoro::Task<> StickersController::loadRecents() {
    if (!serverPacksKnown()) co_return;
    try {
        auto task = state::owned(aliveToken(), ref().read(net::stickerOpsProvider).listRecentStickers());
        auto recents = co_await task;
        update([&](StickersState& s) { s.recents = json::List<StickerPayload>(std::move(recents)); });
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers recents.error: "), std::current_exception());
    }
}

QCoro::Task<std::optional<ServerExpressionsPayload>> StickersController::refreshServerPacks(
    QString serverId) {
    if (!serverPacksKnown()) co_return std::nullopt;
    try {
        auto task =
            state::owned(aliveToken(), ref().read(net::serverOpsProvider).serverExpressions(serverId));
        ServerExpressionsPayload payload = co_await task;
        setServerPacks(payload);
        co_return payload;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (const net::GatewayException& e) {
        stickersLog().warning(QStringLiteral("stickers server.error server=") + serverId +
                              QStringLiteral(": ") + state::errorText(std::current_exception()));
        if (e.message() == QLatin1String("not_member") && state().serverPacks.contains(serverId))
            update([&](StickersState& s) { s.serverPacks.remove(serverId); });
    } catch (...) {
        stickersLog().warning(QStringLiteral("stickers server.error server=") + serverId +
                              QStringLiteral(": ") + state::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ServerExpressionsPayload>> StickersController::ensureServerPacks(QString serverId) {
    const auto it = state().serverPacks.constFind(serverId);
    if (it != state().serverPacks.constEnd()) co_return *it;
    auto task = refreshServerPacks(serverId);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QString>> StickersController::fave(StickerPayload sticker, bool on) {
    // The list before, put back as it was if the server refuses (the reload that follows corrects it).
    const json::List<StickerPayload> before = state().faves;
    update([&](StickersState& s) {
        if (on) {
            s.faves = stickerListWith(s.faves, sticker, 10);
        } else {
            std::vector<StickerPayload> kept;
            for (const StickerPayload& f : s.faves)
                if (f.id != sticker.id) kept.push_back(f);
            s.faves = json::List<StickerPayload>(std::move(kept));
        }
    });
    try {
        auto task =
            state::owned(aliveToken(), ref().read(net::stickerOpsProvider).faveSticker(sticker.id, on));
        net::FaveResult result = co_await task;
        update([&](StickersState& s) { s.faves = result.faves; });
        co_return result.evicted;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers fave.error: "), std::current_exception());
        update([&](StickersState& s) { s.faves = before; });
        state::spawnFor(aliveToken())(loadFaves(), QStringLiteral("stickers faves"));
        throw;
    }
}

QCoro::Task<> StickersController::removeRecent(StickerPayload sticker) {
    std::optional<std::size_t> place;
    for (std::size_t i = 0; i < state().recents.size(); ++i)
        if (state().recents[i].id == sticker.id && !place) place = i;
    update([&](StickersState& s) {
        std::vector<StickerPayload> kept;
        for (const StickerPayload& r : s.recents)
            if (r.id != sticker.id) kept.push_back(r);
        s.recents = json::List<StickerPayload>(std::move(kept));
    });
    try {
        auto task =
            state::owned(aliveToken(), ref().read(net::stickerOpsProvider).removeRecentSticker(sticker.id));
        auto recents = co_await task;
        update([&](StickersState& s) { s.recents = json::List<StickerPayload>(std::move(recents)); });
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers recent.remove.error: "), std::current_exception());
        if (place) {
            update([&](StickersState& s) {
                std::vector<StickerPayload> list = s.recents.toVector();
                const bool present = std::any_of(list.begin(), list.end(),
                                                 [&](const StickerPayload& r) { return r.id == sticker.id; });
                if (!present) list.insert(list.begin() + std::min(*place, list.size()), sticker);
                s.recents = json::List<StickerPayload>(std::move(list));
            });
            state::spawnFor(aliveToken())(loadRecents(), QStringLiteral("stickers recents"));
        }
        throw;
    }
}

void StickersController::noteSent(const StickerPayload& sticker) {
    update([&](StickersState& s) { s.recents = stickerListWith(s.recents, sticker, 20); });
    noteUsed(sticker.packId);
}

void StickersController::noteUsed(const QString& packId) {
    if (std::none_of(state().packs.begin(), state().packs.end(),
                     [&](const StickerPackPayload& p) { return p.id == packId; }))
        return;
    const json::Instant now = json::Instant::fromMilliseconds(QDateTime::currentMSecsSinceEpoch(), false);
    update([&](StickersState& s) {
        std::vector<StickerPackPayload> list;
        for (const StickerPackPayload& p : s.packs)
            list.push_back(p.id == packId ? p.copyWith({.lastUsedAt = now}) : p);
        s.packs = json::List<StickerPackPayload>(std::move(list));
    });
}

void StickersController::replacePack(const StickerPackPayload& pack) {
    update([&](StickersState& s) {
        std::vector<StickerPackPayload> list;
        for (const StickerPackPayload& p : s.packs) list.push_back(p.id == pack.id ? pack : p);
        s.packs = json::List<StickerPackPayload>(std::move(list));
    });
}

void StickersController::dropPack(const QString& packId) {
    update([&](StickersState& s) {
        std::vector<StickerPackPayload> list;
        for (const StickerPackPayload& p : s.packs)
            if (p.id != packId) list.push_back(p);
        s.packs = json::List<StickerPackPayload>(std::move(list));
    });
}

void StickersController::appendPack(const StickerPackPayload& pack) {
    update([&](StickersState& s) {
        std::vector<StickerPackPayload> list;
        for (const StickerPackPayload& p : s.packs)
            if (p.id != pack.id) list.push_back(p);
        list.push_back(pack);
        s.packs = json::List<StickerPackPayload>(std::move(list));
    });
}

QCoro::Task<StickerPackPayload> StickersController::installPack(QString packId) {
    auto task = state::owned(aliveToken(), ref().read(net::stickerOpsProvider).installStickerPack(packId));
    StickerPackPayload pack = co_await task;
    appendPack(pack);
    co_return pack;
}

QCoro::Task<> StickersController::uninstallPack(QString packId) {
    auto task = state::owned(aliveToken(), ref().read(net::stickerOpsProvider).uninstallStickerPack(packId));
    co_await task;
    dropPack(packId);
}

QCoro::Task<> StickersController::deletePack(QString packId) {
    auto task = state::owned(aliveToken(), ref().read(net::stickerOpsProvider).deleteStickerPack(packId));
    co_await task;
    dropPack(packId);
}

QCoro::Task<StickerPackPayload> StickersController::archivePack(QString packId, bool archived) {
    auto task =
        state::owned(aliveToken(), ref().read(net::stickerOpsProvider).archiveStickerPack(packId, archived));
    StickerPackPayload pack = co_await task;
    const bool held = std::any_of(state().packs.begin(), state().packs.end(),
                                  [&](const StickerPackPayload& p) { return p.id == pack.id; });
    if (held) {
        replacePack(pack);
    } else {
        update([&](StickersState& s) {
            std::vector<StickerPackPayload> list = s.packs.toVector();
            list.push_back(pack);
            s.packs = json::List<StickerPackPayload>(std::move(list));
        });
    }
    co_return pack;
}

QCoro::Task<StickerPackPayload> StickersController::updatePack(QString packId, std::optional<QString> title,
                                                               std::optional<QString> shortName,
                                                               std::optional<bool> anonymous,
                                                               std::optional<bool> textColor,
                                                               std::optional<QString> thumbStickerId) {
    const net::StickerOps ops = ref().read(net::stickerOpsProvider);
    auto task = state::owned(
        aliveToken(), ops.updateStickerPack(packId, title, shortName, thumbStickerId, anonymous, textColor));
    StickerPackPayload pack = co_await task;
    replacePack(pack);
    co_return pack;
}

QCoro::Task<StickerPackPayload> StickersController::getPack(QString packId) {
    auto task = ref().read(net::stickerOpsProvider).getStickerPack(packId);
    StickerPackPayload pack = co_await std::move(task);
    co_return pack;
}

QCoro::Task<StickerPackPayload> StickersController::getPackByLink(std::optional<QString> packId,
                                                                  std::optional<QString> shortName) {
    auto task = ref().read(net::stickerOpsProvider).stickerPackByLink(packId, shortName);
    StickerPackPayload pack = co_await std::move(task);
    co_return pack;
}

namespace {

// Awaits a change's answer and stores it with `store` while the controller lives.
template <class Self, class T>
QCoro::Task<T> storedBy(Self* self, state::AliveToken alive, QCoro::Task<T> task,
                        void (Self::*store)(const T&)) {
    T answer = co_await std::move(task);
    if (alive) (self->*store)(answer);
    co_return answer;
}

}  // namespace

QCoro::Task<> StickersController::reorderPacks(QStringList packIds) {
    update([&](StickersState& s) {
        QHash<QString, StickerPackPayload> byId;
        for (const StickerPackPayload& p : s.packs) byId.insert(p.id, p);
        std::vector<StickerPackPayload> ordered;
        QSet<QString> given;
        for (const QString& id : packIds) {
            given.insert(id);
            const auto it = byId.constFind(id);
            if (it != byId.constEnd()) ordered.push_back(*it);
        }
        std::vector<StickerPackPayload> list;
        for (const StickerPackPayload& p : s.packs)
            if (!given.contains(p.id) && isBuiltinPack(p)) list.push_back(p);
        list.insert(list.end(), ordered.begin(), ordered.end());
        for (const StickerPackPayload& p : s.packs)
            if (!given.contains(p.id) && !isBuiltinPack(p)) list.push_back(p);
        s.packs = json::List<StickerPackPayload>(std::move(list));
    });
    try {
        auto task =
            state::owned(aliveToken(), ref().read(net::stickerOpsProvider).reorderStickerPacks(packIds));
        co_await task;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers reorder.error: "), std::current_exception());
        state::spawnFor(aliveToken())(load(), QStringLiteral("stickers reload"));
        throw;
    }
}

QCoro::Task<StickerPackPayload> StickersController::createPack(
    QString title, QString kind, std::optional<QString> shortName, bool anonymous, bool textColor,
    std::vector<contracts::NewStickerSpec> stickers) {
    const net::StickerOps ops = ref().read(net::stickerOpsProvider);
    auto task = state::owned(
        aliveToken(), ops.createStickerPack(title, kind, shortName, anonymous, textColor,
                                            json::List<contracts::NewStickerSpec>(std::move(stickers))));
    StickerPackPayload pack = co_await task;
    appendPack(pack);
    co_return pack;
}

QCoro::Task<StickerPackPayload> StickersController::addStickers(
    QString packId, std::vector<contracts::NewStickerSpec> stickers) {
    auto task = ref()
                    .read(net::stickerOpsProvider)
                    .addStickersToPack(packId, json::List<contracts::NewStickerSpec>(std::move(stickers)));
    return storedBy(this, aliveToken(), std::move(task), &StickersController::replacePack);
}

QCoro::Task<StickerPackPayload> StickersController::removeSticker(QString packId, QString stickerId) {
    auto task = ref().read(net::stickerOpsProvider).removeStickerFromPack(packId, stickerId);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::replacePack);
}

QCoro::Task<StickerPackPayload> StickersController::updateSticker(QString stickerId,
                                                                  std::optional<QStringList> emojis,
                                                                  std::optional<QStringList> keywords,
                                                                  std::optional<QString> mediaId,
                                                                  std::optional<QString> name) {
    auto task = ref().read(net::stickerOpsProvider).updateSticker(stickerId, emojis, keywords, name, mediaId);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::replacePack);
}

QCoro::Task<StickerPackPayload> StickersController::reorderStickers(QString packId, QStringList stickerIds) {
    auto task = ref().read(net::stickerOpsProvider).reorderStickers(packId, stickerIds);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::replacePack);
}

QCoro::Task<StickerPackPayload> StickersController::convertToEmoji(QString packId) {
    auto task = ref().read(net::stickerOpsProvider).convertToEmojiPack(packId);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::appendPack);
}

QCoro::Task<std::vector<StickerPayload>> StickersController::searchStickers(QString query,
                                                                            QStringList emojis) {
    if (!serverPacksKnown()) co_return {};
    auto task = ref().read(net::stickerOpsProvider).searchStickers(query, emojis);
    auto found = co_await std::move(task);
    co_return found;
}

QCoro::Task<std::vector<StickerPackPayload>> StickersController::searchPacks(QString query) {
    auto task = ref().read(net::stickerOpsProvider).searchStickerPacks(query);
    auto found = co_await std::move(task);
    co_return found;
}

QCoro::Task<StickersController::ShortNameAnswer> StickersController::isShortNameFree(
    QString shortName, std::optional<QString> packId) {
    auto task = ref().read(net::stickerOpsProvider).isStickerShortNameFree(shortName, packId);
    const net::ShortNameCheck check = co_await std::move(task);
    co_return ShortNameAnswer{.free = check.free, .malformed = check.malformed};
}

void StickersController::setServerPacks(const ServerExpressionsPayload& payload) {
    update([&](StickersState& s) { s.serverPacks.insert(payload.serverId, payload); });
}

QCoro::Task<ServerExpressionsPayload> StickersController::addServerPack(QString serverId, QString packId) {
    auto task = ref().read(net::serverOpsProvider).addServerExpression(serverId, packId);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::setServerPacks);
}

QCoro::Task<ServerExpressionsPayload> StickersController::removeServerPack(QString serverId, QString packId) {
    auto task = ref().read(net::serverOpsProvider).removeServerExpression(serverId, packId);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::setServerPacks);
}

QCoro::Task<ServerExpressionsPayload> StickersController::reorderServerPacks(QString serverId, QString kind,
                                                                             QStringList packIds) {
    auto task = ref().read(net::serverOpsProvider).reorderServerExpressions(serverId, kind, packIds);
    return storedBy(this, aliveToken(), std::move(task), &StickersController::setServerPacks);
}

QCoro::Task<contracts::StickerUploadAnswer> StickersController::uploadFile(QString file, QString kind) {
    auto rest = std::dynamic_pointer_cast<net::RestClient>(ref().read(net::restClientProvider));
    if (!rest) throw std::logic_error("stickers: no REST client");
    auto task = state::owned(aliveToken(), rest->uploadSticker(file, kind));
    contracts::StickerUploadAnswer answer = co_await task;
    if (answer.ready || !answer.uploadId) co_return answer;
    // The result may have been pushed before this answer came: it was kept for its id.
    const QString id = *answer.uploadId;
    dropStaleEarlyUploads();
    const auto early = std::find_if(earlyUploads_.begin(), earlyUploads_.end(),
                                    [&](const EarlyUpload& e) { return e.result.uploadId == id; });
    if (early != earlyUploads_.end()) {
        contracts::StickerUploadResult result = std::move(early->result);
        earlyUploads_.erase(early);
        stickersLog().info(QStringLiteral("stickers upload.ready id=") + id + QStringLiteral(" ok=") +
                           (result.ready ? QStringLiteral("true") : QStringLiteral("false")));
        if (!result.ready)
            throw contracts::StickerUploadRefused(result.error.value_or(contracts::StickerUploadError{}));
        answer.ready = std::move(result.ready);
        co_return answer;
    }
    pendingUploads_.insert(id);
    // A result that never comes as an event is asked for after a while.
    if (!statusTimer_)
        statusTimer_ = ref().read(state::clockProvider)->createTimer([this] {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(askConverting(), QStringLiteral("stickers upload status"));
        });
    statusTimer_->start(kUploadStatusAfter);
    co_return answer;
}

void StickersController::dropStaleEarlyUploads() {
    const auto now = ref().read(state::clockProvider)->monotonicNow();
    std::erase_if(earlyUploads_, [&](const EarlyUpload& e) { return now - e.at >= kEarlyUploadLife; });
}

void StickersController::keepEarlyUpload(const contracts::StickerUploadResult& result) {
    dropStaleEarlyUploads();
    std::erase_if(earlyUploads_, [&](const EarlyUpload& e) { return e.result.uploadId == result.uploadId; });
    earlyUploads_.push_back(EarlyUpload{result, ref().read(state::clockProvider)->monotonicNow()});
    while (earlyUploads_.size() > kEarlyUploadsKept) earlyUploads_.erase(earlyUploads_.begin());
}

int StickersController::listenUploadResults(UploadListener listener) {
    const int id = nextUploadListener_++;
    uploadListeners_.emplace_back(id, std::move(listener));
    return id;
}

void StickersController::endUploadResults(int id) {
    std::erase_if(uploadListeners_, [id](const auto& entry) { return entry.first == id; });
}

bool StickersController::forgetUpload(const QString& uploadId) {
    return pendingUploads_.remove(uploadId);
}

void StickersController::deliverUpload(const contracts::StickerUploadResult& result) {
    if (!pendingUploads_.remove(result.uploadId)) {
        // Not asked for yet: the upload's own answer may still be on its way.
        if (!result.uploadId.isEmpty()) keepEarlyUpload(result);
        return;
    }
    stickersLog().info(QStringLiteral("stickers upload.ready id=") + result.uploadId +
                       QStringLiteral(" ok=") +
                       (result.ready ? QStringLiteral("true") : QStringLiteral("false")));
    // A listener may end its listening (or another's) while it runs.
    const auto listeners = uploadListeners_;
    for (const auto& [id, listener] : listeners) {
        const bool still = std::any_of(uploadListeners_.begin(), uploadListeners_.end(),
                                       [id = id](const auto& entry) { return entry.first == id; });
        if (still) listener(result);
    }
}

QCoro::Task<> StickersController::askConverting() {
    if (pendingUploads_.isEmpty()) co_return;
    try {
        auto task = state::owned(
            aliveToken(), ref().read(net::stickerOpsProvider).stickerUploadStatus(pendingUploads_.values()));
        const std::vector<contracts::StickerUploadResult> results = co_await task;
        for (const auto& result : results) deliverUpload(result);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("stickers upload.status.error: "), std::current_exception());
    }
}

const state::NotifierProvider<StickersController> stickersControllerProvider("stickersControllerProvider");

}  // namespace talemo::expressions

#include "features/safes/safe_media_store.h"

#include <QImageReader>
#include <QPixmapCache>
#include <QWidget>

#include "core/logging/app_logger.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/media_cache.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "features/safes/sealed_file.h"

namespace talemo::safes {

namespace {

const logging::Logger& storeLog() {
    return logging::AppLogger::root();
}

}  // namespace

SafeMediaStore::SafeMediaStore(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                               AbsoluteUrl absoluteUrl, SafeKeyring* keyring)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      absoluteUrl_(std::move(absoluteUrl)),
      keyring_(keyring) {}

SafeMediaStore::~SafeMediaStore() {
    *alive_ = false;
    wipe();
}

QCoro::Task<std::optional<QByteArray>> SafeMediaStore::plainOf(contracts::AttachmentPayload attachment) {
    if (!attachment.id) co_return std::nullopt;
    const QString id = *attachment.id;
    if (const auto hit = plain_.constFind(id); hit != plain_.constEnd()) {
        order_.remove(id);
        order_.push_back(id);
        co_return *hit;
    }
    auto& flight = pending_[id];
    if (!flight) flight = std::make_shared<state::SingleFlight<std::optional<QByteArray>>>();
    auto keep = flight;  // the flight outlives a wipe that drops it from the map
    auto running = keep->run([this, attachment, id] { return open(attachment, id); });
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QByteArray>> SafeMediaStore::open(contracts::AttachmentPayload attachment,
                                                            QString id) {
    const auto entry = keyring_->entryOf(id);
    if (!entry) co_return std::nullopt;
    const std::uint64_t generation = generation_;
    const auto alive = alive_;
    QByteArray sealed;
    try {
        auto fetching = sealedOf(attachment.url);
        sealed = co_await std::move(fetching);
    } catch (const std::exception& e) {
        storeLog().warning(QStringLiteral("safe.media.fetch.failed id=") + id + QStringLiteral(": ") +
                           QString::fromUtf8(e.what()));
        throw;
    }
    if (!*alive || generation != generation_) co_return std::nullopt;
    auto sealer = keyring_->ensureSealer();
    if (!sealer) co_return std::nullopt;
    auto cipher = sealer->chunkCipher(entry->file.key);
    std::optional<QByteArray> plain;
    try {
        plain = openSafeBytes(sealed, safeFileAd(entry->conversationId), *cipher);
    } catch (...) {
        cipher->dispose();
        throw;
    }
    cipher->dispose();
    if (!plain) {
        storeLog().warning(QStringLiteral("safe.media.unreadable id=") + id);
        co_return std::nullopt;
    }
    if (generation != generation_) {
        zeroBytes(*plain);
        co_return std::nullopt;
    }
    keep(id, *plain);
    co_return plain;
}

QCoro::Task<QByteArray> SafeMediaStore::sealedOf(QString url) {
    const QString absolute = absoluteUrl_ ? absoluteUrl_(url) : url;
    const QString key = media::CachedMediaImage::keyForUrl(absolute);
    auto cache = cache_;
    if (cache) {
        auto reading = cache->get(key);
        if (auto hit = co_await std::move(reading)) co_return *hit;
    }
    auto fetching = fetch_(absolute);
    QByteArray bytes = co_await std::move(fetching);
    if (cache) {
        try {
            auto storing = cache->put(key, bytes);
            co_await std::move(storing);
        } catch (const std::exception& e) {
            storeLog().warning(QStringLiteral("mediaCache.store.failed: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return bytes;
}

void SafeMediaStore::keep(const QString& id, const QByteArray& bytes) {
    if (bytes.size() > kBudget) return;
    if (plain_.contains(id)) {
        total_ -= plain_.value(id).size();
        order_.remove(id);
    }
    plain_.insert(id, bytes);
    order_.push_back(id);
    total_ += bytes.size();
    while (total_ > kBudget && !order_.empty()) {
        const QString oldest = order_.front();
        order_.pop_front();
        QByteArray gone = plain_.take(oldest);
        total_ -= gone.size();
        zeroBytes(gone);
    }
}

SafeMediaStore::Picture SafeMediaStore::picture(const contracts::AttachmentPayload& attachment, QSize cover,
                                                QWidget* requester) {
    if (!attachment.id) return {Picture::Status::failed, {}};
    const QString key = *attachment.id;
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        it = pictures_.insert(key, PictureEntry{});
        state::spawn(loadPicture(attachment, key, cover), QStringLiteral("safe picture"));
    }
    if (it->picture.status == Picture::Status::loading && requester) it->requesters.emplace_back(requester);
    return it->picture;
}

QCoro::Task<> SafeMediaStore::loadPicture(contracts::AttachmentPayload attachment, QString key, QSize cover) {
    const auto alive = alive_;
    const std::uint64_t generation = generation_;
    Picture result{Picture::Status::failed, {}};
    try {
        auto opening = plainOf(attachment);
        std::optional<QByteArray> plain = co_await std::move(opening);
        if (!*alive) co_return;
        if (plain) {
            media::MediaDecodeLimits limits;
            limits.cover = cover;
            auto decoding = media::decodeMedia(*plain, false, limits);
            media::DecodedMedia decoded = co_await std::move(decoding);
            if (!*alive) co_return;
            if (!decoded.frames.empty())
                result = {Picture::Status::ready,
                          std::make_shared<const media::DecodedMedia>(std::move(decoded))};
        }
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        storeLog().info(QStringLiteral("safe.media.picture.failed id=") + key + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
    }
    if (generation != generation_) co_return;
    auto it = pictures_.find(key);
    if (it == pictures_.end()) co_return;
    it->picture = result;
    const auto requesters = std::move(it->requesters);
    it->requesters.clear();
    for (const auto& w : requesters)
        if (w) w->update();
}

QCoro::Task<bool> SafeMediaStore::openWith(contracts::AttachmentPayload attachment) {
    const auto entry = keyring_->entryOf(attachment.id);
    if (!entry) co_return false;
    std::optional<QByteArray> plain;
    try {
        auto opening = plainOf(attachment);
        plain = co_await std::move(opening);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!plain) co_return false;
    auto handing = openSafePlainWith(*plain, entry->file.name);
    co_return co_await std::move(handing);
}

void SafeMediaStore::wipe() {
    ++generation_;
    for (auto& bytes : plain_) zeroBytes(bytes);
    plain_.clear();
    order_.clear();
    total_ = 0;
    pending_.clear();
    pictures_.clear();
    QPixmapCache::clear();
    wipeSafeTempFiles();
    if (*alive_) storeLog().info(QStringLiteral("safe.media.wiped"));
}

const state::Provider<std::shared_ptr<SafeMediaStore>> safeMediaStoreProvider(
    "safeMediaStoreProvider", [](state::Ref& ref) -> std::shared_ptr<SafeMediaStore> {
        std::weak_ptr<net::RestClient> rest =
            std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        auto store = std::make_shared<SafeMediaStore>(
            ref.watch(media::mediaCacheProvider),
            ref.watch(media::mediaFetchOfKindProvider)(media::FetchKind::picture),
            [rest](const QString& url) {
                const auto client = rest.lock();
                return client ? client->absoluteUrl(url) : url;
            },
            &ref.read(safeKeyringProvider.notifier()));
        std::weak_ptr<SafeMediaStore> weak = store;
        // A key that disappears (a lock, a sign-out, another account) takes every opened byte along.
        ref.listen(safeKeyringProvider, [weak](const SafeKeys* previous, const SafeKeys& next) {
            if (!previous) return;
            for (auto it = previous->keys.cbegin(); it != previous->keys.cend(); ++it) {
                if (next.keys.contains(it.key())) continue;
                if (auto s = weak.lock()) s->wipe();
                return;
            }
        });
        return store;
    });

}  // namespace talemo::safes

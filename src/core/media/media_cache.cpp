#include "core/media/media_cache.h"

#include <QUrl>

#include "core/media/media_cache_store.h"
#include "core/platform/app_paths.h"
#include "core/platform/file_io_queue.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"

namespace talemo::media {

DiskMediaCache::DiskMediaCache(std::function<QString()> resolveFolder, std::int64_t maxBytes)
    : store_(std::make_shared<MediaCacheStore>(std::move(resolveFolder), maxBytes)) {}

// The store is captured by each job, so work in flight finishes even when the cache object is gone.
QCoro::Task<std::optional<QByteArray>> DiskMediaCache::get(QString key) {
    return platform::FileIoQueue::run([store = store_, key] { return store->get(key); });
}

QCoro::Task<> DiskMediaCache::put(QString key, QByteArray bytes) {
    return platform::FileIoQueue::run([store = store_, key, bytes] { store->put(key, bytes); });
}

QCoro::Task<> DiskMediaCache::clear() {
    return platform::FileIoQueue::run([store = store_] { store->clear(); });
}

QCoro::Task<MediaCacheStats> DiskMediaCache::stats() {
    return platform::FileIoQueue::run([store = store_] { return MediaCacheStats{store->totalBytes()}; });
}

QCoro::Task<> DiskMediaCache::setMaxBytes(std::int64_t maxBytes) {
    return platform::FileIoQueue::run([store = store_, maxBytes] { store->setMaxBytes(maxBytes); });
}

QCoro::Task<std::optional<QByteArray>> NoopMediaCache::get(QString) {
    co_return std::nullopt;
}
QCoro::Task<> NoopMediaCache::put(QString, QByteArray) {
    co_return;
}
QCoro::Task<> NoopMediaCache::clear() {
    co_return;
}
QCoro::Task<MediaCacheStats> NoopMediaCache::stats() {
    co_return MediaCacheStats{};
}

QString mediaCacheFolder() {
    return platform::AppPaths::applicationFolder() + QStringLiteral("/media_cache");
}

std::int64_t mediaCacheBudgetOf(int limitMb) {
    const std::int64_t mb = limitMb >= 1 ? limitMb : 512;
    return mb << 20;
}

std::shared_ptr<DiskMediaCache> createMediaCache(std::int64_t maxBytes) {
    return std::make_shared<DiskMediaCache>(&mediaCacheFolder, maxBytes);
}

QCoro::Task<> retuneMediaCache(std::shared_ptr<DiskMediaCache> cache, std::int64_t maxBytes) {
    co_await cache->setMaxBytes(maxBytes);
}

QString mediaKeyForUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return url;
    return parsed.path(QUrl::FullyEncoded);
}

const state::Provider<int> mediaCacheLimitMbProvider("mediaCacheLimitMbProvider",
                                                     [](state::Ref&) { return 0; });

const state::Provider<std::shared_ptr<MediaCache>> mediaCacheProvider(
    "mediaCacheProvider", [](state::Ref& ref) -> std::shared_ptr<MediaCache> {
        auto cache = createMediaCache(mediaCacheBudgetOf(ref.read(mediaCacheLimitMbProvider)));
        ref.listen(mediaCacheLimitMbProvider, [cache](const int* previous, const int& next) {
            if (previous && mediaCacheBudgetOf(*previous) == mediaCacheBudgetOf(next)) return;
            state::spawn(retuneMediaCache(cache, mediaCacheBudgetOf(next)),
                         QStringLiteral("mediaCache.retune"));
        });
        return cache;
    });

}  // namespace talemo::media

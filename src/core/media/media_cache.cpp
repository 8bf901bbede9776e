#include "core/media/media_cache.h"

#include <QStringList>
#include <QUrl>
#include <mutex>

#include "core/logging/app_logger.h"
#include "core/media/media_cache_store.h"
#include "core/platform/app_paths.h"
#include "core/platform/file_io_queue.h"

namespace talemo::media {

// Warnings of the file thread, logged on the caller's thread once its job is done (the logger's listeners
// run on the UI thread).
struct DiskMediaCache::Warnings {
    std::mutex mutex;
    QStringList lines;
    void add(const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    }
    void flush() {
        QStringList taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(lines);
        }
        for (const QString& line : taken) logging::AppLogger::root().warning(line);
    }
};

namespace {

// Runs a job of the store on the file thread; the store is captured by the job, so work in flight finishes
// even when the cache object is gone.
template <typename F>
auto onFileThread(std::shared_ptr<DiskMediaCache::Warnings> warnings, F job)
    -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto run = platform::FileIoQueue::run(std::move(job));
    if constexpr (std::is_void_v<T>) {
        std::exception_ptr error;
        try {
            co_await std::move(run);
        } catch (...) {
            error = std::current_exception();
        }
        warnings->flush();
        if (error) std::rethrow_exception(error);
    } else {
        T value = co_await std::move(run);
        warnings->flush();
        co_return value;
    }
}

}  // namespace

DiskMediaCache::DiskMediaCache(std::function<QString()> resolveFolder, std::int64_t maxBytes)
    : warnings_(std::make_shared<Warnings>()),
      store_(std::make_shared<MediaCacheStore>(std::move(resolveFolder), maxBytes,
                                               [w = warnings_](const QString& line) { w->add(line); })) {}

QCoro::Task<std::optional<QByteArray>> DiskMediaCache::get(QString key) {
    return onFileThread(warnings_, [store = store_, key] { return store->get(key); });
}

QCoro::Task<> DiskMediaCache::put(QString key, QByteArray bytes) {
    return onFileThread(warnings_, [store = store_, key, bytes] { store->put(key, bytes); });
}

QCoro::Task<> DiskMediaCache::clear() {
    return onFileThread(warnings_, [store = store_] { store->clear(); });
}

QCoro::Task<MediaCacheStats> DiskMediaCache::stats() {
    return onFileThread(warnings_, [store = store_] { return MediaCacheStats{store->totalBytes()}; });
}

QCoro::Task<> DiskMediaCache::setMaxBytes(std::int64_t maxBytes) {
    return onFileThread(warnings_, [store = store_, maxBytes] { store->setMaxBytes(maxBytes); });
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

}  // namespace talemo::media

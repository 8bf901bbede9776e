#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::media {

class MediaCacheStore;

struct MediaCacheStats {
    std::int64_t bytes = 0;  // the cache's running byte total
    bool operator==(const MediaCacheStats&) const = default;
};

// The media byte cache, keyed by any text (callers use mediaKeyForUrl). Every operation completes normally
// when the disk fails: a failed read is a miss, a failed store is logged and skipped.
class MediaCache {
public:
    virtual ~MediaCache() = default;
    virtual QCoro::Task<std::optional<QByteArray>> get(QString key) = 0;
    virtual QCoro::Task<> put(QString key, QByteArray bytes) = 0;
    virtual QCoro::Task<> clear() = 0;
    virtual QCoro::Task<MediaCacheStats> stats() = 0;
};

// The cache on disk (MediaCacheStore), its work run on the file thread one operation at a time in the order
// the calls were made. Creating it does no file work; the folder is resolved and scanned by the first
// operation.
class DiskMediaCache : public MediaCache {
public:
    DiskMediaCache(std::function<QString()> resolveFolder, std::int64_t maxBytes);

    QCoro::Task<std::optional<QByteArray>> get(QString key) override;
    QCoro::Task<> put(QString key, QByteArray bytes) override;
    QCoro::Task<> clear() override;
    QCoro::Task<MediaCacheStats> stats() override;
    QCoro::Task<> setMaxBytes(std::int64_t maxBytes);

    struct Warnings;

private:
    std::shared_ptr<Warnings> warnings_;
    std::shared_ptr<MediaCacheStore> store_;
};

// Stores nothing: `get` misses, `stats` reports 0 (providers that are only compared, never loaded).
class NoopMediaCache : public MediaCache {
public:
    QCoro::Task<std::optional<QByteArray>> get(QString key) override;
    QCoro::Task<> put(QString key, QByteArray bytes) override;
    QCoro::Task<> clear() override;
    QCoro::Task<MediaCacheStats> stats() override;
};

// The cache folder: "media_cache" in the application folder, the same for every profile.
QString mediaCacheFolder();

// The budget in bytes of a limit in megabytes: the limit when 1 or more, else 512, times 1,048,576.
std::int64_t mediaCacheBudgetOf(int limitMb);

std::shared_ptr<DiskMediaCache> createMediaCache(std::int64_t maxBytes);
QCoro::Task<> retuneMediaCache(std::shared_ptr<DiskMediaCache> cache, std::int64_t maxBytes);

// The key of a media URL: its path (scheme, host, port, query and fragment dropped); a text that does not
// parse as a URL is its own key. So a refreshed signed link and the same path on another host share it.
QString mediaKeyForUrl(const QString& url);

}  // namespace talemo::media

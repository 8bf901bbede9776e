#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace talemo::media {

// The disk side of the media cache: a flat folder with one file per entry, named by the SHA-256 of the key,
// bounded by a byte budget and evicted least recently used first (a read sets the file's modification time).
// No index is kept: sizes and ages come from the folder. Blocking; DiskMediaCache runs it off the UI thread,
// one operation at a time. The running total is an estimate of the folder's size, counted once by the first
// operation and then kept up by stores, evictions and clears.
class MediaCacheStore {
public:
    using ResolveFolder = std::function<QString()>;
    // Receives the warnings ("mediaCache.put.failed: ..."); by default they go to the root logger on the
    // calling thread.
    using Warn = std::function<void(const QString&)>;

    MediaCacheStore(ResolveFolder resolveFolder, std::int64_t maxBytes, Warn warn = nullptr);

    // The file name of an entry: 64 lowercase hexadecimal digits of the SHA-256 of the key's UTF-8 bytes.
    static QString fileNameFor(const QString& key);

    std::optional<QByteArray> get(const QString& key);
    void put(const QString& key, const QByteArray& bytes);
    // Deletes every file of the folder; throws when the folder cannot be listed.
    void clear();
    std::int64_t totalBytes();
    // Sets the budget; a smaller one evicts the oldest entries at once.
    void setMaxBytes(std::int64_t maxBytes);
    std::int64_t maxBytes() const;

    // The folder once resolved (empty before, and when it could not be resolved or created).
    QString folder();

private:
    void ensureInitialized();
    std::optional<QString> fileFor(const QString& key) const;
    void evictOverBudget();

    mutable std::mutex mutex_;
    ResolveFolder resolveFolder_;
    Warn warn_;
    std::int64_t maxBytes_;
    std::int64_t totalBytes_ = 0;
    QString folder_;
    bool initialized_ = false;
};

}  // namespace talemo::media

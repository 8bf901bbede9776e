#include "core/media/media_cache_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/platform/atomic_file.h"

namespace talemo::media {

namespace {

const QString kTempSuffix = QStringLiteral(".tmp");

std::runtime_error fileError(const QString& text) {
    return std::runtime_error(text.toStdString());
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The files of the folder (no sub-folders, no hidden filter), unsorted.
QFileInfoList listFiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) throw fileError(QStringLiteral("cannot list ") + folder);
    return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Unsorted);
}

}  // namespace

MediaCacheStore::MediaCacheStore(ResolveFolder resolveFolder, std::int64_t maxBytes, Warn warn)
    : resolveFolder_(std::move(resolveFolder)), warn_(std::move(warn)), maxBytes_(maxBytes) {
    if (!warn_) warn_ = [](const QString& text) { logging::AppLogger::root().warning(text); };
}

QString MediaCacheStore::fileNameFor(const QString& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void MediaCacheStore::ensureInitialized() {
    if (initialized_) return;
    initialized_ = true;  // a failed initialisation is not repeated
    try {
        const QString folder = resolveFolder_();
        if (folder.isEmpty() || !platform::AtomicFile::makeFolder(folder)) {
            throw fileError(QStringLiteral("cannot create ") + folder);
        }
        folder_ = folder;
        for (const QFileInfo& info : listFiles(folder_)) {
            if (info.fileName().endsWith(kTempSuffix)) {
                QFile::remove(info.filePath());  // an interrupted write
                continue;
            }
            totalBytes_ += info.size();
        }
    } catch (const std::exception& error) {
        warn_(QStringLiteral("mediaCache.init.failed: ") + errorText(error));
    }
}

std::optional<QString> MediaCacheStore::fileFor(const QString& key) const {
    if (folder_.isEmpty()) return std::nullopt;
    return folder_ + QLatin1Char('/') + fileNameFor(key);
}

std::optional<QByteArray> MediaCacheStore::get(const QString& key) {
    std::lock_guard lock(mutex_);
    ensureInitialized();
    const auto path = fileFor(key);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    file.close();
    // The entry's last use; a failure only makes it older for eviction.
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    return bytes;
}

void MediaCacheStore::put(const QString& key, const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    ensureInitialized();
    if (bytes.size() > maxBytes_) return;  // larger than the whole budget: never stored
    const auto path = fileFor(key);
    if (!path) return;
    const QString temp = *path + kTempSuffix;
    try {
        const QFileInfo old(*path);
        const std::optional<qint64> oldSize = old.isFile() ? std::optional<qint64>(old.size()) : std::nullopt;
        QString failure = platform::AtomicFile::writeFlushed(temp, bytes);
        if (failure.isEmpty()) failure = platform::AtomicFile::rename(temp, *path);
        if (!failure.isEmpty()) throw fileError(failure);
        if (oldSize) totalBytes_ -= *oldSize;
        totalBytes_ += bytes.size();
        evictOverBudget();
    } catch (const std::exception& error) {
        warn_(QStringLiteral("mediaCache.put.failed: ") + errorText(error));
        if (QFileInfo::exists(temp)) QFile::remove(temp);
    }
}

void MediaCacheStore::evictOverBudget() {
    if (folder_.isEmpty() || totalBytes_ <= maxBytes_) return;
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size;
    };
    std::vector<Entry> entries;
    for (const QFileInfo& info : listFiles(folder_)) {
        if (info.fileName().endsWith(kTempSuffix)) continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid()) continue;
        entries.push_back({info.filePath(), modified, info.size()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& entry : entries) {
        if (totalBytes_ <= maxBytes_) break;
        if (QFile::remove(entry.path)) totalBytes_ -= entry.size;
    }
}

void MediaCacheStore::clear() {
    std::lock_guard lock(mutex_);
    ensureInitialized();
    if (folder_.isEmpty()) return;
    for (const QFileInfo& info : listFiles(folder_)) QFile::remove(info.filePath());
    totalBytes_ = 0;
}

std::int64_t MediaCacheStore::totalBytes() {
    std::lock_guard lock(mutex_);
    ensureInitialized();
    return totalBytes_;
}

void MediaCacheStore::setMaxBytes(std::int64_t maxBytes) {
    std::lock_guard lock(mutex_);
    if (maxBytes == maxBytes_) return;
    maxBytes_ = maxBytes;
    ensureInitialized();
    try {
        evictOverBudget();
    } catch (const std::exception& error) {
        warn_(QStringLiteral("mediaCache.evict.failed: ") + errorText(error));
    }
}

std::int64_t MediaCacheStore::maxBytes() const {
    std::lock_guard lock(mutex_);
    return maxBytes_;
}

QString MediaCacheStore::folder() {
    std::lock_guard lock(mutex_);
    return folder_;
}

}  // namespace talemo::media

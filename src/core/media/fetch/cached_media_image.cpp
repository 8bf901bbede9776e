#include "core/media/fetch/cached_media_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "core/logging/app_logger.h"
#include "core/media/media_cache.h"

namespace talemo::media {

namespace {

std::mutex stillsMutex;
QSet<QString>& stills() {
    static QSet<QString> keys;
    return keys;
}

void noteFrames(const QString& key, int frames) {
    if (frames != 1) return;
    std::lock_guard lock(stillsMutex);
    if (stills().size() > 4095 && !stills().contains(key)) stills().clear();
    stills().insert(key);
}

DecodedMedia decodeNow(const QByteArray& bytes, bool allFrames, MediaDecodeLimits limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(limits.allocationMb);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > limits.maxSide || size.height() > limits.maxSide)) {
        throw std::runtime_error("media decode: the picture is too large");
    }
    DecodedMedia out;
    out.loopCount = reader.loopCount();
    out.frameCount = reader.imageCount();
    while (true) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        if (frame.width() > limits.maxSide || frame.height() > limits.maxSide) {
            throw std::runtime_error("media decode: the picture is too large");
        }
        out.delaysMs.push_back(reader.nextImageDelay());
        out.frames.push_back(std::move(frame));
        if (!allFrames || int(out.frames.size()) >= limits.maxFrames || !reader.supportsAnimation()) break;
    }
    if (out.frames.empty()) {
        throw std::runtime_error(("media decode failed: " + reader.errorString()).toStdString());
    }
    if (out.frameCount <= 0) out.frameCount = allFrames ? int(out.frames.size()) : 1;
    return out;
}

}  // namespace

QCoro::Task<DecodedMedia> decodeMedia(QByteArray bytes, bool allFrames, MediaDecodeLimits limits) {
    using Outcome = std::variant<DecodedMedia, std::exception_ptr>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes, allFrames, limits] {
        try {
            promise->addResult(Outcome(decodeNow(bytes, allFrames, limits)));
        } catch (...) {
            promise->addResult(Outcome(std::current_exception()));
        }
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    co_return std::get<DecodedMedia>(std::move(outcome));
}

CachedMediaImage::CachedMediaImage(std::shared_ptr<MediaCache> cache, MediaFetch fetch, QString url,
                                   std::optional<QString> cacheKey, bool animate, bool once,
                                   std::shared_ptr<const void> onceToken)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      url_(std::move(url)),
      cacheKey_(cacheKey.value_or(keyForUrl(url_))),
      animate_(animate),
      once_(once),
      onceToken_(std::move(onceToken)) {}

QString CachedMediaImage::keyForUrl(const QString& url) {
    return mediaKeyForUrl(url);
}

bool CachedMediaImage::isStill(const QString& key) {
    std::lock_guard lock(stillsMutex);
    return stills().contains(key);
}

bool CachedMediaImage::operator==(const CachedMediaImage& other) const {
    return cacheKey_ == other.cacheKey_ && animate_ == other.animate_ && once_ == other.once_ &&
           onceToken_ == other.onceToken_;
}

std::size_t CachedMediaImage::hash() const {
    std::size_t h = qHash(cacheKey_);
    for (std::size_t part : {std::hash<double>()(1.0), std::size_t(animate_), std::size_t(once_),
                             std::hash<const void*>()(onceToken_.get())}) {
        h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
}

QString CachedMediaImage::toString() const {
    return QStringLiteral("CachedMediaImage(") + cacheKey_ + QLatin1Char(')');
}

namespace {

QCoro::Task<DecodedMedia> loadImage(std::shared_ptr<MediaCache> cache, MediaFetch fetch, QString url,
                                    QString key, bool animate, MediaDecodeLimits limits) {
    auto read = cache->get(key);
    std::optional<QByteArray> bytes = co_await std::move(read);
    if (!bytes) {
        auto download = fetch(url);
        QByteArray fetched = co_await std::move(download);
        std::exception_ptr storeError;
        try {
            auto store = cache->put(key, fetched);
            co_await std::move(store);
        } catch (...) {
            storeError = std::current_exception();
        }
        if (storeError) {
            try {
                std::rethrow_exception(storeError);
            } catch (const std::exception& error) {
                logging::AppLogger::root().warning(QStringLiteral("mediaCache.store.failed: ") +
                                                   QString::fromUtf8(error.what()));
            }
        }
        bytes = std::move(fetched);
    }
    auto decode = decodeMedia(*bytes, animate, limits);
    DecodedMedia decoded = co_await std::move(decode);
    noteFrames(key, decoded.frameCount);
    co_return decoded;
}

}  // namespace

QCoro::Task<DecodedMedia> CachedMediaImage::load(MediaDecodeLimits limits) const {
    return loadImage(cache_, fetch_, url_, cacheKey_, animate_, limits);
}

QSizeF mediaBoxSize(std::optional<double> width, std::optional<double> height, double maxWidth,
                    double maxHeight) {
    if (width && height && *width > 0 && *height > 0) {
        const double scale = std::min({maxWidth / *width, maxHeight / *height, 1.0});
        return QSizeF(std::max(*width * scale, 48.0), std::max(*height * scale, 48.0));
    }
    return QSizeF(std::min(maxWidth, 320.0), std::min(maxHeight, 200.0));
}

}  // namespace talemo::media

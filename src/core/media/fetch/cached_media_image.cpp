#include "core/media/fetch/cached_media_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "core/logging/app_logger.h"
#include "core/media/media_cache.h"
#include "core/state/error_text.h"
#include "core/state/memory_pressure.h"
#include "core/state/named_pool.h"
#include "core/state/single_flight.h"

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

DecodedMedia decodeFrom(QIODevice* device, bool allFrames, MediaDecodeLimits limits) {
    QImageReader reader(device);
    // Only the formats pictures come in are decoded: a file that is something else (an SVG, a TIFF, an
    // icon, whatever plugin the system has) never reaches a decoder made for other uses.
    static const QList<QByteArray> expected{"png", "jpeg", "jpg", "gif", "webp"};
    if (!expected.contains(reader.format().toLower())) {
        throw std::runtime_error("media decode: not a PNG, JPEG, GIF or WebP picture");
    }
    reader.setAllocationLimit(limits.allocationMb);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > limits.maxSide || size.height() > limits.maxSide)) {
        throw std::runtime_error("media decode: the picture is too large");
    }
    if (limits.cover.isValid() && size.isValid()) {
        // The scaled size is applied before the orientation of the file is: a quarter turn swaps the box.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize cover = turned ? limits.cover.transposed() : limits.cover;
        const QSize scaled = coveringDecodeSize(size, cover);
        if (scaled != size) reader.setScaledSize(scaled);
    }
    // Browsers play a GIF frame that asks for less than 20 ms for 100 ms (most such files were made for
    // that); other formats keep the delays their files give.
    const bool gif = reader.format() == "gif";
    DecodedMedia out;
    out.loopCount = reader.loopCount();
    out.frameCount = reader.imageCount();
    qint64 decodedBytes = 0;
    while (true) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        if (frame.width() > limits.maxSide || frame.height() > limits.maxSide) {
            throw std::runtime_error("media decode: the picture is too large");
        }
        decodedBytes += frame.sizeInBytes();
        if (!out.frames.empty() && decodedBytes > qint64(limits.totalMb) << 20) break;
        const int delay = reader.nextImageDelay();
        out.delaysMs.push_back(gif && delay < 20 ? 100 : delay);
        out.frames.push_back(std::move(frame));
        if (!allFrames || int(out.frames.size()) >= limits.maxFrames || !reader.supportsAnimation()) break;
    }
    if (out.frames.empty()) {
        throw std::runtime_error(("media decode failed: " + reader.errorString()).toStdString());
    }
    if (out.frameCount <= 0) out.frameCount = allFrames ? int(out.frames.size()) : 1;
    return out;
}

DecodedMedia decodeNow(const QByteArray& bytes, bool allFrames, MediaDecodeLimits limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeFrom(&buffer, allFrames, limits);
}

// The reader takes from the file only what it decodes, so a large file is not read whole.
DecodedMedia decodeFileNow(const QString& path, bool allFrames, MediaDecodeLimits limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("media decode: " + file.errorString()).toStdString());
    }
    return decodeFrom(&file, allFrames, limits);
}

// Runs `decode` on a worker thread of the pool; the result or its failure comes back on the caller's
// thread.
// Decodes run on two threads of their own ("media-decode"), and background decodes on two more beside them
// ("media-decode-bg"): a few named threads that stay instead of the shared pool's, which came and went.
state::NamedPool& decodePool(bool background) {
    static auto* foreground = new state::NamedPool("media-decode", 2);
    static auto* behind = new state::NamedPool("media-decode-bg", 2);
    return background ? *behind : *foreground;
}

template <class F>
QCoro::Task<DecodedMedia> decodeOnPool(F decode, bool background = false, std::function<bool()> wanted = {}) {
    using Outcome = std::variant<DecodedMedia, std::exception_ptr>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    decodePool(background).start([promise, decode = std::move(decode), wanted = std::move(wanted)] {
        try {
            if (wanted && !wanted()) throw std::runtime_error("media decode: no longer wanted");
            promise->addResult(Outcome(decode()));
        } catch (...) {
            promise->addResult(Outcome(std::current_exception()));
        }
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    co_return std::get<DecodedMedia>(std::move(outcome));
}

}  // namespace

QCoro::Task<DecodedMedia> decodeMedia(QByteArray bytes, bool allFrames, MediaDecodeLimits limits) {
    const bool background = limits.background;
    std::function<bool()> wanted = std::move(limits.wanted);
    limits.wanted = {};
    return decodeOnPool(
        [bytes = std::move(bytes), allFrames, limits] { return decodeNow(bytes, allFrames, limits); },
        background, std::move(wanted));
}

QCoro::Task<DecodedMedia> decodeMediaFile(QString path, bool allFrames, MediaDecodeLimits limits) {
    return decodeOnPool(
        [path = std::move(path), allFrames, limits] { return decodeFileNow(path, allFrames, limits); });
}

QSize coveringDecodeSize(QSize natural, QSize cover) {
    if (!cover.isValid() || cover.isEmpty() || natural.isEmpty()) return natural;
    const double scale =
        std::max(double(cover.width()) / natural.width(), double(cover.height()) / natural.height());
    if (scale >= 1) return natural;
    // Up to the next whole pixel, not past a side the scale meets exactly.
    const auto side = [scale](int n) { return std::max(1, int(std::ceil(n * scale - 1e-6))); };
    return QSize(side(natural.width()), side(natural.height()));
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

CachedMediaImage CachedMediaImage::coveringDecode(QSize cover) const {
    CachedMediaImage out = *this;
    out.cover_ = cover.isValid() ? cover : QSize();
    return out;
}

bool CachedMediaImage::operator==(const CachedMediaImage& other) const {
    return cacheKey_ == other.cacheKey_ && animate_ == other.animate_ && once_ == other.once_ &&
           onceToken_ == other.onceToken_ && cover_ == other.cover_;
}

std::size_t CachedMediaImage::hash() const {
    std::size_t h = qHash(cacheKey_);
    for (std::size_t part : {std::hash<double>()(1.0), std::size_t(animate_), std::size_t(once_),
                             std::hash<const void*>()(onceToken_.get()), std::size_t(cover_.width()),
                             std::size_t(cover_.height())}) {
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
        try {
            auto store = cache->put(key, fetched);
            co_await std::move(store);
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("mediaCache.store.failed: ") +
                                               state::errorText(std::current_exception()));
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

namespace {

using SharedLoad = state::SingleFlight<std::shared_ptr<const DecodedMedia>>;

// The loads in flight, one per provider (compared like the memory's keys).
std::map<QString, std::shared_ptr<SharedLoad>>& loadsInFlight() {
    static std::map<QString, std::shared_ptr<SharedLoad>> loads;
    return loads;
}

QString flightKey(const CachedMediaImage& image) {
    return image.cacheKey() + QStringLiteral("|%1|%2|%3|%4x%5")
                                  .arg(image.animate())
                                  .arg(image.once())
                                  .arg(quintptr(image.onceToken()), 0, 16)
                                  .arg(image.decodeCover().width())
                                  .arg(image.decodeCover().height());
}

QCoro::Task<std::shared_ptr<const DecodedMedia>> loadShared(CachedMediaImage image,
                                                            MediaDecodeLimits limits) {
    const QString key = flightKey(image);
    auto& loads = loadsInFlight();
    std::shared_ptr<SharedLoad> flight = loads[key];
    if (!flight) {
        flight = std::make_shared<SharedLoad>();
        loads[key] = flight;
    }
    auto start = [image, limits]() -> QCoro::Task<std::shared_ptr<const DecodedMedia>> {
        return [](CachedMediaImage image,
                  MediaDecodeLimits limits) -> QCoro::Task<std::shared_ptr<const DecodedMedia>> {
            auto load = image.load(limits);
            auto decoded = std::make_shared<const DecodedMedia>(co_await std::move(load));
            MediaImageMemory::instance().insert(image, decoded);
            co_return decoded;
        }(image, limits);
    };
    std::exception_ptr error;
    std::shared_ptr<const DecodedMedia> decoded;
    try {
        auto run = flight->run(start);
        decoded = co_await std::move(run);
    } catch (...) {
        error = std::current_exception();
    }
    const auto found = loads.find(key);
    if (found != loads.end() && found->second == flight && !flight->pending()) loads.erase(found);
    if (error) std::rethrow_exception(error);
    co_return decoded;
}

}  // namespace

QCoro::Task<std::shared_ptr<const DecodedMedia>> CachedMediaImage::resolve(MediaDecodeLimits limits) const {
    if (cover_.isValid()) limits.cover = cover_;
    if (auto known = MediaImageMemory::instance().find(*this)) {
        return [](std::shared_ptr<const DecodedMedia> value)
                   -> QCoro::Task<std::shared_ptr<const DecodedMedia>> { co_return value; }(std::move(known));
    }
    return loadShared(*this, limits);
}

void CachedMediaImage::evictFromMemory(const QString& url) {
    const QString key = keyForUrl(url);
    auto& memory = MediaImageMemory::instance();
    for (const auto& [animate, once] :
         {std::pair{true, false}, {false, true}, {true, true}, {false, false}}) {
        memory.evict(CachedMediaImage(nullptr, nullptr, url, key, animate, once));
    }
    memory.evictCoveringDecodes(key);
}

void CachedMediaImage::evictPlayOnce(const QString& url, const std::shared_ptr<const void>& onceToken) {
    const QString key = keyForUrl(url);
    for (bool animate : {true, false}) {
        MediaImageMemory::instance().evict(
            CachedMediaImage(nullptr, nullptr, url, key, animate, true, onceToken));
    }
}

MediaImageMemory& MediaImageMemory::instance() {
    static MediaImageMemory memory;
    return memory;
}

MediaImageMemory::MediaImageMemory() {
    stopListening_ = state::MemoryPressure::listen([this](bool high) {
        auto* app = QCoreApplication::instance();
        if (!high || !app) return;
        QMetaObject::invokeMethod(
            app, [this] { releaseUnheld(); }, Qt::QueuedConnection);
    });
}

MediaImageMemory::~MediaImageMemory() {
    if (stopListening_) stopListening_();
}

MediaImageMemory::Key MediaImageMemory::keyOf(const CachedMediaImage& image) {
    const QSize cover = image.decodeCover();
    return Key{image.cacheKey(),
               image.animate(),
               image.once(),
               reinterpret_cast<std::uintptr_t>(image.onceToken()),
               cover.isValid() ? cover.width() : 0,
               cover.isValid() ? cover.height() : 0};
}

std::shared_ptr<const DecodedMedia> MediaImageMemory::find(const CachedMediaImage& image) {
    const auto found = entries_.find(keyOf(image));
    if (found == entries_.end()) return nullptr;
    found->second.used = ++tick_;
    return found->second.decoded;
}

void MediaImageMemory::insert(const CachedMediaImage& image, std::shared_ptr<const DecodedMedia> decoded) {
    qint64 bytes = 0;
    for (const QImage& frame : decoded->frames) bytes += frame.sizeInBytes();
    evict(image);
    entries_[keyOf(image)] = Entry{std::move(decoded), bytes, ++tick_};
    bytes_ += bytes;
    trim();
}

bool MediaImageMemory::evict(const CachedMediaImage& image) {
    const auto found = entries_.find(keyOf(image));
    if (found == entries_.end()) return false;
    bytes_ -= found->second.bytes;
    entries_.erase(found);
    return true;
}

void MediaImageMemory::evictCoveringDecodes(const QString& cacheKey) {
    for (auto it = entries_.lower_bound(Key{cacheKey, false, false, 0, 0, 0});
         it != entries_.end() && it->first.cacheKey == cacheKey;) {
        if (it->first.token == 0 && (it->first.coverWidth > 0 || it->first.coverHeight > 0)) {
            bytes_ -= it->second.bytes;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void MediaImageMemory::clear() {
    entries_.clear();
    bytes_ = 0;
}

void MediaImageMemory::setLimits(qint64 maxBytes, int maxEntries) {
    maxBytes_ = maxBytes;
    maxEntries_ = maxEntries;
    trim();
}

void MediaImageMemory::releaseUnheld() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.decoded.use_count() == 1) {
            bytes_ -= it->second.bytes;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void MediaImageMemory::trim() {
    while (!entries_.empty() && (bytes_ > maxBytes_ || qsizetype(entries_.size()) > maxEntries_)) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.used < oldest->second.used) oldest = it;
        }
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }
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

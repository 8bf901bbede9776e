#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/media/fetch/media_fetch.h"

namespace talemo::media {

class MediaCache;

// A decoded picture: its frames with their durations (one frame for a still, or when only the first was
// asked for) and how often the animation repeats (-1 without end, 0 once more..., as QImageReader says).
struct DecodedMedia {
    std::vector<QImage> frames;
    std::vector<int> delaysMs;
    int loopCount = 0;
    int frameCount = 0;  // the frames the file holds (frames may hold only the first)
};

// The limits of decoding a picture from outside: a side of at most maxSide pixels, at most allocationMb
// megabytes per frame (QImageReader's allocation limit), and an animation of at most maxFrames frames and
// totalMb megabytes of decoded frames (later frames are left out). With a valid `cover`, a picture larger
// than it is decoded at the smallest size that still covers it, its aspect kept (a thumbnail's decode).
struct MediaDecodeLimits {
    int maxSide = 8192;
    int maxFrames = 600;
    int allocationMb = 256;
    int totalMb = 512;
    QSize cover;
    // A decode that no view waits on to show its first picture (a thumbnail strip's): it runs on a small
    // pool of its own, so it never takes the cores from a picture on screen, and is skipped when `wanted`
    // says no by the time its turn comes.
    bool background = false;
    std::function<bool()> wanted;
};

// Decodes on a worker thread of the pool; the result comes back on the caller's thread. Throws
// std::runtime_error for bytes that cannot be decoded or break a limit.
QCoro::Task<DecodedMedia> decodeMedia(QByteArray bytes, bool allFrames, MediaDecodeLimits limits = {});
// The same for a local file (a picture the user picked), read on the worker thread as it decodes.
QCoro::Task<DecodedMedia> decodeMediaFile(QString path, bool allFrames, MediaDecodeLimits limits = {});
// The size a picture of `natural` size is decoded at to cover `cover`: scaled down with its aspect kept,
// never enlarged, each side at least 1; `natural` itself when `cover` is not valid.
QSize coveringDecodeSize(QSize natural, QSize cover);

// One picture of the service, read from the media cache, downloaded on a miss and stored, decoded off the
// UI thread. Providers compare by cache key, animation and play-once choice and the identity of the
// play-once token; the URL, the cache and the fetch do not count, so the same path on another host or with
// another signature is the same picture.
class CachedMediaImage {
public:
    CachedMediaImage(std::shared_ptr<MediaCache> cache, MediaFetch fetch, QString url,
                     std::optional<QString> cacheKey = std::nullopt, bool animate = true, bool once = false,
                     std::shared_ptr<const void> onceToken = nullptr);

    static QString keyForUrl(const QString& url);
    // Whether the key's picture decoded to exactly one frame before (process-wide, at most 4096 keys).
    static bool isStill(const QString& key);

    const QString& url() const { return url_; }
    const QString& cacheKey() const { return cacheKey_; }
    bool animate() const { return animate_; }
    bool once() const { return once_; }
    // The same picture decoded at the smallest size that covers `cover` (a tile's pixels): a variant of its
    // own in memory, shared by every view of that picture at that size. The bytes are the picture's own.
    CachedMediaImage coveringDecode(QSize cover) const;
    QSize decodeCover() const { return cover_; }
    const void* onceToken() const { return onceToken_.get(); }

    bool operator==(const CachedMediaImage& other) const;
    std::size_t hash() const;
    QString toString() const;

    // Cache, else fetch and store (a failed store is logged and ignored), then decode.
    QCoro::Task<DecodedMedia> load(MediaDecodeLimits limits = {}) const;
    // The decoded picture from the in-memory cache (MediaImageMemory), else one shared load of it for
    // every equal provider, kept in memory afterwards.
    QCoro::Task<std::shared_ptr<const DecodedMedia>> resolve(MediaDecodeLimits limits = {}) const;

    // Drops the shared variants of the URL's picture (no play-once token; animated or not, play-once or
    // not) from memory, so the next display loads it again from disk or network.
    static void evictFromMemory(const QString& url);
    // Drops a view's private play-once variants (animated and not) when the view goes.
    static void evictPlayOnce(const QString& url, const std::shared_ptr<const void>& onceToken);

private:
    std::shared_ptr<MediaCache> cache_;
    MediaFetch fetch_;
    QString url_;
    QString cacheKey_;
    bool animate_;
    bool once_;
    std::shared_ptr<const void> onceToken_;
    QSize cover_;
};

// Decoded pictures in memory, by provider equality (the process's image cache); least recently used go
// first beyond the byte or entry limit. UI thread only.
class MediaImageMemory {
public:
    static MediaImageMemory& instance();
    MediaImageMemory();
    ~MediaImageMemory();
    MediaImageMemory(const MediaImageMemory&) = delete;
    MediaImageMemory& operator=(const MediaImageMemory&) = delete;

    std::shared_ptr<const DecodedMedia> find(const CachedMediaImage& image);
    void insert(const CachedMediaImage& image, std::shared_ptr<const DecodedMedia> decoded);
    bool evict(const CachedMediaImage& image);
    // Drops the covering decodes of a picture (every size) that belong to no play-once view.
    void evictCoveringDecodes(const QString& cacheKey);
    void clear();
    void setLimits(qint64 maxBytes, int maxEntries);
    // Drops every picture that nothing but this memory holds (no view shows it): what a view asks for
    // again decodes again. Runs by itself on the turn after the memory turns short (MemoryPressure), so
    // the views that let their pictures go when told so are counted out.
    void releaseUnheld();
    std::size_t size() const { return entries_.size(); }

private:
    struct Key {
        QString cacheKey;
        bool animate;
        bool once;
        std::uintptr_t token;  // the play-once token's identity
        int coverWidth;        // a covering decode's size (0: the picture's own)
        int coverHeight;
        bool operator<(const Key& o) const {
            return std::tie(cacheKey, animate, once, token, coverWidth, coverHeight) <
                   std::tie(o.cacheKey, o.animate, o.once, o.token, o.coverWidth, o.coverHeight);
        }
    };
    struct Entry {
        std::shared_ptr<const DecodedMedia> decoded;
        qint64 bytes;
        std::uint64_t used;
    };
    static Key keyOf(const CachedMediaImage& image);
    void trim();

    std::map<Key, Entry> entries_;
    qint64 bytes_ = 0;
    qint64 maxBytes_ = qint64(32) << 20;
    int maxEntries_ = 600;
    std::uint64_t tick_ = 0;
    std::function<void()> stopListening_;
};

// The box a picture reserves before it has loaded: the record's size scaled into the limits (never
// enlarged), each side at least 48; without a size, at most 320 × 200.
QSizeF mediaBoxSize(std::optional<double> width, std::optional<double> height, double maxWidth,
                    double maxHeight);

}  // namespace talemo::media

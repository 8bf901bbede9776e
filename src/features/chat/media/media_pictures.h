#pragma once

// Attachment pictures as the chat and the viewer paint them: fetched once through the media cache and the
// account's media fetch (which refuses addresses outside the configured origins that are not https to a
// public host), decoded off the UI thread within limits, and kept decoded in the process's image memory.
// A view asks for a URL while it paints; when the picture arrives, the widget that asked repaints.
// The viewer's whole pictures and thumbnails are kept apart: a thumbnail is decoded at the small size it
// is shown at, and a whole picture of the viewer stays in memory only while the viewer keeps it (the
// pages near the current one), so an album of many large pictures never holds them all decoded.

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/media/fetch/cached_media_image.h"
#include "core/state/provider.h"

class QPainter;
class QRectF;
class QWidget;

namespace talemo::chat {

// Pictures of attachments are at most 64 MB as files and 8192 pixels on a side.
inline constexpr qint64 kMaxAttachmentPictureBytes = qint64(64) << 20;

struct MediaPicture {
    enum class Status { loading, ready, failed };
    Status status = Status::loading;
    std::shared_ptr<const media::DecodedMedia> decoded;
};

class MediaPictures {
public:
    using AbsoluteUrl = std::function<QString(const QString& url)>;
    MediaPictures(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, AbsoluteUrl absoluteUrl);
    ~MediaPictures();

    // The address of an attachment's `url` (empty for a refused one: not http(s) nor a path of the server).
    QString absoluteUrl(const QString& url) const;
    // The picture of `url` (absolute), starting its load on the first ask; `requester` repaints when the
    // load ends. `allFrames`: every frame of an animation (the viewer), else the first (chat tiles).
    MediaPicture picture(const QString& url, QWidget* requester, bool allFrames = false);
    // The picture of `url` decoded at the smallest size that covers `cover` device pixels (chat tiles,
    // thumbnails). While that size loads, a smaller or larger decode of the same picture that is ready
    // stands in, so a tile that changes size keeps showing its picture.
    MediaPicture thumbnail(const QString& url, QSize cover, QWidget* requester);
    // A decode of `url` of any size that is ready now (a tile's, a thumbnail's), without starting a load:
    // what a view shows while its own size of the picture decodes.
    std::optional<MediaPicture> standIn(const QString& url) const;
    // Whether a load of `url` (any variant) has failed, without starting one; an empty `url` (an address
    // absoluteUrl refused) has.
    bool hasFailed(const QString& url) const;
    // The whole picture of `url` for a viewer page: the one the chat decoded when it is in memory, else a
    // decode of its own that only `keepViewerPictures` holds.
    MediaPicture viewerPicture(const QString& url, QWidget* requester);
    // Keeps the viewer's whole pictures of `urls` and drops every other one (none: the viewer closed).
    void keepViewerPictures(const QStringList& urls);
    // Forgets a failed or loaded picture in all its variants, so the next ask loads it again.
    void forget(const QString& url);
    // Calls `done` on the UI thread once the picture is ready or failed (at once when it is).
    void whenLoaded(const QString& url, bool allFrames, std::function<void(const MediaPicture&)> done);
    // Drops the decoded pictures (not the viewer's pages, not a load under way) whose last asker is hidden
    // or gone: a view shown again asks again and they decode again. Done when memory turns short
    // (MemoryPressure: a call shows video while the chat is out of sight).
    void releaseHidden();

    struct Entry;
    // How a picture is held: the chat's first frame, every frame, a viewer page, or a thumbnail.
    struct Variant {
        enum class Kind { still, allFrames, viewer, thumbnail };
        Kind kind = Kind::still;
        QSize cover;  // thumbnails
    };

private:
    std::shared_ptr<Entry> entryFor(const QString& url, Variant variant);
    // Drops the least recently used decoded pictures (stills, all frames, thumbnails) beyond their
    // memory budget.
    void trim();
    MediaPicture pictureOf(const QString& url, Variant variant, QWidget* requester);

    std::shared_ptr<media::MediaCache> cache_;
    media::MediaFetch fetch_;
    AbsoluteUrl absoluteUrl_;
    std::shared_ptr<QHash<QString, std::shared_ptr<Entry>>> entries_;
    std::uint64_t tick_ = 0;
    std::function<void()> stopListening_;
};

// Decoded pictures of the chat (stills, every frame of an animation) and thumbnails are kept up to this many
// bytes and pictures; the least recently shown go first, and come back from the media cache when shown again.
inline constexpr qint64 kPictureMemoryBytes = qint64(32) << 20;
inline constexpr int kPictureMemoryEntries = 1500;

// The device pixels a picture is decoded at to cover `box` on a screen of `dpr`: rounded up to steps of
// 32, so that a tile whose width changes a little keeps its decode.
QSize pictureCover(QSizeF box, qreal dpr);
// Draws `image` so that it covers `box`, cropped at the sides that overflow, centred, smoothly scaled.
void drawCoveringImage(QPainter& painter, const QRectF& box, const QImage& image);

// The account's attachment pictures, or none when the container has no media fetch.
extern const state::Provider<std::shared_ptr<MediaPictures>> mediaPicturesProvider;
// The pictures of link previews: the same, fetched within the smaller limits of preview pictures.
extern const state::Provider<std::shared_ptr<MediaPictures>> previewPicturesProvider;

}  // namespace talemo::chat

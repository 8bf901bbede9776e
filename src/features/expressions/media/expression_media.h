#pragma once

// The pictures of stickers, custom emoji and GIFs: fetched once through the media cache and the account's
// media fetch, decoded off the UI thread within limits (every frame of an animation), and kept decoded in
// the process's image memory. A view asks for a URL while it paints; when the picture arrives, the widget
// that asked repaints. One animation clock for every view, with a budget of views that animate at once:
// views past the budget, and views that are not painted (off screen), show their first frame.

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/media/fetch/cached_media_image.h"
#include "core/state/provider.h"

class QWidget;
class QPainter;
class QTimer;

namespace talemo::expressions {

// Sticker files are small: past these limits a sender's file shows the error look.
inline constexpr qint64 kMaxStickerBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxGifBytes = 32 * 1024 * 1024;

struct PictureLoad {
    enum class Status { loading, ready, failed };
    Status status = Status::loading;
    std::shared_ptr<const media::DecodedMedia> decoded;
};

class ExpressionMedia {
public:
    using ObjectUrl = std::function<std::optional<QString>(const QString& mediaId)>;
    using AbsoluteUrl = std::function<QString(const QString& url)>;
    // `objectUrl` gives the address of a media object, `absoluteUrl` makes a server path absolute.
    ExpressionMedia(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, ObjectUrl objectUrl,
                    AbsoluteUrl absoluteUrl);
    ~ExpressionMedia();

    std::optional<QString> objectUrl(const QString& mediaId) const;
    QString absoluteUrl(const QString& url) const;

    // The picture of `url` (absolute; empty: failed at once), starting its load on the first ask; `requester`
    // (the widget being painted, may be null) repaints when the load ends. `maxBytes` caps the fetched file.
    // With `pixels` (the device pixels of the box it is drawn in) every frame is decoded at that size,
    // rounded up to a step of 16, and kept apart from the other sizes of the same file; without, at its own
    // size.
    PictureLoad picture(const QString& url, QWidget* requester, qint64 maxBytes = kMaxStickerBytes,
                        int pixels = 0);
    // The decoded frames held, in bytes, counted as each load ends (also when no view asks again). Past
    // kDecodedBudget the pictures asked for least recently are let go (a later ask decodes them again from
    // the media cache).
    qint64 decodedBytes() const;
    // A load that failed (no network, a server error) is tried again when a view asks after a pause of
    // kRetryFirstMs, doubled with each failure in a row up to kRetryMaxMs; the views that show its error look
    // are repainted then. `retryFailed` (the gateway connected again) lets every failed load be tried at
    // once. A refused address (MediaFetchRefused: not http(s), not a public host) is never tried again.
    static constexpr qint64 kRetryFirstMs = 2000;
    static constexpr qint64 kRetryMaxMs = 60000;
    void retryFailed();
    void setClockForTests(std::function<qint64()> now);
    static constexpr qint64 kDecodedBudget = 24 * 1024 * 1024;
    void setDecodedBudget(qint64 bytes);
    // The side a picture drawn `pixels` wide is decoded at.
    static int decodeSide(int pixels);
    // An animated vector sticker (TGS) checked against its limits and drawn into frames at `pixels` (a step
    // of 16, as pictures) on a worker: ready with its frames, failed past a limit, when the renderer cannot
    // read it or when it cannot be fetched.
    PictureLoad vectorSticker(const QString& url, QWidget* requester, int pixels = 0);
    // Only the first frame of that sticker at `pixels`: what a view shows while it does not animate (past
    // the sticker budget, a window without the focus), so that only the moving views hold every frame.
    PictureLoad vectorStill(const QString& url, QWidget* requester, int pixels = 0);
    // A picture asked for within this time is taken to be on screen and is never let go for the budget.
    static constexpr qint64 kShownMs = 1000;
    // A video sticker (WEBM) as the still of its first frame at `pixels`, taken by a short-lived player;
    // one such player runs at a time for the whole process, however many views ask.
    PictureLoad videoSticker(const QString& url, QWidget* requester, int pixels = 0);
    // The file of the sticker at `url` each call: from the media cache, else fetched within
    // kMaxStickerBytes and stored. The function holds the cache and the fetch, not this object.
    std::function<QCoro::Task<QByteArray>()> stickerFile(const QString& url) const;

    struct Entry;
    struct Held;

private:
    std::shared_ptr<media::MediaCache> cache_;
    media::MediaFetch fetch_;
    ObjectUrl objectUrl_;
    AbsoluteUrl absoluteUrl_;
    // The entries by key with their byte count; the loads hold it weakly, so one that ends after this
    // object is gone changes nothing.
    std::shared_ptr<Held> held_;
    // The entry of `key` asked for now: made and started by `start` on the first ask.
    PictureLoad ask(const QString& key, QWidget* requester,
                    const std::function<void(std::shared_ptr<Entry> entry)>& start);
    using Loader = std::function<QCoro::Task<>(std::shared_ptr<Entry> entry, QString key, int side)>;
    // The entry of a sticker drawn at `pixels` (kind "tgs" or "webm"), started by `load` on the first ask.
    PictureLoad sizedEntry(const QString& kind, const QString& url, QWidget* requester, int pixels,
                           const Loader& load);
};

// The account's media of expressions, or none when the container has no media fetch (tests without one).
extern const state::Provider<std::shared_ptr<ExpressionMedia>> expressionMediaProvider;

// The line of video sticker stills: one is made at a time for the whole process, the others wait their turn
// in the order they asked and are woken when the one before them ends (`pass`).
class StillLine {
public:
    static StillLine& instance();
    struct Turn {
        StillLine* line;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}
    };
    // Awaited to hold the turn; whoever holds it calls `pass` exactly once when done.
    Turn turn();
    void pass();
    bool busy() const { return busy_; }
    int waiting() const { return int(waiting_.size()); }

private:
    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiting_;
};

// The shared animation clock and budget.
class AnimationBudget {
public:
    enum class Kind { gif, sticker };
    static constexpr int kGifBudget = 4;
    static constexpr int kStickerBudget = 12;

    static AnimationBudget& instance();

    // The frame of `decoded` that the view `viewId` shows now, painted on `widget`: the current frame while
    // the view holds one of the budget's places (and schedules the widget's next repaint), else the first.
    // With `once` the animation plays one time from when the view took its place and then stays on its last
    // frame; `still` shows the first frame without taking a place (an unfocused window, say).
    const QImage& frameFor(const media::DecodedMedia& decoded, Kind kind, const void* viewId, QWidget* widget,
                           bool once = false, bool still = false);
    // Whether the view `viewId` holds one of the kind's places now, taking a free one: a view keeps its
    // place while it is painted and gives it up when not painted for a moment.
    bool hold(Kind kind, const void* viewId);
    // How many views of the kind hold a place now (painted within the last moment).
    int animating(Kind kind) const;
    // The time each frame of `decoded` is shown, in milliseconds, one pass of its frames, and the frame
    // shown `elapsedMs` into a pass.
    static std::vector<int> frameDelays(const media::DecodedMedia& decoded);
    static qint64 periodMs(const media::DecodedMedia& decoded);
    static std::size_t frameAt(const media::DecodedMedia& decoded, qint64 elapsedMs);
    // The monotonic clock of the places, in milliseconds.
    static qint64 nowMs();
    // Forgets every view (tests).
    void reset();

private:
    struct Place {
        const void* view;
        qint64 paintedMs;
        qint64 sinceMs = 0;  // when the view took the place
    };
    const Place* placeOf(Kind kind, const void* viewId);
    std::vector<Place>& places(Kind kind) { return kind == Kind::gif ? gifs_ : stickers_; }
    void repaintAt(QWidget* widget, qint64 dueMs);
    void tick();
    std::vector<Place> gifs_;
    std::vector<Place> stickers_;
    std::vector<std::pair<QPointer<QWidget>, qint64>> due_;
    QPointer<QTimer> timer_;  // a child of the application
};

// The widget a painter paints on, or null (an image, a printer).
QWidget* paintedWidget(QPainter& painter);

}  // namespace talemo::expressions

#include "features/expressions/media/expression_media.h"
#include "core/state/alive_token.h"
#include "core/state/named_pool.h"
#include "core/state/owned.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"
#include "features/expressions/stickers/sticker_frame_copy.h"
#include "features/expressions/stickers/tgs_check.h"

namespace talemo::expressions {

namespace {

qint64 monotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

QCoro::Task<QByteArray> cappedFetch(media::MediaFetch fetch, qint64 maxBytes, QString url) {
    auto task = fetch(url);
    QByteArray bytes = co_await std::move(task);
    if (bytes.size() > maxBytes) throw std::runtime_error("expressions: the file is larger than its limit");
    co_return bytes;
}

// Whether the failure being handled (called in a catch block) is a refusal of the address: tried again, it
// would only be refused again.
bool refusedNow() {
    try {
        throw;
    } catch (const media::MediaFetchRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

struct ExpressionMedia::Entry {
    PictureLoad load;
    std::vector<QPointer<QWidget>> waiting;
    qint64 bytes = -1;   // the decoded frames once counted
    quint64 used = 0;    // the ask that last wanted it
    qint64 askedMs = 0;  // when it was last asked for
    // A failed load: when it failed, and the views that show its error look (repainted when it may be tried
    // again, so that they ask for it).
    qint64 failedMs = -1;
    std::vector<QPointer<QWidget>> showing;
    // The address was refused (not http(s), not a public host): never tried again.
    bool refused = false;
};

struct ExpressionMedia::Held {
    QHash<QString, std::shared_ptr<Entry>> entries;
    qint64 bytes = 0;
    qint64 budget = kDecodedBudget;
    quint64 uses = 0;
    // The failures in a row of each key (its next try waits twice as long), and the clock of the tries.
    QHash<QString, int> failures;
    std::function<qint64()> now = monotonicMs;

    qint64 retryAfterMs(const QString& key) const {
        const int n = std::clamp(failures.value(key, 1), 1, 16);
        return std::min<qint64>(ExpressionMedia::kRetryMaxMs, ExpressionMedia::kRetryFirstMs << (n - 1));
    }
    static void repaint(std::vector<QPointer<QWidget>>& views) {
        for (const QPointer<QWidget>& w : views)
            if (w) w->update();
        views.clear();
    }

    // Counts the frames of a finished entry once, then lets go of the pictures asked for least recently
    // until the frames fit again: never the one of `key`, nor one asked for within the last
    // kShownMs (a view on screen asks on every paint; letting it go would only decode it again at once).
    void count(const QString& key, Entry& entry) {
        if (entry.bytes >= 0 || entry.load.status == PictureLoad::Status::loading) return;
        entry.bytes = 0;
        if (entry.load.decoded)
            for (const QImage& frame : entry.load.decoded->frames) entry.bytes += frame.sizeInBytes();
        bytes += entry.bytes;
        while (bytes > budget) {
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it.key() == key || (*it)->bytes <= 0) continue;
                if (now() - (*it)->askedMs < ExpressionMedia::kShownMs) continue;
                if (oldest == entries.end() || (*it)->used < (*oldest)->used) oldest = it;
            }
            if (oldest == entries.end()) break;
            bytes -= (*oldest)->bytes;
            entries.erase(oldest);
        }
    }
};

ExpressionMedia::ExpressionMedia(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                                 ObjectUrl objectUrl, AbsoluteUrl absoluteUrl)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      objectUrl_(std::move(objectUrl)),
      absoluteUrl_(std::move(absoluteUrl)),
      held_(std::make_shared<Held>()) {}

std::optional<QString> ExpressionMedia::objectUrl(const QString& mediaId) const {
    if (mediaId.isEmpty() || !objectUrl_) return std::nullopt;
    return objectUrl_(mediaId);
}

QString ExpressionMedia::absoluteUrl(const QString& url) const {
    return absoluteUrl_ ? absoluteUrl_(url) : url;
}

ExpressionMedia::~ExpressionMedia() = default;

namespace {

// A finished load: its result, counted against the budget at once (a view that asked may never ask
// again), and a repaint of the views that waited for it. Nothing when the media object is gone.
void settle(const std::weak_ptr<ExpressionMedia::Held>& weak, const QString& key,
            const std::shared_ptr<ExpressionMedia::Entry>& entry, const PictureLoad& done, bool refused) {
    const auto held = weak.lock();
    if (!held) return;
    entry->load = done;
    entry->refused = refused && done.status == PictureLoad::Status::failed;
    const bool current = held->entries.value(key) == entry;
    if (current) held->count(key, *entry);
    if (entry->refused) {
        // A refusal stays: the views keep its error look and nothing asks the address again.
    } else if (done.status == PictureLoad::Status::failed && current) {
        // Tried again after a pause that doubles with each failure in a row (or when the network is back):
        // the views showing the error look are repainted then and ask for it again.
        entry->failedMs = held->now();
        held->failures[key] += 1;
        entry->showing = entry->waiting;
        if (QCoreApplication::instance()) {
            QTimer::singleShot(std::chrono::milliseconds(held->retryAfterMs(key)),
                               QCoreApplication::instance(), [weak, key, entry] {
                                   const auto still = weak.lock();
                                   if (still && still->entries.value(key) == entry)
                                       ExpressionMedia::Held::repaint(entry->showing);
                               });
        }
    } else if (done.status == PictureLoad::Status::ready) {
        held->failures.remove(key);
    }
    for (const QPointer<QWidget>& w : entry->waiting)
        if (w) w->update();
    entry->waiting.clear();
}

QCoro::Task<> loadPicture(std::weak_ptr<ExpressionMedia::Held> held,
                          std::shared_ptr<ExpressionMedia::Entry> entry, QString key,
                          std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, QString url,
                          qint64 maxBytes, int side) {
    media::MediaFetch capped = [fetch, maxBytes](QString u) {
        return cappedFetch(fetch, maxBytes, std::move(u));
    };
    const media::CachedMediaImage image(std::move(cache), std::move(capped), url);
    media::MediaDecodeLimits limits;
    limits.maxSide = 1024;
    limits.maxFrames = 600;
    limits.allocationMb = 16;
    limits.totalMb = 96;
    PictureLoad done;
    bool refused = false;
    try {
        if (side > 0) {
            // Decoded at the size it is drawn: its own entry here, not the process's shared memory of
            // whole pictures (which keeps one decode per file, whatever its size).
            limits.cover = QSize(side, side);
            auto task = image.load(limits);
            done.decoded = std::make_shared<const media::DecodedMedia>(co_await std::move(task));
        } else {
            auto task = image.resolve(limits);
            done.decoded = co_await std::move(task);
        }
        done.status = done.decoded && !done.decoded->frames.empty() ? PictureLoad::Status::ready
                                                                    : PictureLoad::Status::failed;
    } catch (...) {
        done.status = PictureLoad::Status::failed;
        refused = refusedNow();
    }
    settle(held, key, entry, done, refused);
}

}  // namespace

namespace {

// The sticker's frames drawn at `side` on a worker of the pool (at most `frames` of them); none past its
// limits or unreadable.
QCoro::Task<std::shared_ptr<const media::DecodedMedia>> renderOnPool(QByteArray bytes, int side, int frames) {
    auto promise = std::make_shared<QPromise<std::shared_ptr<const media::DecodedMedia>>>();
    auto future = promise->future();
    promise->start();
    state::workerPool().start([promise, bytes = std::move(bytes), side, frames] {
        std::shared_ptr<const media::DecodedMedia> drawn;
        try {
            drawn = std::make_shared<const media::DecodedMedia>(renderTgs(bytes, side, frames));
        } catch (...) {
        }
        promise->addResult(drawn);
        promise->finish();
    });
    auto drawn = co_await future;
    co_return drawn;
}

// A sticker file from the media cache, else fetched within `cap` and stored (a failed store is logged with
// `what`, "tgs" or "webm", and the bytes are used all the same).
QCoro::Task<QByteArray> stickerFileBytes(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                                         QString url, qint64 cap, QString what) {
    const QString key = media::CachedMediaImage::keyForUrl(url);
    auto cached = cache->get(key);
    std::optional<QByteArray> bytes = co_await std::move(cached);
    if (bytes) co_return *bytes;
    auto fetched = cappedFetch(fetch, cap, url);
    QByteArray got = co_await std::move(fetched);
    try {
        auto put = cache->put(key, got);
        co_await std::move(put);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("sticker ") + what +
                                           QStringLiteral(".cache.failed: ") + QString::fromUtf8(e.what()));
    }
    co_return got;
}

// Holds the still line's turn until it goes out of scope, then passes it on.
struct StillTurnHeld {
    StillTurnHeld() = default;
    StillTurnHeld(const StillTurnHeld&) = delete;
    StillTurnHeld& operator=(const StillTurnHeld&) = delete;
    ~StillTurnHeld() { StillLine::instance().pass(); }
};

// The first frame of a video sticker, scaled to fit `side`; one player at a time, in the order asked.
QCoro::Task<> loadVideoStill(std::weak_ptr<ExpressionMedia::Held> held,
                             std::shared_ptr<ExpressionMedia::Entry> entry, QString key,
                             std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, QString url,
                             int side) {
    PictureLoad done;
    done.status = PictureLoad::Status::failed;
    bool refused = false;
    try {
        auto read = stickerFileBytes(cache, fetch, url, kMaxStickerBytes, QStringLiteral("webm"));
        const std::optional<QByteArray> bytes = co_await std::move(read);
        // Woken when the still before this one is made, not by a clock.
        co_await StillLine::instance().turn();
        QByteArray png;
        {
            const StillTurnHeld holding;
            if (held.expired()) co_return;
            auto shot = videoFramePng(*bytes);
            png = co_await std::move(shot);
        }
        QImage still;
        if (still.loadFromData(png, "PNG")) {
            auto decoded = std::make_shared<media::DecodedMedia>();
            decoded->frames.push_back(
                side > 0 ? still.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation) : still);
            decoded->delaysMs.push_back(0);
            decoded->frameCount = 1;
            done.decoded = std::move(decoded);
            done.status = PictureLoad::Status::ready;
        }
    } catch (...) {
        refused = refusedNow();
    }
    settle(held, key, entry, done, refused);
}

QCoro::Task<> loadVector(std::weak_ptr<ExpressionMedia::Held> held,
                         std::shared_ptr<ExpressionMedia::Entry> entry, QString key,
                         std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, QString url,
                         int side, int frames) {
    PictureLoad done;
    done.status = PictureLoad::Status::failed;
    bool refused = false;
    try {
        auto read = stickerFileBytes(cache, fetch, url, TgsLimits{}.compressedBytes, QStringLiteral("tgs"));
        const std::optional<QByteArray> bytes = co_await std::move(read);
        auto render = renderOnPool(*bytes, side, frames);
        done.decoded = co_await std::move(render);
        if (done.decoded && !done.decoded->frames.empty()) done.status = PictureLoad::Status::ready;
    } catch (...) {
        refused = refusedNow();
    }
    settle(held, key, entry, done, refused);
}

}  // namespace

PictureLoad ExpressionMedia::ask(const QString& key, QWidget* requester,
                                 const std::function<void(std::shared_ptr<Entry> entry)>& start) {
    auto it = held_->entries.find(key);
    if (it != held_->entries.end() && (*it)->load.status == PictureLoad::Status::failed && !(*it)->refused &&
        held_->now() - (*it)->failedMs >= held_->retryAfterMs(key)) {
        // Its pause is over: loaded again.
        held_->bytes -= std::max<qint64>(0, (*it)->bytes);
        held_->entries.erase(it);
        it = held_->entries.end();
    }
    if (it == held_->entries.end()) {
        auto entry = std::make_shared<Entry>();
        entry->used = ++held_->uses;
        entry->askedMs = held_->now();
        held_->entries.insert(key, entry);
        if (requester) entry->waiting.emplace_back(requester);
        // The load may end before this returns (a decode that finished before it was awaited).
        start(entry);
        return entry->load;
    }
    const std::shared_ptr<Entry> entry = *it;
    entry->used = ++held_->uses;
    entry->askedMs = held_->now();
    if (entry->load.status == PictureLoad::Status::failed && requester && entry->showing.size() < 64 &&
        std::none_of(entry->showing.begin(), entry->showing.end(),
                     [&](const QPointer<QWidget>& w) { return w == requester; }))
        entry->showing.emplace_back(requester);
    if (entry->load.status == PictureLoad::Status::loading && requester &&
        std::none_of(entry->waiting.begin(), entry->waiting.end(),
                     [&](const QPointer<QWidget>& w) { return w == requester; }))
        entry->waiting.emplace_back(requester);
    return entry->load;
}

PictureLoad ExpressionMedia::sizedEntry(const QString& kind, const QString& url, QWidget* requester,
                                        int pixels, const Loader& load) {
    const int side = decodeSide(pixels > 0 ? pixels : 160);
    const QString key = kind + QStringLiteral(":") + url + QStringLiteral("#") + QString::number(side);
    return ask(key, requester, [&](std::shared_ptr<Entry> entry) {
        // The load is the media's: it ends with its held pictures.
        const state::Owner owner(state::AliveToken{std::weak_ptr<const void>(held_)});
        state::spawnFor(owner)(load(std::move(entry), key, side), QStringLiteral("expressions ") + kind);
    });
}

PictureLoad ExpressionMedia::vectorSticker(const QString& url, QWidget* requester, int pixels) {
    return sizedEntry(QStringLiteral("tgs"), url, requester, pixels,
                      [&](std::shared_ptr<Entry> entry, QString key, int side) {
                          return loadVector(held_, std::move(entry), std::move(key), cache_, fetch_, url,
                                            side, 600);
                      });
}

PictureLoad ExpressionMedia::vectorStill(const QString& url, QWidget* requester, int pixels) {
    return sizedEntry(QStringLiteral("tgs-still"), url, requester, pixels,
                      [&](std::shared_ptr<Entry> entry, QString key, int side) {
                          return loadVector(held_, std::move(entry), std::move(key), cache_, fetch_, url,
                                            side, 1);
                      });
}

PictureLoad ExpressionMedia::videoSticker(const QString& url, QWidget* requester, int pixels) {
    return sizedEntry(QStringLiteral("webm"), url, requester, pixels,
                      [&](std::shared_ptr<Entry> entry, QString key, int side) {
                          return loadVideoStill(held_, std::move(entry), std::move(key), cache_, fetch_, url,
                                                side);
                      });
}

std::function<QCoro::Task<QByteArray>()> ExpressionMedia::stickerFile(const QString& url) const {
    return [cache = cache_, fetch = fetch_, url]() {
        return stickerFileBytes(cache, fetch, url, kMaxStickerBytes, QStringLiteral("webm"));
    };
}

int ExpressionMedia::decodeSide(int pixels) {
    if (pixels <= 0) return 0;
    return std::min(1024, (pixels + 15) / 16 * 16);
}

void ExpressionMedia::retryFailed() {
    std::vector<QPointer<QWidget>> views;
    for (auto it = held_->entries.begin(); it != held_->entries.end();) {
        if ((*it)->load.status != PictureLoad::Status::failed || (*it)->refused) {
            ++it;
            continue;
        }
        for (const QPointer<QWidget>& w : (*it)->showing) views.push_back(w);
        held_->bytes -= std::max<qint64>(0, (*it)->bytes);
        it = held_->entries.erase(it);
    }
    held_->failures.clear();
    Held::repaint(views);
}

void ExpressionMedia::setClockForTests(std::function<qint64()> now) {
    held_->now = now ? std::move(now) : std::function<qint64()>(monotonicMs);
}

qint64 ExpressionMedia::decodedBytes() const {
    return held_->bytes;
}

void ExpressionMedia::setDecodedBudget(qint64 bytes) {
    held_->budget = bytes;
}

PictureLoad ExpressionMedia::picture(const QString& url, QWidget* requester, qint64 maxBytes, int pixels) {
    // No address (absoluteUrl refused it): failed at once, nothing is asked.
    if (url.isEmpty()) return {PictureLoad::Status::failed, nullptr};
    const int side = decodeSide(pixels);
    const QString key = side > 0 ? url + QStringLiteral("#") + QString::number(side) : url;
    return ask(key, requester, [&](std::shared_ptr<Entry> entry) {
        const state::Owner owner(state::AliveToken{std::weak_ptr<const void>(held_)});
        state::spawnFor(owner)(loadPicture(held_, std::move(entry), key, cache_, fetch_, url, maxBytes, side),
                               QStringLiteral("expressions picture"));
    });
}

const state::Provider<std::shared_ptr<ExpressionMedia>> expressionMediaProvider(
    "expressionMediaProvider", [](state::Ref& ref) -> std::shared_ptr<ExpressionMedia> {
        std::weak_ptr<net::RestClient> rest =
            std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        auto media = std::make_shared<ExpressionMedia>(
            ref.watch(media::mediaCacheProvider),
            ref.watch(media::mediaFetchOfKindProvider)(media::FetchKind::expression),
            [rest](const QString& id) -> std::optional<QString> {
                const auto client = rest.lock();
                return client ? client->mediaObjectUrl(id) : std::nullopt;
            },
            [rest](const QString& url) {
                const auto client = rest.lock();
                return client ? client->absoluteUrl(url) : url;
            });
        // Back on the network: what failed is tried again at once.
        std::weak_ptr<ExpressionMedia> weak = media;
        try {
            ref.listen(net::gatewayConnectionProvider, [weak](const net::GatewayConnectionState* previous,
                                                              const net::GatewayConnectionState& next) {
                if (previous && !previous->connected && next.connected)
                    if (const auto m = weak.lock()) m->retryFailed();
            });
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("expressions media.reconnect.unwatched: ") +
                                               QString::fromUtf8(e.what()));
        }
        return media;
    });

StillLine& StillLine::instance() {
    static StillLine line;
    return line;
}

bool StillLine::Turn::await_ready() const noexcept {
    if (line->busy_) return false;
    line->busy_ = true;
    return true;
}

void StillLine::Turn::await_suspend(std::coroutine_handle<> handle) const {
    line->waiting_.push_back(handle);
}

StillLine::Turn StillLine::turn() {
    return Turn{this};
}

void StillLine::pass() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    // The next one holds the turn from now; it resumes from the event loop, not inside its predecessor.
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

AnimationBudget& AnimationBudget::instance() {
    static AnimationBudget budget;
    return budget;
}

int AnimationBudget::animating(Kind kind) const {
    const auto& list = kind == Kind::gif ? gifs_ : stickers_;
    const qint64 now = monotonicMs();
    return int(
        std::count_if(list.begin(), list.end(), [&](const Place& p) { return now - p.paintedMs < 400; }));
}

bool AnimationBudget::hold(Kind kind, const void* viewId) {
    const qint64 now = monotonicMs();
    // A view holds its place while it is painted; one not painted for 400 ms (scrolled away, hidden) gives
    // it up.
    auto& list = places(kind);
    std::erase_if(list, [&](const Place& p) { return now - p.paintedMs >= 400; });
    auto mine = std::find_if(list.begin(), list.end(), [&](const Place& p) { return p.view == viewId; });
    const int budget = kind == Kind::gif ? kGifBudget : kStickerBudget;
    if (mine != list.end()) {
        mine->paintedMs = now;
        return true;
    }
    if (int(list.size()) >= budget) return false;
    list.push_back({viewId, now, now});
    return true;
}

const AnimationBudget::Place* AnimationBudget::placeOf(Kind kind, const void* viewId) {
    const auto& list = places(kind);
    const auto it = std::find_if(list.begin(), list.end(), [&](const Place& p) { return p.view == viewId; });
    return it == list.end() ? nullptr : &*it;
}

qint64 AnimationBudget::nowMs() {
    return monotonicMs();
}

void AnimationBudget::reset() {
    gifs_.clear();
    stickers_.clear();
    due_.clear();
}

const QImage& AnimationBudget::frameFor(const media::DecodedMedia& decoded, Kind kind, const void* viewId,
                                        QWidget* widget, bool once, bool still) {
    static const QImage none;
    if (decoded.frames.empty()) return none;
    if (decoded.frames.size() == 1 || still) return decoded.frames.front();
    if (!hold(kind, viewId)) return decoded.frames.front();
    const qint64 now = monotonicMs();
    const std::vector<int> delays = frameDelays(decoded);
    const qint64 total = periodMs(decoded);
    qint64 t = now % total;
    if (once) {
        // One pass from when the view took its place, then the last frame with no further repaint.
        const Place* place = placeOf(kind, viewId);
        const qint64 played = place ? now - place->sinceMs : 0;
        if (played >= total) return decoded.frames.back();
        t = played;
    }
    const std::size_t frame = frameAt(decoded, t);
    qint64 into = t;
    for (std::size_t i = 0; i < frame; ++i) into -= delays[i];
    if (widget) repaintAt(widget, now + (delays[frame] - into));
    return decoded.frames[frame];
}

std::vector<int> AnimationBudget::frameDelays(const media::DecodedMedia& decoded) {
    std::vector<int> delays;
    delays.reserve(decoded.frames.size());
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        // The delays as decoded (GIFs already follow their own rule); a frame of no delay stays 10 ms.
        const int d = i < decoded.delaysMs.size() ? decoded.delaysMs[i] : 100;
        delays.push_back(std::max(d, 10));
    }
    return delays;
}

qint64 AnimationBudget::periodMs(const media::DecodedMedia& decoded) {
    qint64 total = 0;
    for (const int d : frameDelays(decoded)) total += d;
    return std::max<qint64>(1, total);
}

std::size_t AnimationBudget::frameAt(const media::DecodedMedia& decoded, qint64 elapsedMs) {
    const std::vector<int> delays = frameDelays(decoded);
    if (delays.empty()) return 0;
    qint64 t = elapsedMs;
    std::size_t frame = 0;
    while (frame + 1 < delays.size() && t >= delays[frame]) t -= delays[frame++];
    return frame;
}

void AnimationBudget::repaintAt(QWidget* widget, qint64 dueMs) {
    auto it = std::find_if(due_.begin(), due_.end(), [&](const auto& d) { return d.first == widget; });
    if (it == due_.end())
        due_.emplace_back(widget, dueMs);
    else
        it->second = std::min(it->second, dueMs);
    if (!timer_) {
        if (!QCoreApplication::instance()) return;
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.data(), &QTimer::timeout, [this] { tick(); });
    }
    qint64 earliest = dueMs;
    for (const auto& d : due_) earliest = std::min(earliest, d.second);
    const int wait = int(std::max<qint64>(0, earliest - monotonicMs()));
    if (!timer_->isActive() || timer_->remainingTime() > wait) timer_->start(wait);
}

void AnimationBudget::tick() {
    const qint64 now = monotonicMs();
    std::vector<std::pair<QPointer<QWidget>, qint64>> later;
    qint64 earliest = -1;
    for (auto& [widget, due] : due_) {
        if (!widget) continue;
        if (due <= now + 2) {
            widget->update();
        } else {
            later.emplace_back(widget, due);
            earliest = earliest < 0 ? due : std::min(earliest, due);
        }
    }
    due_ = std::move(later);
    if (earliest >= 0 && timer_) timer_->start(int(std::max<qint64>(0, earliest - now)));
}

QWidget* paintedWidget(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Widget) return nullptr;
    return static_cast<QWidget*>(device);
}

}  // namespace talemo::expressions

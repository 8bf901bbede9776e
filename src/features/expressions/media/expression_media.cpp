#include "features/expressions/media/expression_media.h"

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
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"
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

}  // namespace

struct ExpressionMedia::Entry {
    PictureLoad load;
    std::vector<QPointer<QWidget>> waiting;
};

namespace {

using Entries = QHash<QString, std::shared_ptr<ExpressionMedia::Entry>>;

}  // namespace

ExpressionMedia::ExpressionMedia(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                                 ObjectUrl objectUrl, AbsoluteUrl absoluteUrl)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      objectUrl_(std::move(objectUrl)),
      absoluteUrl_(std::move(absoluteUrl)),
      entries_(std::make_shared<Entries>()) {}

std::optional<QString> ExpressionMedia::objectUrl(const QString& mediaId) const {
    if (mediaId.isEmpty() || !objectUrl_) return std::nullopt;
    return objectUrl_(mediaId);
}

QString ExpressionMedia::absoluteUrl(const QString& url) const {
    return absoluteUrl_ ? absoluteUrl_(url) : url;
}

ExpressionMedia::~ExpressionMedia() = default;

namespace {

QCoro::Task<> loadPicture(std::weak_ptr<Entries> entries, std::shared_ptr<ExpressionMedia::Entry> entry,
                          std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, QString url,
                          qint64 maxBytes) {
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
    try {
        auto task = image.resolve(limits);
        done.decoded = co_await std::move(task);
        done.status = done.decoded && !done.decoded->frames.empty() ? PictureLoad::Status::ready
                                                                    : PictureLoad::Status::failed;
    } catch (...) {
        done.status = PictureLoad::Status::failed;
    }
    if (entries.expired()) co_return;
    entry->load = done;
    for (const QPointer<QWidget>& w : entry->waiting)
        if (w) w->update();
    entry->waiting.clear();
}

}  // namespace

namespace {

QCoro::Task<bool> checkOnPool(QByteArray bytes) {
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)] {
        bool ok = true;
        try {
            stickers::checkTgs(bytes);
        } catch (...) {
            ok = false;
        }
        promise->addResult(ok);
        promise->finish();
    });
    const bool ok = co_await future;
    co_return ok;
}

QCoro::Task<> loadVector(std::weak_ptr<Entries> entries, std::shared_ptr<ExpressionMedia::Entry> entry,
                         std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, QString url) {
    PictureLoad done;
    done.status = PictureLoad::Status::failed;
    try {
        const QString key = media::CachedMediaImage::keyForUrl(url);
        auto cached = cache->get(key);
        std::optional<QByteArray> bytes = co_await std::move(cached);
        if (!bytes) {
            auto fetched = cappedFetch(fetch, stickers::TgsLimits{}.compressedBytes, url);
            bytes = co_await std::move(fetched);
            try {
                auto put = cache->put(key, *bytes);
                co_await std::move(put);
            } catch (const std::exception& e) {
                logging::AppLogger::root().warning(QStringLiteral("sticker tgs.cache.failed: ") +
                                                   QString::fromUtf8(e.what()));
            }
        }
        auto check = checkOnPool(*bytes);
        if (co_await std::move(check)) done.status = PictureLoad::Status::ready;
    } catch (...) {
    }
    if (entries.expired()) co_return;
    entry->load = done;
    for (const QPointer<QWidget>& w : entry->waiting)
        if (w) w->update();
    entry->waiting.clear();
}

}  // namespace

PictureLoad ExpressionMedia::vectorSticker(const QString& url, QWidget* requester) {
    const QString key = QStringLiteral("tgs:") + url;
    auto it = entries_->find(key);
    if (it == entries_->end()) {
        auto entry = std::make_shared<Entry>();
        it = entries_->insert(key, entry);
        if (requester) entry->waiting.emplace_back(requester);
        state::spawn(loadVector(entries_, entry, cache_, fetch_, url), QStringLiteral("expressions tgs"));
        return entry->load;
    }
    if ((*it)->load.status == PictureLoad::Status::loading && requester)
        (*it)->waiting.emplace_back(requester);
    return (*it)->load;
}

PictureLoad ExpressionMedia::picture(const QString& url, QWidget* requester, qint64 maxBytes) {
    auto it = entries_->find(url);
    if (it == entries_->end()) {
        auto entry = std::make_shared<Entry>();
        it = entries_->insert(url, entry);
        if (requester) entry->waiting.emplace_back(requester);
        state::spawn(loadPicture(entries_, entry, cache_, fetch_, url, maxBytes),
                     QStringLiteral("expressions picture"));
        return entry->load;
    }
    Entry& entry = **it;
    if (entry.load.status == PictureLoad::Status::loading && requester &&
        std::none_of(entry.waiting.begin(), entry.waiting.end(),
                     [&](const QPointer<QWidget>& w) { return w == requester; }))
        entry.waiting.emplace_back(requester);
    return entry.load;
}

const state::Provider<std::shared_ptr<ExpressionMedia>> expressionMediaProvider(
    "expressionMediaProvider", [](state::Ref& ref) -> std::shared_ptr<ExpressionMedia> {
        std::weak_ptr<net::RestClient> rest =
            std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        return std::make_shared<ExpressionMedia>(
            ref.watch(media::mediaCacheProvider), ref.watch(media::mediaFetchProvider),
            [rest](const QString& id) -> std::optional<QString> {
                const auto client = rest.lock();
                return client ? client->mediaObjectUrl(id) : std::nullopt;
            },
            [rest](const QString& url) {
                const auto client = rest.lock();
                return client ? client->absoluteUrl(url) : url;
            });
    });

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
    list.push_back({viewId, now});
    return true;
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
                                        QWidget* widget) {
    static const QImage none;
    if (decoded.frames.empty()) return none;
    if (decoded.frames.size() == 1) return decoded.frames.front();
    if (!hold(kind, viewId)) return decoded.frames.front();
    const qint64 now = monotonicMs();
    qint64 total = 0;
    std::vector<int> delays;
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        const int d = i < decoded.delaysMs.size() ? decoded.delaysMs[i] : 100;
        delays.push_back(d < 20 ? 100 : d);
        total += delays.back();
    }
    qint64 t = now % total;
    std::size_t frame = 0;
    while (frame + 1 < delays.size() && t >= delays[frame]) t -= delays[frame++];
    if (widget) repaintAt(widget, now + (delays[frame] - t));
    return decoded.frames[frame];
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

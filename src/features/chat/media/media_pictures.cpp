#include "features/chat/media/media_pictures.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/alive_token.h"
#include "core/state/memory_pressure.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::chat {

struct MediaPictures::Entry {
    QString url;
    MediaPicture load;
    bool started = false;
    bool thumbnail = false;
    std::uint64_t used = 0;     // the tick of the last ask
    QPointer<QWidget> askedBy;  // the view that asked last
    std::vector<QPointer<QWidget>> waiting;
    std::vector<std::function<void(const MediaPicture&)>> callbacks;
};

namespace {

using PictureEntries = QHash<QString, std::shared_ptr<MediaPictures::Entry>>;

QCoro::Task<QByteArray> limitedFetch(media::MediaFetch fetch, QString url) {
    auto task = fetch(url);
    QByteArray bytes = co_await std::move(task);
    if (bytes.size() > kMaxAttachmentPictureBytes)
        throw std::runtime_error("media: the picture is larger than its limit");
    co_return bytes;
}

using Kind = MediaPictures::Variant::Kind;

// The decoded picture of one variant: the chat's through the process's image memory (shared with every
// view that shows it); a viewer page's from that memory when the chat has it, else a decode of its own
// kept out of it; a thumbnail's at its small size, kept out of it too.
QCoro::Task<std::shared_ptr<const media::DecodedMedia>> decodeVariant(const media::CachedMediaImage image,
                                                                      MediaPictures::Variant variant,
                                                                      media::MediaDecodeLimits limits,
                                                                      std::weak_ptr<PictureEntries> entries) {
    if (variant.kind == Kind::still || variant.kind == Kind::allFrames) {
        auto task = image.resolve(limits);
        co_return co_await std::move(task);
    }
    if (variant.kind == Kind::viewer) {
        if (auto known = media::MediaImageMemory::instance().find(image)) co_return known;
    } else {
        // Thumbnails wait behind the pictures on screen, and are left out once the pictures are gone.
        limits.cover = variant.cover;
        limits.background = true;
        limits.wanted = [entries] { return !entries.expired(); };
    }
    auto task = image.load(limits);
    co_return std::make_shared<const media::DecodedMedia>(co_await std::move(task));
}

QCoro::Task<> loadAttachmentPicture(std::weak_ptr<PictureEntries> entries,
                                    std::shared_ptr<MediaPictures::Entry> entry,
                                    std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                                    QString url, MediaPictures::Variant variant) {
    const bool allFrames = variant.kind == Kind::allFrames;
    media::MediaFetch limited = [fetch](QString u) { return limitedFetch(fetch, std::move(u)); };
    const media::CachedMediaImage image(std::move(cache), std::move(limited), url, std::nullopt, allFrames);
    media::MediaDecodeLimits limits;
    limits.maxSide = 8192;
    limits.maxFrames = allFrames ? 600 : 1;
    limits.allocationMb = 256;
    limits.totalMb = 384;
    MediaPicture done;
    try {
        auto task = decodeVariant(image, variant, limits, entries);
        done.decoded = co_await std::move(task);
        done.status = done.decoded && !done.decoded->frames.empty() ? MediaPicture::Status::ready
                                                                    : MediaPicture::Status::failed;
    } catch (...) {
        done.status = MediaPicture::Status::failed;
        done.decoded.reset();
    }
    if (entries.expired()) co_return;
    entry->load = done;
    for (const QPointer<QWidget>& w : entry->waiting)
        if (w) w->update();
    entry->waiting.clear();
    auto callbacks = std::move(entry->callbacks);
    entry->callbacks.clear();
    for (auto& callback : callbacks) callback(done);
}

QString entryKey(const QString& url, MediaPictures::Variant variant) {
    switch (variant.kind) {
        case Kind::still:
            return QStringLiteral("s:") + url;
        case Kind::allFrames:
            return QStringLiteral("a:") + url;
        case Kind::viewer:
            return QStringLiteral("v:") + url;
        case Kind::thumbnail:
            break;
    }
    return QStringLiteral("t%1x%2:").arg(variant.cover.width()).arg(variant.cover.height()) + url;
}

MediaPictures::Variant variantOf(bool allFrames) {
    return {allFrames ? Kind::allFrames : Kind::still, {}};
}

}  // namespace

MediaPictures::MediaPictures(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                             AbsoluteUrl absoluteUrl)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      absoluteUrl_(std::move(absoluteUrl)),
      entries_(std::make_shared<PictureEntries>()) {
    stopListening_ = state::MemoryPressure::listen([this](bool high) {
        if (high) releaseHidden();
    });
}

MediaPictures::~MediaPictures() {
    stopListening_();
}

QString MediaPictures::absoluteUrl(const QString& url) const {
    return absoluteUrl_ ? absoluteUrl_(url) : url;
}

std::shared_ptr<MediaPictures::Entry> MediaPictures::entryFor(const QString& url, Variant variant) {
    std::shared_ptr<Entry> entry = (*entries_)[entryKey(url, variant)];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->url = url;
        entry->thumbnail = variant.kind == Kind::thumbnail;
        (*entries_)[entryKey(url, variant)] = entry;
        entry->used = ++tick_;
        trim();
    }
    entry->used = ++tick_;
    if (!entry->started) {
        entry->started = true;
        if (!fetch_) {
            entry->load.status = MediaPicture::Status::failed;
        } else {
            // The load is the pictures': it ends with their entries.
            const state::Owner owner(state::AliveToken{std::weak_ptr<const void>(entries_)});
            auto task = loadAttachmentPicture(entries_, entry, cache_, fetch_, url, variant);
            state::spawnFor(owner)(std::move(task), QStringLiteral("media picture"));
        }
    }
    return entry;
}

MediaPicture MediaPictures::picture(const QString& url, QWidget* requester, bool allFrames) {
    return pictureOf(url, variantOf(allFrames), requester);
}

MediaPicture MediaPictures::thumbnail(const QString& url, QSize cover, QWidget* requester) {
    if (!cover.isValid() || cover.isEmpty()) return picture(url, requester);
    MediaPicture shown = pictureOf(url, {Kind::thumbnail, cover}, requester);
    if (shown.status != MediaPicture::Status::loading) return shown;
    // Another size of the same picture stands in while this one decodes.
    return standIn(url).value_or(shown);
}

std::optional<MediaPicture> MediaPictures::standIn(const QString& url) const {
    for (const auto& entry : std::as_const(*entries_)) {
        if (entry->url == url && entry->load.status == MediaPicture::Status::ready) return entry->load;
    }
    return std::nullopt;
}

bool MediaPictures::hasFailed(const QString& url) const {
    // No address (absoluteUrl refused it) is a picture that failed without a load.
    if (url.isEmpty()) return true;
    return std::any_of(entries_->cbegin(), entries_->cend(), [&url](const std::shared_ptr<Entry>& e) {
        return e->url == url && e->load.status == MediaPicture::Status::failed;
    });
}

void MediaPictures::trim() {
    // Every picture the chat or a thumbnail holds counts, its still, all its frames or its small decode:
    // the least recently asked for go first, beyond the bytes or the count. Viewer pages are the viewer's
    // (keepViewerPictures); a load under way stays.
    std::vector<std::pair<std::uint64_t, QString>> held;
    qint64 bytes = 0;
    for (auto it = entries_->cbegin(); it != entries_->cend(); ++it) {
        const Entry& e = *it.value();
        if (it.key().startsWith(QStringLiteral("v:")) || e.load.status == MediaPicture::Status::loading)
            continue;
        if (e.load.decoded)
            for (const QImage& frame : e.load.decoded->frames) bytes += frame.sizeInBytes();
        held.emplace_back(e.used, it.key());
    }
    if (bytes <= kPictureMemoryBytes && int(held.size()) <= kPictureMemoryEntries) return;
    std::sort(held.begin(), held.end());
    int count = int(held.size());
    for (const auto& [used, key] : held) {
        if (bytes <= kPictureMemoryBytes && count <= kPictureMemoryEntries) break;
        if (used == tick_) continue;  // the one asked for now
        const auto it = entries_->find(key);
        if (it.value()->load.decoded)
            for (const QImage& frame : it.value()->load.decoded->frames) bytes -= frame.sizeInBytes();
        entries_->erase(it);
        --count;
    }
}

void MediaPictures::releaseHidden() {
    for (auto it = entries_->begin(); it != entries_->end();) {
        const Entry& e = *it.value();
        const bool kept = it.key().startsWith(QStringLiteral("v:")) ||
                          e.load.status == MediaPicture::Status::loading ||
                          (e.askedBy && e.askedBy->isVisible());
        if (kept)
            ++it;
        else
            it = entries_->erase(it);
    }
}

MediaPicture MediaPictures::viewerPicture(const QString& url, QWidget* requester) {
    return pictureOf(url, {Kind::viewer, {}}, requester);
}

void MediaPictures::keepViewerPictures(const QStringList& urls) {
    for (auto it = entries_->begin(); it != entries_->end();) {
        if (it.key().startsWith(QStringLiteral("v:")) && !urls.contains(it.value()->url))
            it = entries_->erase(it);
        else
            ++it;
    }
}

MediaPicture MediaPictures::pictureOf(const QString& url, Variant variant, QWidget* requester) {
    if (url.isEmpty()) return {MediaPicture::Status::failed, nullptr};
    const auto entry = entryFor(url, variant);
    if (requester) entry->askedBy = requester;
    if (entry->load.status == MediaPicture::Status::loading && requester) {
        const bool known = std::any_of(entry->waiting.begin(), entry->waiting.end(),
                                       [requester](const QPointer<QWidget>& w) { return w == requester; });
        if (!known) entry->waiting.emplace_back(requester);
    }
    return entry->load;
}

void MediaPictures::whenLoaded(const QString& url, bool allFrames,
                               std::function<void(const MediaPicture&)> done) {
    if (url.isEmpty()) {
        done({MediaPicture::Status::failed, nullptr});
        return;
    }
    const auto entry = entryFor(url, variantOf(allFrames));
    if (entry->load.status != MediaPicture::Status::loading) {
        done(entry->load);
        return;
    }
    entry->callbacks.push_back(std::move(done));
}

void MediaPictures::forget(const QString& url) {
    for (auto it = entries_->begin(); it != entries_->end();) {
        if (it.value()->url == url)
            it = entries_->erase(it);
        else
            ++it;
    }
    media::CachedMediaImage::evictFromMemory(url);
}

QSize pictureCover(QSizeF box, qreal dpr) {
    const auto step = [dpr](double side) {
        const int px = int(std::ceil(std::max(1.0, side * dpr)));
        return (px + 31) / 32 * 32;
    };
    return {step(box.width()), step(box.height())};
}

void drawCoveringImage(QPainter& painter, const QRectF& box, const QImage& image) {
    if (image.isNull() || box.isEmpty()) return;
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
    painter.restore();
}

namespace {

std::shared_ptr<MediaPictures> picturesOfKind(state::Ref& ref, media::FetchKind kind) {
    std::weak_ptr<net::RestClient> rest =
        std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
    return std::make_shared<MediaPictures>(ref.watch(media::mediaCacheProvider),
                                           ref.watch(media::mediaFetchOfKindProvider)(kind),
                                           [rest](const QString& url) {
                                               const auto client = rest.lock();
                                               return client ? client->absoluteUrl(url) : url;
                                           });
}

}  // namespace

const state::Provider<std::shared_ptr<MediaPictures>> mediaPicturesProvider(
    "mediaPicturesProvider", [](state::Ref& ref) -> std::shared_ptr<MediaPictures> {
        return picturesOfKind(ref, media::FetchKind::picture);
    });

const state::Provider<std::shared_ptr<MediaPictures>> previewPicturesProvider(
    "previewPicturesProvider", [](state::Ref& ref) -> std::shared_ptr<MediaPictures> {
        return picturesOfKind(ref, media::FetchKind::previewPicture);
    });

}  // namespace talemo::chat

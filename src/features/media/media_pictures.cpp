#include "features/media/media_pictures.h"

#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"

namespace talemo::media_ui {

struct MediaPictures::Entry {
    MediaPicture load;
    bool started = false;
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

QCoro::Task<> loadAttachmentPicture(std::weak_ptr<PictureEntries> entries,
                                    std::shared_ptr<MediaPictures::Entry> entry,
                                    std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                                    QString url, bool allFrames) {
    media::MediaFetch limited = [fetch](QString u) { return limitedFetch(fetch, std::move(u)); };
    const media::CachedMediaImage image(std::move(cache), std::move(limited), url, std::nullopt, allFrames);
    media::MediaDecodeLimits limits;
    limits.maxSide = 8192;
    limits.maxFrames = allFrames ? 600 : 1;
    limits.allocationMb = 256;
    limits.totalMb = 384;
    MediaPicture done;
    try {
        auto task = image.resolve(limits);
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

QString entryKey(const QString& url, bool allFrames) {
    return (allFrames ? QStringLiteral("a:") : QStringLiteral("s:")) + url;
}

}  // namespace

MediaPictures::MediaPictures(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                             AbsoluteUrl absoluteUrl)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      absoluteUrl_(std::move(absoluteUrl)),
      entries_(std::make_shared<PictureEntries>()) {}

MediaPictures::~MediaPictures() = default;

QString MediaPictures::absoluteUrl(const QString& url) const {
    return absoluteUrl_ ? absoluteUrl_(url) : url;
}

std::shared_ptr<MediaPictures::Entry> MediaPictures::entryFor(const QString& url, bool allFrames) {
    auto& slot = (*entries_)[entryKey(url, allFrames)];
    if (!slot) slot = std::make_shared<Entry>();
    if (!slot->started) {
        slot->started = true;
        if (!fetch_) {
            slot->load.status = MediaPicture::Status::failed;
        } else {
            auto task = loadAttachmentPicture(entries_, slot, cache_, fetch_, url, allFrames);
            state::spawn(std::move(task), QStringLiteral("media picture"));
        }
    }
    return slot;
}

MediaPicture MediaPictures::picture(const QString& url, QWidget* requester, bool allFrames) {
    if (url.isEmpty()) return {MediaPicture::Status::failed, nullptr};
    const auto entry = entryFor(url, allFrames);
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
    const auto entry = entryFor(url, allFrames);
    if (entry->load.status != MediaPicture::Status::loading) {
        done(entry->load);
        return;
    }
    entry->callbacks.push_back(std::move(done));
}

void MediaPictures::forget(const QString& url) {
    entries_->remove(entryKey(url, false));
    entries_->remove(entryKey(url, true));
    media::CachedMediaImage::evictFromMemory(url);
}

const state::Provider<std::shared_ptr<MediaPictures>> mediaPicturesProvider(
    "mediaPicturesProvider", [](state::Ref& ref) -> std::shared_ptr<MediaPictures> {
        std::weak_ptr<net::RestClient> rest =
            std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        return std::make_shared<MediaPictures>(ref.watch(media::mediaCacheProvider),
                                               ref.watch(media::mediaFetchProvider),
                                               [rest](const QString& url) {
                                                   const auto client = rest.lock();
                                                   return client ? client->absoluteUrl(url) : url;
                                               });
    });

}  // namespace talemo::media_ui

#include "core/media/fetch/media_fetch.h"

#include <map>

#include <QSaveFile>
#include <random>

#include "core/media/fetch/attachment_links.h"
#include "core/media/media_cache.h"
#include "core/net/cancel_token.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/ref.h"
#include "core/state/sleep.h"

namespace talemo::media {

namespace {

std::chrono::milliseconds jitter() {
    static std::minstd_rand generator(std::random_device{}());
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1999)(generator));
}

// The link's signature is its authority: the text names the path only, never the query.
std::logic_error emptyResponse(const QString& link) {
    return std::logic_error(("empty media response: " + mediaKeyForUrl(link)).toStdString());
}

bool isForbidden(std::exception_ptr error) {
    return state::readCaught<MediaHttpFailure>(
               error, [](const MediaHttpFailure& failure) { return failure.response().status == 403; })
        .value_or(false);
}

QCoro::Task<QByteArray> getWithRateLimit(std::shared_ptr<MediaHttp> http, state::Clock* clock, QString link) {
    for (int waits = 0;; ++waits) {
        std::optional<std::chrono::milliseconds> wait;
        try {
            auto request = http->get(link);
            const MediaHttpResponse response = co_await std::move(request);
            if (response.body.isEmpty()) throw emptyResponse(link);
            co_return response.body;
        } catch (const MediaHttpFailure& failure) {
            if (waits >= 3) throw;
            wait = mediaRateLimitWait(&failure.response());
            if (!wait) throw;
        }
        co_await state::sleepFor(*clock, *wait);
    }
}

}  // namespace

std::optional<std::chrono::milliseconds> mediaRateLimitWait(const MediaHttpResponse* response) {
    if (!response || response->status != 429) return std::nullopt;
    auto value = response->header("retry-after");
    if (!value) value = response->header("x-ratelimit-reset");
    qint64 seconds = 30;
    if (value) {
        bool ok = false;
        const qint64 parsed = value->trimmed().toLongLong(&ok, 10);
        if (ok) seconds = parsed;
    }
    seconds = std::clamp<qint64>(seconds, 1, 60);
    return std::chrono::milliseconds(seconds * 1000) + jitter();
}

QCoro::Task<QByteArray> withFreshLink(std::shared_ptr<AttachmentLinks> links, QString link,
                                      std::function<QCoro::Task<QByteArray>(QString)> action) {
    const QString used = co_await links->fresh(link);
    std::exception_ptr first;
    try {
        auto attempt = action(used);
        QByteArray bytes = co_await std::move(attempt);
        co_return bytes;
    } catch (...) {
        first = std::current_exception();
    }
    if (!isForbidden(first) || !AttachmentLinks::expiryOf(link)) std::rethrow_exception(first);
    const QString forced = co_await links->fresh(link, true);
    if (forced == used) std::rethrow_exception(first);
    auto retry = action(forced);
    QByteArray bytes = co_await std::move(retry);
    co_return bytes;
}

MediaFetch mediaFetch(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http,
                      state::Clock* clock) {
    if (!clock) clock = &state::systemClock();
    return [links, http, clock](QString url) -> QCoro::Task<QByteArray> {
        return withFreshLink(links, std::move(url), [http, clock](QString link) {
            return getWithRateLimit(http, clock, std::move(link));
        });
    };
}

const state::Provider<MediaFetchOfKind> mediaFetchOfKindProvider(
    "mediaFetchOfKindProvider", [](state::Ref& ref) {
        const std::shared_ptr<AttachmentLinks> links = ref.read(attachmentLinksProvider);
        std::map<FetchKind, MediaFetch> fetches;
        for (const FetchKind kind : {FetchKind::picture, FetchKind::previewPicture, FetchKind::expression,
                                     FetchKind::voiceNote, FetchKind::video, FetchKind::file})
            fetches.emplace(
                kind, mediaFetch(links, std::make_shared<MediaHttp>(MediaHttp::Options::forKind(kind))));
        return MediaFetchOfKind([fetches = std::move(fetches)](FetchKind kind) { return fetches.at(kind); });
    });

const state::Provider<MediaFetch> mediaFetchProvider("mediaFetchProvider", [](state::Ref& ref) {
    return ref.read(mediaFetchOfKindProvider)(FetchKind::picture);
});

MediaDownloader::MediaDownloader(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http)
    : links_(std::move(links)), http_(std::move(http)) {}

namespace {

QCoro::Task<QByteArray> downloadWith(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http,
                                     QString url, std::shared_ptr<net::CancelToken> cancel,
                                     MediaHttp::Progress progress) {
    auto action = [http, url, cancel, progress](QString link) -> QCoro::Task<QByteArray> {
        return [](std::shared_ptr<MediaHttp> http, QString link, QString asked,
                  std::shared_ptr<net::CancelToken> cancel,
                  MediaHttp::Progress progress) -> QCoro::Task<QByteArray> {
            auto request = http->get(link, cancel, progress);
            const MediaHttpResponse response = co_await std::move(request);
            if (response.body.isEmpty()) throw emptyResponse(asked);
            co_return response.body;
        }(http, std::move(link), url, cancel, progress);
    };
    try {
        auto run = withFreshLink(links, url, action);
        QByteArray bytes = co_await std::move(run);
        co_return bytes;
    } catch (const MediaTransportError& error) {
        if (error.cancelled()) throw MediaDownloadCancelled();
        throw;
    }
}

}  // namespace

QCoro::Task<QByteArray> MediaDownloader::download(QString url, std::shared_ptr<net::CancelToken> cancel,
                                                  MediaHttp::Progress progress) {
    return downloadWith(links_, http_, std::move(url), std::move(cancel), std::move(progress));
}

namespace {

QCoro::Task<qint64> fileAttempt(std::shared_ptr<MediaHttp> http, QString link, QString path,
                                std::shared_ptr<net::CancelToken> cancel, MediaHttp::Progress progress) {
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw std::runtime_error(("media download: " + file->errorString()).toStdString());
    auto request = http->get(link, cancel, progress, file.get());
    co_await std::move(request);
    const qint64 size = file->size();
    if (size <= 0) throw emptyResponse(link);
    if (!file->commit()) throw std::runtime_error(("media download: " + file->errorString()).toStdString());
    co_return size;
}

QCoro::Task<qint64> downloadFileWith(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http,
                                     QString url, QString path, std::shared_ptr<net::CancelToken> cancel,
                                     MediaHttp::Progress progress) {
    try {
        const QString used = co_await links->fresh(url);
        std::exception_ptr first;
        try {
            auto attempt = fileAttempt(http, used, path, cancel, progress);
            const qint64 size = co_await std::move(attempt);
            co_return size;
        } catch (...) {
            first = std::current_exception();
        }
        // A signed link that expired on the way: once more on a fresh one.
        if (!isForbidden(first) || !AttachmentLinks::expiryOf(url)) std::rethrow_exception(first);
        const QString forced = co_await links->fresh(url, true);
        if (forced == used) std::rethrow_exception(first);
        auto retry = fileAttempt(http, forced, path, cancel, progress);
        const qint64 size = co_await std::move(retry);
        co_return size;
    } catch (const MediaTransportError& error) {
        if (!error.cancelled()) throw;
    }
    throw MediaDownloadCancelled();
}

}  // namespace

QCoro::Task<qint64> MediaDownloader::downloadToFile(QString url, QString path,
                                                    std::shared_ptr<net::CancelToken> cancel,
                                                    MediaHttp::Progress progress) {
    return downloadFileWith(links_, http_, std::move(url), std::move(path), std::move(cancel),
                            std::move(progress));
}

QCoro::Task<> MediaDownloader::downloadToSink(QString url, QIODevice* sink,
                                              std::shared_ptr<net::CancelToken> cancel,
                                              MediaHttp::Progress progress) {
    try {
        const QString used = co_await links_->fresh(url);
        auto request = http_->get(used, cancel, std::move(progress), sink);
        co_await std::move(request);
    } catch (const MediaTransportError& error) {
        if (!error.cancelled()) throw;
        throw MediaDownloadCancelled();
    }
}

const state::Provider<MediaFileDownload> mediaFileDownloadProvider(
    "mediaFileDownloadProvider", [](state::Ref& ref) {
        const std::shared_ptr<MediaDownloader> downloader = ref.read(mediaDownloaderProvider);
        return MediaFileDownload([downloader](QString url, QString path,
                                              MediaHttp::Progress progress) -> QCoro::Task<qint64> {
            if (!downloader) throw std::runtime_error("media download: none in this account");
            return downloader->downloadToFile(std::move(url), std::move(path), nullptr, std::move(progress));
        });
    });

const state::Provider<std::shared_ptr<MediaDownloader>> mediaDownloaderProvider(
    "mediaDownloaderProvider", [](state::Ref& ref) {
        return std::make_shared<MediaDownloader>(
            ref.read(attachmentLinksProvider),
            std::make_shared<MediaHttp>(MediaHttp::Options::forKind(FetchKind::file)));
    });

const state::Provider<std::shared_ptr<MediaDownloader>> mediaVideoDownloaderProvider(
    "mediaVideoDownloaderProvider", [](state::Ref& ref) {
        return std::make_shared<MediaDownloader>(
            ref.read(attachmentLinksProvider),
            std::make_shared<MediaHttp>(MediaHttp::Options::forKind(FetchKind::video)));
    });

}  // namespace talemo::media

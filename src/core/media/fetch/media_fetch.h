#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/media/fetch/media_http.h"
#include "core/state/provider.h"

namespace talemo::state {
class Clock;
}

namespace talemo::media {

class AttachmentLinks;

// Downloads the bytes of a media URL, or fails.
using MediaFetch = std::function<QCoro::Task<QByteArray>(QString url)>;

// How long to wait before retrying after a failed answer: for 429 only, "retry-after" (else
// "x-ratelimit-reset") seconds clamped to 1..60 (30 when missing or unreadable), plus 0..1999 ms of jitter.
std::optional<std::chrono::milliseconds> mediaRateLimitWait(const MediaHttpResponse* response);

// Runs `action` on a fresh link; after an HTTP 403 on a link with an expiry, once more on a forced refresh
// (unless that gives the same link).
QCoro::Task<QByteArray> withFreshLink(std::shared_ptr<AttachmentLinks> links, QString link,
                                      std::function<QCoro::Task<QByteArray>(QString)> action);

// The fetch: fresh link, GET, up to three waits on 429, one forced refresh on 403.
MediaFetch mediaFetch(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http,
                      state::Clock* clock = nullptr);

// The container's fetch function for each kind (a media HTTP client of the kind's limits each, the
// container's attachment links).
using MediaFetchOfKind = std::function<MediaFetch(FetchKind)>;
extern const state::Provider<MediaFetchOfKind> mediaFetchOfKindProvider;

// The container's fetch of pictures (FetchKind::picture).
extern const state::Provider<MediaFetch> mediaFetchProvider;

class MediaDownloadCancelled : public std::runtime_error {
public:
    MediaDownloadCancelled() : std::runtime_error("MediaDownloadCancelled") {}
};

// The same download with progress and cancellation (the media viewer's pages). No 429 waits; it writes no
// file: the caller stores the bytes.
class MediaDownloader {
public:
    MediaDownloader(std::shared_ptr<AttachmentLinks> links, std::shared_ptr<MediaHttp> http);
    // Cancelling `cancel` ends the download with MediaDownloadCancelled.
    QCoro::Task<QByteArray> download(QString url, std::shared_ptr<net::CancelToken> cancel,
                                     MediaHttp::Progress progress);
    // The same into the file at `path`, written as the body arrives (never held whole in memory) and
    // put in place only once complete (a failed download leaves the old file as it was). Yields the size.
    QCoro::Task<qint64> downloadToFile(QString url, QString path, std::shared_ptr<net::CancelToken> cancel,
                                       MediaHttp::Progress progress);

    // The body written to `sink` as it arrives (a player that reads it while it comes), within the
    // limits of the downloader's kind. Throws as download() does; nothing is retried once bytes came.
    QCoro::Task<> downloadToSink(QString url, QIODevice* sink, std::shared_ptr<net::CancelToken> cancel,
                                 MediaHttp::Progress progress);

private:
    std::shared_ptr<AttachmentLinks> links_;
    std::shared_ptr<MediaHttp> http_;
};

extern const state::Provider<std::shared_ptr<MediaDownloader>> mediaDownloaderProvider;
// The downloader of the players (inline and viewer video): FetchKind::video.
extern const state::Provider<std::shared_ptr<MediaDownloader>> mediaVideoDownloaderProvider;

// Downloads a media URL into the file at `path` as it arrives (MediaDownloader::downloadToFile); yields the
// size. The container's uses its media downloader.
using MediaFileDownload =
    std::function<QCoro::Task<qint64>(QString url, QString path, MediaHttp::Progress progress)>;
extern const state::Provider<MediaFileDownload> mediaFileDownloadProvider;

}  // namespace talemo::media

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace talemo::net {
class CancelToken;
}

class QIODevice;

namespace talemo::media {

struct MediaHttpResponse {
    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    std::optional<QByteArray> header(const QByteArray& lowerName) const;
};

// An answer outside 2xx; it carries the response (status and headers) for the retry rules.
class MediaHttpFailure : public std::runtime_error {
public:
    explicit MediaHttpFailure(MediaHttpResponse response);
    const MediaHttpResponse& response() const { return response_; }

private:
    MediaHttpResponse response_;
};

// No answer: connection failure, time limit, size limit, too many redirects, or cancelled (`cancelled()`).
class MediaTransportError : public std::runtime_error {
public:
    MediaTransportError(const QString& text, bool cancelled)
        : std::runtime_error(text.toStdString()), cancelled_(cancelled) {}
    bool cancelled() const { return cancelled_; }

private:
    bool cancelled_;
};

// What is fetched; each kind has its own body limit and overall deadline (MediaHttp::Options::forKind).
enum class FetchKind {
    picture,         // attachment pictures, avatars, banners
    previewPicture,  // the pictures of link previews
    expression,      // stickers, emoji, GIFs
    voiceNote,
    video,  // streamed to the player through a file
    file,   // saved to disk (and the media viewer's in-memory pages)
};

// The HTTP client of media downloads: GET only, the application's wire headers and nothing else (no
// cookies, no token: a media link carries its authority in its signature). Every URL, and every redirect
// target before it is followed, passes checkOutsideUrl; bodies are limited to `maxBytes`, and the whole fetch
// to `overallDeadline` beside the time-out of a silent transfer and, where the kind sets one, the floor of
// its progress (`stallWindow`).
class MediaHttp {
public:
    struct Options {
        std::chrono::milliseconds receiveTimeout{60000};  // no bytes for this long ends the transfer
        // The whole fetch (every redirect included) ends after this long, however steadily bytes trickle.
        std::chrono::milliseconds overallDeadline{180000};
        // A transfer that receives fewer than `stallBytes` within each `stallWindow` (counted from its
        // request) ends as making no progress; a zero window: never. For the long fetches (a streamed
        // video), whose overall deadline is far too long to bound a body that trickles.
        std::chrono::milliseconds stallWindow{0};
        qint64 stallBytes = 0;
        qint64 maxBytes = qint64(64) << 20;
        // The limit of a body written to a sink as it arrives (a file saved to disk).
        qint64 maxSinkBytes = qint64(16) << 30;
        int maxRedirects = 5;
        // Sent as the Range header on every hop when not empty ("bytes=0-99").
        QByteArray range{};
        // With a sink: once this many bytes of a 2xx body were written the transfer ends there, as a
        // complete answer (a server that ignores `range` and sends the whole file is read only as far as
        // needed). Negative: the whole body.
        qint64 sinkStopAt = -1;
        static Options forKind(FetchKind kind);
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;

    MediaHttp();
    explicit MediaHttp(Options options);
    ~MediaHttp();

    // The media fetches made on the window's thread share one network manager, whose transfer thread is
    // started here (a pre-connect to the client's own backend) while the start-up has not yet begun
    // loading libraries on workers: a thread started later on the window's thread can wait on the
    // loader's lock for as long as a worker loads one. Later calls do nothing.
    static void startNetworkEarly();

    // Yields the 2xx response; throws MediaHttpFailure, MediaTransportError or MediaFetchRefused. With a
    // `sink`, the 2xx body is written to it as it arrives (within maxSinkBytes) instead of being held in
    // the response.
    QCoro::Task<MediaHttpResponse> get(QString url, std::shared_ptr<net::CancelToken> cancel = nullptr,
                                       Progress progress = nullptr, QIODevice* sink = nullptr) const;

private:
    Options options_;
    std::shared_ptr<QNetworkAccessManager> nam_;
};

}  // namespace talemo::media

#include "core/media/fetch/media_http.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "core/config/app_config.h"
#include "core/config/app_identity.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/net/cancel_token.h"

namespace talemo::media {

namespace {

std::shared_ptr<QNetworkAccessManager> makeNetwork() {
    auto nam = std::make_shared<QNetworkAccessManager>();
    // A proxy would resolve the name again, past the check: the connection goes to the checked address.
    nam->setProxy(QNetworkProxy::NoProxy);
    return nam;
}

// The network manager of the window's thread, kept until the application object goes.
std::shared_ptr<QNetworkAccessManager>& sharedSlot() {
    static std::shared_ptr<QNetworkAccessManager> slot;
    return slot;
}

// The shared manager on the window's thread; a manager of its own on any other thread (a manager serves
// only the thread it was made on).
std::shared_ptr<QNetworkAccessManager> networkForThisThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return makeNetwork();
    std::shared_ptr<QNetworkAccessManager>& slot = sharedSlot();
    if (!slot) {
        slot = makeNetwork();
        QObject::connect(app, &QObject::destroyed, [] { sharedSlot().reset(); });
    }
    return slot;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

QCoro::Task<MediaHttpResponse> fetch(std::shared_ptr<QNetworkAccessManager> nam, MediaHttp::Options options,
                                     QString url, std::shared_ptr<net::CancelToken> cancel,
                                     MediaHttp::Progress progress, QPointer<QIODevice> sink) {
    const bool toSink = !sink.isNull();
    const qint64 limit = toSink ? options.maxSinkBytes : options.maxBytes;
    QUrl current(url);
    const QDeadlineTimer deadline(options.overallDeadline);
    for (int hop = 0;; ++hop) {
        if (deadline.hasExpired())
            throw MediaTransportError(QStringLiteral("media fetch: the overall time limit passed"), false);
        if (cancel && cancel->isCancelled())
            throw MediaTransportError(QStringLiteral("media fetch cancelled"), true);
        // Resolved once and checked; the connection goes to that address, the name kept for TLS and Host.
        const CheckedTarget target = co_await checkOutsideUrl(current);
        if (cancel && cancel->isCancelled())
            throw MediaTransportError(QStringLiteral("media fetch cancelled"), true);
        QNetworkRequest request(target.connectUrl);
        if (!target.host.isEmpty()) {
            request.setPeerVerifyName(target.host);
            request.setRawHeader("Host", target.hostHeader);
            // HTTP/2 would name the authority from the URL (the address), not the Host header.
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(int(options.receiveTimeout.count()));
        for (const auto& [name, value] : config::AppIdentity::wireHeaders())
            request.setRawHeader(name, value);
        if (!options.range.isEmpty()) request.setRawHeader("Range", options.range);
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(nam->get(request));
        QNetworkReply* raw = reply.get();
        auto tooLarge = std::make_shared<bool>(false);
        auto sinkFailed = std::make_shared<bool>(false);
        auto stopped = std::make_shared<bool>(false);  // the sink has all it asked for
        if (toSink) {
            // A 2xx body goes to the sink chunk by chunk; a redirect's or a failure's stays in the reply.
            // The cap holds for what is written, not only for what the progress reports: a chunk that
            // would pass it is never written.
            auto written = std::make_shared<qint64>(0);
            const qint64 stopAt = options.sinkStopAt;
            QObject::connect(raw, &QNetworkReply::readyRead, raw,
                             [raw, sink, sinkFailed, tooLarge, stopped, written, limit, stopAt] {
                                 const int status =
                                     raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                                 if (status < 200 || status >= 300 || *sinkFailed || *tooLarge || *stopped)
                                     return;
                                 QByteArray chunk = raw->readAll();
                                 if (stopAt >= 0 && *written + chunk.size() >= stopAt) {
                                     chunk.truncate(stopAt - *written);
                                     *stopped = true;
                                 }
                                 if (*written + chunk.size() > limit) {
                                     *tooLarge = true;
                                     raw->abort();
                                     return;
                                 }
                                 *written += chunk.size();
                                 if (!sink || sink->write(chunk) != chunk.size()) {
                                     *stopped = false;
                                     *sinkFailed = true;
                                     raw->abort();
                                     return;
                                 }
                                 if (*stopped) raw->abort();
                             });
        }
        // A body read only as far as `sinkStopAt` may announce more than the cap: only what arrives counts.
        const bool stopsEarly = toSink && options.sinkStopAt >= 0 && options.sinkStopAt <= limit;
        auto received = std::make_shared<qint64>(0);
        QObject::connect(
            raw, &QNetworkReply::downloadProgress, raw,
            [raw, tooLarge, stopped, received, limit, stopsEarly, progress](qint64 got, qint64 total) {
                *received = got;
                if (*stopped) return;
                if (got > limit || (!stopsEarly && total > limit)) {
                    *tooLarge = true;
                    raw->abort();
                    return;
                }
                if (progress) progress(got, total);
            });
        if (cancel)
            cancel->setHandler([reply = QPointer<QNetworkReply>(raw)] {
                if (reply) reply->abort();
            });
        // A body that trickles in forever never trips the silent-transfer time-out: the overall one ends it.
        auto late = std::make_shared<bool>(false);
        QTimer overall;
        overall.setSingleShot(true);
        QObject::connect(&overall, &QTimer::timeout, raw, [raw, late] {
            *late = true;
            raw->abort();
        });
        overall.start(std::max<qint64>(0, deadline.remainingTime()));
        // Nor does a body that brings a few bytes now and then: below the floor of its kind it ends here.
        auto stalled = std::make_shared<bool>(false);
        QTimer progressCheck;
        if (options.stallWindow.count() > 0) {
            auto counted = std::make_shared<qint64>(0);
            QObject::connect(&progressCheck, &QTimer::timeout, raw,
                             [raw, stalled, received, counted, floor = options.stallBytes] {
                                 if (*received - *counted < floor) {
                                     *stalled = true;
                                     raw->abort();
                                     return;
                                 }
                                 *counted = *received;
                             });
            progressCheck.start(options.stallWindow);
        }
        co_await qCoro(raw).waitForFinished();
        overall.stop();
        progressCheck.stop();
        if (cancel) cancel->setHandler(nullptr);
        if (cancel && cancel->isCancelled())
            throw MediaTransportError(QStringLiteral("media fetch cancelled"), true);
        if (*tooLarge) throw MediaTransportError(QStringLiteral("media fetch: the body is too large"), false);
        if (*sinkFailed)
            throw MediaTransportError(QStringLiteral("media fetch: the file could not be written"), false);
        if (*late)
            throw MediaTransportError(QStringLiteral("media fetch: the overall time limit passed"), false);
        if (*stalled)
            throw MediaTransportError(QStringLiteral("media fetch: the body makes no progress"), false);
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            throw MediaTransportError(QStringLiteral("media fetch failed: ") + raw->errorString(), false);
        }
        MediaHttpResponse response;
        response.status = status.toInt();
        for (const auto& [name, value] : raw->rawHeaderPairs())
            response.headers.emplace_back(name.toLower(), value);
        if (response.status >= 300 && response.status < 400 && response.status != 304) {
            const auto location = response.header("location");
            if (!location) throw MediaHttpFailure(std::move(response));
            if (hop >= options.maxRedirects)
                throw MediaTransportError(QStringLiteral("media fetch: too many redirects"), false);
            current = current.resolved(QUrl(QString::fromUtf8(*location)));
            continue;  // the target is checked like the first link
        }
        if (toSink && response.status >= 200 && response.status < 300) {
            if (*stopped) co_return response;
            const QByteArray rest = raw->readAll();
            if (!sink || sink->write(rest) != rest.size())
                throw MediaTransportError(QStringLiteral("media fetch: the file could not be written"),
                                          false);
            co_return response;
        }
        response.body = raw->readAll();
        if (response.status < 200 || response.status >= 300) throw MediaHttpFailure(std::move(response));
        co_return response;
    }
}

}  // namespace

std::optional<QByteArray> MediaHttpResponse::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) return value;
    }
    return std::nullopt;
}

MediaHttpFailure::MediaHttpFailure(MediaHttpResponse response)
    : std::runtime_error("media fetch: HTTP " + std::to_string(response.status)),
      response_(std::move(response)) {}

MediaHttp::MediaHttp() : MediaHttp(Options{}) {}

MediaHttp::MediaHttp(Options options) : options_(options), nam_(networkForThisThread()) {}

void MediaHttp::startNetworkEarly() {
    static bool started = false;
    if (started) return;
    started = true;
    // The manager starts its transfer thread with its first request; the backend is one of the client's
    // own endpoints, which the rules for outside addresses do not concern.
    const QUrl api(config::AppConfig::current().api);
    if (!api.isValid() || api.host().isEmpty()) return;
    const std::shared_ptr<QNetworkAccessManager> nam = networkForThisThread();
    const bool tls = api.scheme() == QLatin1String("https");
    const int port = api.port(tls ? 443 : 80);
#if QT_CONFIG(ssl)
    if (tls) {
        nam->connectToHostEncrypted(api.host(), quint16(port));
        return;
    }
#endif
    nam->connectToHost(api.host(), quint16(port));
}

MediaHttp::Options MediaHttp::Options::forKind(FetchKind kind) {
    using namespace std::chrono_literals;
    Options o;
    switch (kind) {
        case FetchKind::picture:
            o.maxBytes = qint64(32) << 20;
            o.overallDeadline = 120s;
            break;
        case FetchKind::previewPicture:
            o.maxBytes = qint64(8) << 20;
            o.overallDeadline = 30s;
            break;
        case FetchKind::expression:
            o.maxBytes = qint64(16) << 20;
            o.overallDeadline = 60s;
            break;
        case FetchKind::voiceNote:
            o.maxBytes = qint64(16) << 20;
            o.overallDeadline = 120s;
            break;
        case FetchKind::video:
            o.maxBytes = qint64(64) << 20;
            o.maxSinkBytes = qint64(2) << 30;
            o.overallDeadline = 1h;
            // Far below any stream that can be watched (about 2 KB a second).
            o.stallWindow = 30s;
            o.stallBytes = qint64(64) << 10;
            break;
        case FetchKind::file:
            o.maxBytes = qint64(64) << 20;
            o.maxSinkBytes = qint64(16) << 30;
            o.overallDeadline = 6h;
            break;
    }
    return o;
}

MediaHttp::~MediaHttp() = default;

QCoro::Task<MediaHttpResponse> MediaHttp::get(QString url, std::shared_ptr<net::CancelToken> cancel,
                                              Progress progress, QIODevice* sink) const {
    return fetch(nam_, options_, std::move(url), std::move(cancel), std::move(progress),
                 QPointer<QIODevice>(sink));
}

}  // namespace talemo::media

#include "features/update/network_feed.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "core/config/app_identity.h"

namespace talemo::update {

namespace {

QNetworkRequest requestFor(const QUrl& url, int timeoutMs) {
    if (url.scheme() != u"http" && url.scheme() != u"https")
        throw std::runtime_error("update feed is not http(s)");
    QNetworkRequest request(url);
    request.setRawHeader("Cache-Control", "no-cache");
    for (const auto& [name, value] : config::AppIdentity::wireHeaders()) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Ends a reply from inside one of its own signals. The abort runs once the signal has returned: it emits
// `finished` at once, which resumes the coroutine that owns the reply and may delete it.
void abortSoon(QNetworkReply* reply) {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const int defaultPort = a.scheme() == u"https" ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// A redirect is followed only to the origin (scheme, host and port) of the address asked: a feed or its
// server cannot send the client on to another host, such as one of the local network. Once one was
// refused, `refused` is set and the reply ends.
void keepRedirectsHome(QNetworkReply* reply, bool& refused) {
    const QUrl origin = reply->request().url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, &refused](const QUrl& target) {
        if (sameOrigin(origin, origin.resolved(target))) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        refused = true;
        abortSoon(reply);
    });
}

constexpr char kRedirectRefused[] = "update feed redirect leaves its origin";

}  // namespace

NetworkUpdateFeed::NetworkUpdateFeed(int getTimeoutMs)
    : network_(std::make_unique<QNetworkAccessManager>()), getTimeoutMs_(getTimeoutMs) {}
NetworkUpdateFeed::~NetworkUpdateFeed() = default;

QCoro::Task<UpdateFeedPort::Answer> NetworkUpdateFeed::get(QString url) {
    bool redirectRefused = false;
    QByteArray body;
    std::unique_ptr<QNetworkReply> reply(network_->get(requestFor(QUrl(url), getTimeoutMs_)));
    reply->setParent(nullptr);  // owned here, also when the manager goes first
    keepRedirectsHome(reply.get(), redirectRefused);
    // What the network side keeps ahead of the reads below stays small as well.
    reply->setReadBufferSize(2 * UpdateManifest::kMaxBytes);
    // A manifest is small: more than 64 KiB is refused by the reader, so the reply ends once one byte more
    // than that arrived and no more is kept.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&body, raw = reply.get()] {
        if (body.size() > UpdateManifest::kMaxBytes) return;
        body += raw->read(UpdateManifest::kMaxBytes + 1 - body.size());
        if (body.size() > UpdateManifest::kMaxBytes) abortSoon(raw);
    });
    co_await qCoro(reply.get()).waitForFinished();
    if (redirectRefused) throw std::runtime_error(kRedirectRefused);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        throw std::runtime_error(reply->error() == QNetworkReply::OperationCanceledError
                                     ? std::string("timeout")
                                     : reply->errorString().toStdString());
    }
    if (body.size() <= UpdateManifest::kMaxBytes && reply->isOpen())
        body += reply->read(UpdateManifest::kMaxBytes + 1 - body.size());
    co_return Answer{status, body};
}

QCoro::Task<> NetworkUpdateFeed::download(QString url, QString path,
                                          std::function<void(qint64, qint64)> progress) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("update file not writable");
    bool redirectRefused = false;
    std::unique_ptr<QNetworkReply> reply(network_->get(requestFor(QUrl(url), 30'000)));
    reply->setParent(nullptr);
    keepRedirectsHome(reply.get(), redirectRefused);
    std::exception_ptr failure;
    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (writeFailed) return;
        const QByteArray chunk = reply->readAll();
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            abortSoon(reply.get());
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64 total) {
                         if (failure) return;
                         try {
                             progress(received, total);
                         } catch (...) {
                             failure = std::current_exception();
                             abortSoon(reply.get());
                         }
                     });
    co_await qCoro(reply.get()).waitForFinished();
    out.write(reply->readAll());
    out.close();
    if (failure) std::rethrow_exception(failure);
    if (writeFailed) throw std::runtime_error("update file not writable");
    if (redirectRefused) throw std::runtime_error(kRedirectRefused);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        throw std::runtime_error(status ? "HTTP " + std::to_string(status)
                                        : reply->errorString().toStdString());
    }
}

}  // namespace talemo::update

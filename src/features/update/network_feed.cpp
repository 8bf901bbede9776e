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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    return request;
}

}  // namespace

NetworkUpdateFeed::NetworkUpdateFeed(int getTimeoutMs)
    : network_(std::make_unique<QNetworkAccessManager>()), getTimeoutMs_(getTimeoutMs) {}
NetworkUpdateFeed::~NetworkUpdateFeed() = default;

QCoro::Task<UpdateFeedPort::Answer> NetworkUpdateFeed::get(QString url) {
    std::unique_ptr<QNetworkReply> reply(network_->get(requestFor(QUrl(url), getTimeoutMs_)));
    reply->setParent(nullptr);  // owned here, also when the manager goes first
    // A manifest is small: more than 64 KiB is refused by the reader, so no more is kept.
    co_await qCoro(reply.get()).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        throw std::runtime_error(reply->error() == QNetworkReply::OperationCanceledError
                                     ? std::string("timeout")
                                     : reply->errorString().toStdString());
    }
    co_return Answer{status, reply->read(UpdateManifest::kMaxBytes + 1)};
}

QCoro::Task<> NetworkUpdateFeed::download(QString url, QString path,
                                          std::function<void(qint64, qint64)> progress) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("update file not writable");
    std::unique_ptr<QNetworkReply> reply(network_->get(requestFor(QUrl(url), 30'000)));
    reply->setParent(nullptr);
    std::exception_ptr failure;
    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64 total) {
                         if (failure) return;
                         try {
                             progress(received, total);
                         } catch (...) {
                             failure = std::current_exception();
                             reply->abort();
                         }
                     });
    co_await qCoro(reply.get()).waitForFinished();
    out.write(reply->readAll());
    out.close();
    if (failure) std::rethrow_exception(failure);
    if (writeFailed) throw std::runtime_error("update file not writable");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        throw std::runtime_error(status ? "HTTP " + std::to_string(status)
                                        : reply->errorString().toStdString());
    }
}

}  // namespace talemo::update

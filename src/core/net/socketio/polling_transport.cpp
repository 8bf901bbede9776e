#include "core/net/socketio/polling_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <chrono>
#include <utility>

namespace talemo::net::socketio {
namespace {

// The closing POST of a session (and the one it waits for) gets this long before its manager is freed.
constexpr std::chrono::seconds kCloseGrace{10};
constexpr int kCloseTransferTimeoutMs = 5000;

bool succeeded(QNetworkReply* reply) {
    return reply->error() == QNetworkReply::NoError &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QNetworkRequest postRequest(QNetworkRequest request) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
    return request;
}

// Sends the last payload of a closing session once the POST still in flight (if any) is done, then frees
// the network manager. Lives on after its transport is gone.
class ClosingPost final : public QObject {
public:
    ClosingPost(QNetworkAccessManager* nam, QNetworkReply* inFlight, QNetworkRequest request,
                QByteArray payload)
        : nam_(nam), request_(std::move(request)), payload_(std::move(payload)) {
        nam_->setParent(this);
        request_.setTransferTimeout(kCloseTransferTimeoutMs);
        QTimer::singleShot(kCloseGrace, this, &QObject::deleteLater);
        if (inFlight) {
            QObject::connect(inFlight, &QNetworkReply::finished, this, [this, inFlight] {
                inFlight->deleteLater();
                send();
            });
        } else {
            send();
        }
    }

private:
    void send() {
        QNetworkReply* reply = nam_->post(request_, payload_);
        QObject::connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
    }

    QNetworkAccessManager* nam_;
    QNetworkRequest request_;
    QByteArray payload_;
};

}  // namespace

PollingTransport::PollingTransport(EngineTransportSink& sink) : EngineTransport(sink) {}

PollingTransport::~PollingTransport() {
    release();
}

void PollingTransport::open(const QUrl& url) {
    url_ = url;
    nam_ = new QNetworkAccessManager();
    poll();
}

void PollingTransport::setSid(const QString& sid) {
    sid_ = sid;
    sidUrl_ = url_;
    sidUrl_.setQuery(url_.query() + QStringLiteral("&sid=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(sid)));
}

QNetworkRequest PollingTransport::request() const {
    QNetworkRequest request(sid_.isEmpty() ? url_ : sidUrl_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : headers()) request.setRawHeader(name, value);
    return request;
}

void PollingTransport::poll() {
    if (!nam_ || poll_) return;
    poll_ = nam_->get(request());
    QObject::connect(poll_, &QNetworkReply::finished, context(), [this] { onPollFinished(); });
}

void PollingTransport::write(std::span<const EngineFrame> frames) {
    if (!writable() || frames.empty()) return;
    QByteArray payload;
    for (const EngineFrame& frame : frames) appendPollingFrame(payload, frame);
    post_ = nam_->post(postRequest(request()), payload);
    QObject::connect(post_, &QNetworkReply::finished, context(), [this] { onPostFinished(); });
}

bool PollingTransport::takeFinished(QNetworkReply*& slot, QByteArray* body) {
    QNetworkReply* reply = std::exchange(slot, nullptr);
    reply->deleteLater();
    if (!succeeded(reply)) {
        fail();
        return false;
    }
    if (body) *body = reply->readAll();
    return true;
}

void PollingTransport::onPollFinished() {
    QByteArray body;
    if (!takeFinished(poll_, &body)) return;
    const auto alive = watch();
    const char* data = body.constData();
    const qsizetype size = body.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = body.indexOf(kRecordSeparator, start);
        if (end < 0) end = size;
        if (end > start) {
            if (data[start] == 'b') {
                sink().transportBinary(*this,
                                       QByteArray::fromBase64(QByteArray(data + start + 1, end - start - 1)));
            } else {
                sink().transportText(*this,
                                     std::string_view(data + start, static_cast<std::size_t>(end - start)));
            }
            if (!alive) return;
        }
        start = end + 1;
    }
    if (pausing_ || paused_) {
        maybePaused();
        return;
    }
    // A handshake answer without an open packet leaves no session to poll.
    if (sid_.isEmpty()) {
        fail();
        return;
    }
    poll();
}

void PollingTransport::onPostFinished() {
    if (!takeFinished(post_, nullptr)) return;
    const auto alive = watch();
    sink().transportDrained(*this);
    if (!alive) return;
    maybePaused();
}

void PollingTransport::pause(std::function<void()> done) {
    pausing_ = true;
    onPaused_ = std::move(done);
    maybePaused();
}

void PollingTransport::maybePaused() {
    if (!pausing_ || poll_ || post_) return;
    pausing_ = false;
    paused_ = true;
    auto done = std::move(onPaused_);
    onPaused_ = nullptr;
    if (done) done();
}

void PollingTransport::resume() {
    pausing_ = false;
    paused_ = false;
    onPaused_ = nullptr;
    if (!ended_ && !sid_.isEmpty()) poll();
}

void PollingTransport::closeGracefully(std::span<const EngineFrame> pending) {
    if (!nam_ || ended_) {
        release();
        return;
    }
    ended_ = true;
    dropContext();
    QByteArray payload;
    for (const EngineFrame& frame : pending) appendPollingFrame(payload, frame);
    appendPollingFrame(payload, EngineFrame::packet(EnginePacketType::close));
    if (poll_) {
        poll_->abort();
        poll_->deleteLater();
        poll_ = nullptr;
    }
    if (!sid_.isEmpty()) {
        new ClosingPost(nam_, post_, postRequest(request()), std::move(payload));
    } else {
        if (post_) post_->abort();
        nam_->deleteLater();
    }
    post_ = nullptr;
    nam_ = nullptr;
}

void PollingTransport::fail() {
    if (ended_) return;
    ended_ = true;
    release();
    sink().transportEnded(*this, TransportEnd::error);
}

void PollingTransport::release() {
    ended_ = true;
    dropContext();
    for (QNetworkReply** reply : {&poll_, &post_}) {
        if (*reply) {
            (*reply)->abort();
            (*reply)->deleteLater();
            *reply = nullptr;
        }
    }
    if (nam_) {
        nam_->deleteLater();
        nam_ = nullptr;
    }
}

}  // namespace talemo::net::socketio

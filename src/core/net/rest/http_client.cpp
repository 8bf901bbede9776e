#include "core/net/rest/http_client.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json/nesting.h"
#include "core/net/cancel_token.h"
#include "core/net/rest/network_exception.h"
#include "core/net/tls_ready.h"
#include "core/state/clock.h"

namespace talemo::net {
namespace {

bool isJsonContentType(const QByteArray& header) {
    QByteArray essence = header;
    const qsizetype semi = essence.indexOf(';');
    if (semi >= 0) essence.truncate(semi);
    essence = essence.trimmed().toLower();
    return essence == "application/json" || essence.endsWith("+json");
}

// The bytes of a request body as a stream that cannot be rewound. Qt resends a request on its own when the
// connection closes before the answer, unless its body cannot be rewound; every request carries one of
// these, so whether a request goes out again is the caller's decision alone.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) {
        QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - offset_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return offset_ >= bytes_.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 left = bytes_.size() - offset_;
        if (left <= 0) return -1;
        const qint64 n = std::min(left, maxSize);
        std::copy_n(bytes_.constData() + offset_, n, data);
        offset_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 offset_ = 0;
};

// A body nested deeper than the limit is refused before it is parsed (json::FormatFailure).
std::shared_ptr<const Json> decodeBody(const QByteArray& body, bool asJson) {
    if (asJson) {
        if (body.trimmed().isEmpty()) return std::make_shared<const Json>(nullptr);
        json::checkNesting(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (!parsed.is_discarded()) return std::make_shared<const Json>(std::move(parsed));
    }
    if (body.isEmpty()) return std::make_shared<const Json>(nullptr);
    return std::make_shared<const Json>(body.toStdString());
}

QString describe(QNetworkReply* reply) {
    return reply->errorString().isEmpty() ? QStringLiteral("network error") : reply->errorString();
}

}  // namespace

HttpClient::HttpClient(Options options)
    : options_(std::move(options)), nam_(std::make_unique<QNetworkAccessManager>()) {
    if (!options_.clock) options_.clock = &state::systemClock();
    nam_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    interceptors_.push_back(std::move(interceptor));
}

QUrl HttpClient::resolve(const QString& url) const {
    const QString lower = url.left(8).toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return QUrl(url);
    QString base = options_.baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + (url.startsWith(QLatin1Char('/')) ? url : QLatin1Char('/') + url));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (request.cancel && request.cancel->isCancelled()) {
        throw NetworkException(NetworkException::Kind::cancelled, QStringLiteral("request cancelled"));
    }
    const QUrl url = resolve(request.url);

    // Interceptors are bound now, so the response goes back to what the request was prepared from.
    std::vector<std::shared_ptr<HttpExchange>> exchanges;
    exchanges.reserve(interceptors_.size());
    for (const auto& interceptor : interceptors_) exchanges.push_back(interceptor->begin());

    QNetworkRequest qrequest(url);
    qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : options_.baseHeaders) qrequest.setRawHeader(name, value);
    for (const auto& [name, value] : request.headers) qrequest.setRawHeader(name, value);
    for (const auto& exchange : exchanges) {
        HttpHeaders added;
        try {
            added = co_await exchange->beforeSend(url);
        } catch (const std::exception& e) {
            throw NetworkException(NetworkException::Kind::cookies, QString::fromUtf8(e.what()));
        }
        for (const auto& [name, value] : added) qrequest.setRawHeader(name, value);
    }
    if (request.cancel && request.cancel->isCancelled()) {
        throw NetworkException(NetworkException::Kind::cancelled, QStringLiteral("request cancelled"));
    }

    std::unique_ptr<QIODevice> device;
    qint64 length = 0;
    if (request.openBody) {
        device = request.openBody();
        if (!device)
            throw NetworkException(NetworkException::Kind::other,
                                   QStringLiteral("cannot open the request body"));
        length = request.bodyLength;
    } else {
        const QByteArray bytes = request.body.value_or(QByteArray());
        length = bytes.size();
        device = std::make_unique<OneShotBody>(bytes);
    }
    qrequest.setRawHeader("Content-Length", QByteArray::number(length));
    // Streamed, never buffered: big bodies stay on disk, and an unbuffered body cannot be resent by Qt.
    qrequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // The first secure request (the sign-in's or the stored session's) readies the TLS library on a
    // worker, so the gateway's socket, made on the UI thread once it is answered, finds it made; a client
    // that never speaks TLS (the development backend) never loads it (about 5 MB resident).
    if (url.scheme() == u"https") readyTlsInBackground();
    QNetworkReply* reply = nam_->sendCustomRequest(qrequest, request.method, device.get());
    device.release()->setParent(reply);
    QPointer<QNetworkReply> guard(reply);

    enum class Abort { none, connectTimeout, receiveTimeout, cancelled };
    auto aborted = std::make_shared<Abort>(Abort::none);
    const auto receiveLimit = request.receiveTimeout.value_or(options_.receiveTimeout);

    auto connectTimer = options_.clock->createTimer([guard, aborted] {
        if (guard && *aborted == Abort::none) {
            *aborted = Abort::connectTimeout;
            guard->abort();
        }
    });
    auto receiveTimer = options_.clock->createTimer([guard, aborted] {
        if (guard && *aborted == Abort::none) {
            *aborted = Abort::receiveTimeout;
            guard->abort();
        }
    });
    connectTimer->start(options_.connectTimeout);
    state::ClockTimer* connectRaw = connectTimer.get();
    state::ClockTimer* receiveRaw = receiveTimer.get();
    auto connected = [connectRaw] { connectRaw->stop(); };
    auto receiving = [connectRaw, receiveRaw, receiveLimit] {
        connectRaw->stop();
        receiveRaw->start(receiveLimit);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, receiving);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, receiving);
    auto progress = request.onUploadProgress;
    // The total is the body's own length: Qt does not know the size of a streamed body, and it ends with a
    // (0, 0) report that is not progress.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [connected, progress, length](qint64 sent, qint64 qtTotal) {
                         if (sent > 0) connected();
                         if (sent == 0 && qtTotal == 0) return;
                         if (progress && length > 0) progress(std::min(sent, length), length);
                     });
    if (request.cancel) {
        request.cancel->setHandler([guard, aborted] {
            if (guard && *aborted == Abort::none) {
                *aborted = Abort::cancelled;
                guard->abort();
            }
        });
    }

    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    reply->disconnect();
    connectTimer->stop();
    receiveTimer->stop();
    if (request.cancel) request.cancel->setHandler({});
    reply->deleteLater();

    switch (*aborted) {
        case Abort::connectTimeout:
            throw NetworkException(NetworkException::Kind::connectTimeout,
                                   QStringLiteral("connection timeout"));
        case Abort::receiveTimeout:
            throw NetworkException(NetworkException::Kind::receiveTimeout, QStringLiteral("receive timeout"));
        case Abort::cancelled:
            throw NetworkException(NetworkException::Kind::cancelled, QStringLiteral("request cancelled"));
        case Abort::none:
            break;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool transportFailure = error != QNetworkReply::NoError && static_cast<int>(error) < 200;
    if (transportFailure || !statusAttr.isValid()) {
        throw NetworkException(NetworkException::Kind::connection, describe(reply));
    }

    HttpResponse response;
    response.status = statusAttr.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.body = reply->readAll();
    const bool jsonBody = isJsonContentType(reply->rawHeader("Content-Type"));
    const QList<QNetworkCookie> cookies =
        reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    for (const auto& exchange : exchanges) {
        try {
            co_await exchange->afterResponse(url, cookies);
        } catch (const std::exception& e) {
            throw NetworkException(NetworkException::Kind::cookies, QString::fromUtf8(e.what()));
        }
    }
    // Decoded after the cookies are kept: an answer refused for its body still updates the jar.
    response.data = decodeBody(response.body, jsonBody);
    co_return response;
}

}  // namespace talemo::net

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"

class QNetworkAccessManager;

namespace talemo::state {
class Clock;
}

namespace talemo::net {

class CancelToken;

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// Sees every exchange of the client it is attached to: adds headers before a request goes out and reads
// the response's Set-Cookie headers (whatever its status). An exchange is bound when the request starts,
// so its response is handed to the same state the request was prepared from.
class HttpExchange {
public:
    virtual ~HttpExchange() = default;
    // Headers to add to the request (for example "Cookie").
    virtual QCoro::Task<HttpHeaders> beforeSend(QUrl url) = 0;
    virtual QCoro::Task<> afterResponse(QUrl url, QList<QNetworkCookie> setCookies) = 0;
};

class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual std::shared_ptr<HttpExchange> begin() = 0;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;          // absolute, or a path relative to the client's base address
    HttpHeaders headers;  // sent after the client's base headers, in this order
    std::optional<QByteArray> body;
    // A streamed body of exactly `bodyLength` bytes, opened once for this request (used when set).
    std::function<std::unique_ptr<QIODevice>()> openBody;
    qint64 bodyLength = 0;
    std::optional<std::chrono::milliseconds> receiveTimeout;  // replaces the client's default
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    std::shared_ptr<CancelToken> cancel;
};

struct HttpResponse {
    std::optional<int> status;
    QString reasonPhrase;
    QByteArray body;
    // The decoded body when the server marked it as JSON; otherwise the body as a text (null when empty).
    std::shared_ptr<const Json> data;
};

// One HTTP client: a QNetworkAccessManager with a base address, base headers, a connect and a receive time
// limit, and interceptors. Every HTTP status comes back as a response; transport failures (no connection,
// time limits, cancellation, interceptor failures) throw NetworkException, and a JSON body nested deeper
// than json::kMaxNesting throws json::FormatFailure (it is not parsed). Redirects are followed only to
// the same origin, so headers such as the bearer token never go to another host.
//
// Lives on the thread that made it; it must outlive every send in flight.
class HttpClient {
public:
    struct Options {
        QString baseUrl;
        HttpHeaders baseHeaders;
        std::chrono::milliseconds connectTimeout{20000};
        std::chrono::milliseconds receiveTimeout{30000};
        state::Clock* clock = nullptr;  // the system clock when null
    };

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    const QString& baseUrl() const { return options_.baseUrl; }
    QUrl resolve(const QString& url) const;

    QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    Options options_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    std::vector<std::shared_ptr<HttpInterceptor>> interceptors_;
};

}  // namespace talemo::net

#include "core/net/rest/rest_client.h"

#include <QUrl>
#include <coroutine>
#include <limits>
#include <stdexcept>

#include "core/config/app_config.h"
#include "core/config/app_identity.h"
#include "core/contracts/argument_error.h"
#include "core/json/nesting.h"
#include "core/json/record_impl.h"
#include "core/logging/app_logger.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/http_client.h"
#include "core/net/rest/network_exception.h"
#include "core/net/rest/rest_client_ops.h"
#include "core/state/clock.h"

namespace talemo::net {

using logging::AppLogger;

namespace {

// The session's refresh: its cookie is the stored session.
QString refreshPath() {
    return QStringLiteral("/api/auth/refresh");
}

constexpr auto refreshReceiveLimit = std::chrono::seconds(5);

bool isRetryableMethod(const QByteArray& method) {
    return method == "GET" || method == "HEAD";
}

bool isRetryableStatus(const std::optional<int>& status) {
    return status && (*status == 429 || *status == 502 || *status == 503 || *status == 504);
}

// Waits on the client's clock.
struct ClockDelay {
    state::Clock& clock;
    std::chrono::milliseconds duration;
    std::shared_ptr<state::ClockTimer> timer;
    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        timer = clock.createTimer([handle] { handle.resume(); });
        timer->start(duration);
    }
    void await_resume() const noexcept {}
};

// Base64url (padding restored) -> strict UTF-8 -> JSON object; none on any format error.
std::optional<Json> jwtClaims(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    QByteArray middle = parts[1].toLatin1();
    while (middle.size() % 4 != 0) middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray bytes = *decoded;
    if (QString::fromUtf8(bytes).toUtf8() != bytes) return std::nullopt;  // not strict UTF-8
    if (json::nestsDeeperThan(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return std::nullopt;
    Json claims = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
    return claims;
}

// A JSON number of seconds as milliseconds, clamped to the representable instants.
std::optional<std::int64_t> secondsToMs(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    constexpr double limitMs = 8.64e15;
    const double ms = std::clamp(seconds * 1000.0, -limitMs, limitMs);
    return static_cast<std::int64_t>(ms);
}

QString statusText(const std::optional<int>& status) {
    return status ? QString::number(*status) : QStringLiteral("null");
}

}  // namespace

// ----- JSON readers of answers -----

bool RestClient::Ops::isTrue(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

QString RestClient::Ops::errorMessage(const HttpResponse& response) {
    const Json& body = *response.data;
    if (body.is_object()) {
        const auto it = body.find("message");
        if (it != body.end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    }
    if (!response.reasonPhrase.isEmpty()) return response.reasonPhrase;
    return QStringLiteral("Request failed");
}

std::optional<QString> RestClient::Ops::errorCode(const HttpResponse& response) {
    const Json& body = *response.data;
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("code");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

ApiException RestClient::Ops::failure(const HttpResponse& response, bool withBody) {
    std::shared_ptr<const Json> body;
    if (withBody && response.data->is_object()) body = response.data;
    return ApiException(errorMessage(response), response.status, errorCode(response), body);
}

bool RestClient::Ops::isSuccess(const HttpResponse& response) {
    return response.status && *response.status >= 200 && *response.status <= 299;
}

QString RestClient::Ops::pathSegment(const QString& value) {
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")) {
        throw contracts::ArgumentError(QStringLiteral("id"), QStringLiteral("not a path segment"), value);
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QCoro::Task<> RestClient::Ops::delay(RestClient& client, std::chrono::milliseconds duration) {
    // Named, not a temporary: GCC 12 destroys braced temporaries of a co_await expression twice.
    ClockDelay wait{*client.options_.clock, duration, nullptr};
    co_await wait;
}

// ----- creation and state -----

RestClient::RestClient(Options options, std::unique_ptr<CookieStore> cookies)
    : options_(std::move(options)), cookies_(std::move(cookies)) {
    if (!options_.clock) options_.clock = &state::systemClock();
    if (options_.baseUrl.isEmpty()) options_.baseUrl = config::AppConfig::current().api;
    HttpClient::Options http;
    http.baseUrl = options_.baseUrl;
    http.baseHeaders = config::AppIdentity::wireHeaders();
    http.clock = options_.clock;
    http_ = std::make_unique<HttpClient>(std::move(http));
    cookies_->attach(*http_);
}

RestClient::~RestClient() = default;

QCoro::Task<std::shared_ptr<RestClient>> RestClient::create(std::optional<QString> jar, Options options) {
    auto registry = options.registry ? options.registry : CookieJarRegistry::shared();
    std::unique_ptr<CookieStore> store = co_await registry->openStore(std::move(jar));
    co_return std::shared_ptr<RestClient>(new RestClient(std::move(options), std::move(store)));
}

QString RestClient::jar() const {
    return cookies_->jar();
}

bool RestClient::useJar(const QString& name) {
    if (!cookies_->use(name)) return false;
    setAccessToken(std::nullopt);
    ++generation_;
    refresh_.forget();
    restore_.forget();
    return true;
}

QString RestClient::accessToken() const {
    return accessToken_.value_or(QString());
}

void RestClient::setAccessToken(std::optional<QString> token) {
    accessToken_ = std::move(token);
    if (accessToken_) {
        tokenSetWallMs_ = options_.clock->wallNowMs();
    } else {
        tokenSetWallMs_.reset();
    }
}

std::optional<std::int64_t> RestClient::accessTokenExpiry() const {
    if (!accessToken_ || !tokenSetWallMs_) return std::nullopt;
    const auto claims = jwtClaims(*accessToken_);
    if (!claims) return std::nullopt;
    const auto exp = claims->find("exp");
    if (exp == claims->end()) return std::nullopt;
    const auto serverExpiry = secondsToMs(*exp);
    if (!serverExpiry) return std::nullopt;
    const auto iat = claims->find("iat");
    if (iat != claims->end()) {
        if (const auto issued = secondsToMs(*iat)) {
            const std::int64_t localExpiry = *tokenSetWallMs_ + (*serverExpiry - *issued);
            return std::min(localExpiry, *serverExpiry);
        }
    }
    return serverExpiry;
}

bool RestClient::accessTokenExpiresWithin(std::chrono::seconds window) const {
    const auto expiry = accessTokenExpiry();
    if (!expiry) return true;
    const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
    return options_.clock->wallNowMs() + windowMs > *expiry;
}

std::optional<int> RestClient::lastRefreshStatus() const {
    return lastRefreshStatus_;
}

std::optional<QString> RestClient::mediaObjectUrl(const std::optional<QString>& key) const {
    return mediaObjectUrlOn(options_.baseUrl, key);
}

QString RestClient::absoluteUrl(const QString& url) const {
    return absoluteUrlOn(options_.baseUrl, url);
}

// ----- sending -----

QCoro::Task<HttpResponse> RestClient::Ops::raw(std::shared_ptr<RestClient> client, QByteArray method,
                                               QString path, std::shared_ptr<const Json> body,
                                               std::optional<std::chrono::milliseconds> receiveTimeout) {
    HttpRequest request;
    request.method = method;
    request.url = path;
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(body->dump());
    }
    if (client->accessToken_)
        request.headers.emplace_back("Authorization", "Bearer " + client->accessToken_->toUtf8());
    if (const auto device = config::AppIdentity::deviceId())
        request.headers.emplace_back("X-Device-Id", device->toUtf8());
    request.receiveTimeout = receiveTimeout;
    co_return co_await client->http_->send(std::move(request));
}

QCoro::Task<std::shared_ptr<const Json>> RestClient::Ops::fetch(std::shared_ptr<RestClient> client,
                                                                QByteArray method, QString path,
                                                                std::shared_ptr<const Json> body) {
    const std::uint64_t generation = client->generation_;
    const bool retryable = isRetryableMethod(method);
    const QString label = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    HttpResponse response;
    bool networkFailed = false;
    try {
        response = co_await raw(client, method, path, body);
    } catch (const NetworkException& e) {
        AppLogger::root().warning(QStringLiteral("api fetch.networkError ") + label + QStringLiteral(": ") +
                                  e.text());
        if (!retryable) throw;
        networkFailed = true;
    }
    if (networkFailed) {
        co_await delay(*client, client->options_.retryDelay);
        response = co_await raw(client, method, path, body);
    }
    if (retryable && isRetryableStatus(response.status)) {
        AppLogger::root().warning(QStringLiteral("api fetch.retry ") + label + QStringLiteral(" status=") +
                                  statusText(response.status));
        co_await delay(*client, client->options_.retryDelay);
        response = co_await raw(client, method, path, body);
    }
    // A 401 that names a wrong password is the password check's answer, not the session's: refreshing and
    // sending it again would count the same attempt twice toward the backend's throttle.
    if (response.status == 401 && client->accessToken_ &&
        errorCode(response) != QStringLiteral("wrong_password")) {
        AppLogger::root().warning(QStringLiteral("api fetch.401 ") + label);
        bool refreshed = false;
        if (generation == client->generation_) refreshed = co_await client->refreshAccessToken();
        if (generation != client->generation_) {
            // Another account's jar is in use now: its token is not this request's to clear or send.
            throw ApiException(QStringLiteral("Session expired"), 401);
        }
        if (!refreshed) {
            client->setAccessToken(std::nullopt);
            throw ApiException(QStringLiteral("Session expired"), 401);
        }
        HttpResponse again = co_await raw(client, method, path, body);
        if (isSuccess(again)) co_return again.data;
        throw failure(again, true);
    }
    if (isSuccess(response)) co_return response.data;
    throw failure(response, true);
}

QCoro::Task<bool> RestClient::refreshAccessToken() {
    auto self = shared_from_this();
    const std::uint64_t generation = generation_;
    // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await expression twice.
    auto job = [self, generation] { return Ops::refresh(self, generation); };
    co_return co_await refresh_.run(std::move(job));
}

QCoro::Task<bool> RestClient::Ops::refresh(std::shared_ptr<RestClient> client, std::uint64_t generation) {
    HttpResponse response;
    try {
        response = co_await raw(client, "POST", refreshPath(), nullptr, refreshReceiveLimit);
    } catch (const NetworkException& e) {
        if (generation != client->generation_) co_return false;
        client->lastRefreshStatus_.reset();
        AppLogger::root().warning(QStringLiteral("api refresh.networkError: ") + e.text());
        co_return false;
    }
    if (generation != client->generation_) co_return false;
    if (!isSuccess(response)) {
        AppLogger::root().warning(QStringLiteral("api refresh.fail status=") + statusText(response.status));
        client->lastRefreshStatus_ = response.status;
        co_return false;
    }
    const json::ObjectReader answer(*response.data, "refresh");
    client->setAccessToken(answer.optional<QString>("accessToken"));
    client->lastRefreshStatus_.reset();
    AppLogger::root().info(QStringLiteral("api refresh.ok"));
    co_return client->accessToken_.has_value();
}

QCoro::Task<std::optional<contracts::AuthResponse>> RestClient::restoreSession() {
    // One restore at a time: the server rotates the refresh token at each use, so a second request sent with
    // the same cookie before the first answered would be refused and read as a revoked session. Callers that
    // come while one is on its way share its answer.
    auto self = shared_from_this();
    auto job = [self] { return Ops::restore(self); };
    co_return co_await restore_.run(std::move(job));
}

QCoro::Task<bool> RestClient::holdsSession() {
    auto self = shared_from_this();
    co_return co_await self->cookies_->holdsCookiesFor(QUrl(self->absoluteUrl(refreshPath())));
}

QCoro::Task<std::optional<contracts::AuthResponse>> RestClient::Ops::restore(
    std::shared_ptr<RestClient> self) {
    self->sessionGone_ = false;
    const std::uint64_t generation = self->generation_;
    HttpResponse response;
    try {
        response = co_await raw(self, "POST", refreshPath(), nullptr);
    } catch (const NetworkException& e) {
        AppLogger::root().warning(QStringLiteral("api restoreSession.unreachable: ") + e.text());
        throw;
    }
    if (isSuccess(response)) {
        contracts::AuthResponse auth = contracts::AuthResponse::fromJson(*response.data);
        if (generation != self->generation_)
            co_return std::nullopt;  // answered for the jar used before a switch
        self->setAccessToken(auth.accessToken);
        AppLogger::root().info(QStringLiteral("api restoreSession.success user=") + auth.user.id);
        co_return auth;
    }
    const int status = response.status.value_or(0);
    if (status == 400 || status == 401 || status == 403) {
        if (status == 401) self->sessionGone_ = errorMessage(response) != QLatin1String("No refresh token");
        AppLogger::root().warning(
            QStringLiteral("api restoreSession.null status=") + QString::number(status) +
            (self->sessionGone_ ? QStringLiteral(" (the session is gone)") : QString()));
        co_return std::nullopt;
    }
    AppLogger::root().warning(QStringLiteral("api restoreSession.unavailable status=") +
                              QString::number(status));
    throw ApiException(errorMessage(response), response.status);
}

QCoro::Task<contracts::AuthResponse> RestClient::Ops::authCall(std::shared_ptr<RestClient> client,
                                                               QString path, Json body) {
    auto answer = co_await fetch(client, "POST", path, std::make_shared<const Json>(std::move(body)));
    contracts::AuthResponse auth = contracts::AuthResponse::fromJson(*answer);
    client->setAccessToken(auth.accessToken);
    co_return auth;
}

QCoro::Task<std::shared_ptr<const Json>> RestClient::Ops::post(std::shared_ptr<RestClient> client,
                                                               QString path, Json body) {
    co_return co_await fetch(client, "POST", path, std::make_shared<const Json>(std::move(body)));
}

// ----- operations -----

namespace {
std::string utf8(const QString& text) {
    return text.toStdString();
}
}  // namespace

QCoro::Task<contracts::AuthUser> RestClient::getMe() {
    auto answer = co_await Ops::fetch(shared_from_this(), "GET", QStringLiteral("/api/auth/me"), nullptr);
    co_return contracts::AuthUser::fromJson(*answer);
}

QCoro::Task<contracts::AuthResponse> RestClient::login(QString email, QString password) {
    Json body = {{"email", utf8(email)}, {"password", utf8(password)}};
    co_return co_await Ops::authCall(shared_from_this(), QStringLiteral("/api/auth/login"), std::move(body));
}

QCoro::Task<contracts::PendingRegistration> RestClient::registerAccount(QString username, QString email,
                                                                        QString password, QString inviteCode,
                                                                        std::optional<QString> locale) {
    Json body = {{"username", utf8(username)}, {"email", utf8(email)}, {"password", utf8(password)}};
    if (!inviteCode.isEmpty()) body["inviteCode"] = utf8(inviteCode);
    if (locale) body["locale"] = utf8(*locale);
    auto answer =
        co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/register"), std::move(body));
    co_return contracts::PendingRegistration::fromJson(*answer);
}

QCoro::Task<contracts::PendingRegistration> RestClient::claimGuest(QString email, QString password,
                                                                   QString username) {
    Json body = {{"username", utf8(username)}, {"email", utf8(email)}, {"password", utf8(password)}};
    auto answer =
        co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/guest/claim"), std::move(body));
    co_return contracts::PendingRegistration::fromJson(*answer);
}

QCoro::Task<RegistrationStatus> RestClient::checkRegistrationStatus(QString pollToken) {
    auto self = shared_from_this();
    Json body = {{"pollToken", utf8(pollToken)}};
    auto answer = co_await Ops::post(self, QStringLiteral("/api/auth/registration-status"), std::move(body));
    RegistrationStatus status = RegistrationStatus::fromJson(*answer);
    if (const auto* auth = status.auth()) setAccessToken(auth->accessToken);
    co_return status;
}

QCoro::Task<> RestClient::requestPasswordReset(QString email) {
    Json body = {{"email", utf8(email)}};
    co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/password-reset/request"),
                       std::move(body));
}

QCoro::Task<contracts::AuthResponse> RestClient::confirmPasswordReset(QString token, QString password) {
    Json body = {{"token", utf8(token)}, {"password", utf8(password)}};
    co_return co_await Ops::authCall(shared_from_this(), QStringLiteral("/api/auth/password-reset/confirm"),
                                     std::move(body));
}

QCoro::Task<contracts::ResendVerificationResult> RestClient::resendVerification(QString pendingRegistrationId,
                                                                                QString email) {
    Json body = {{"pendingRegistrationId", utf8(pendingRegistrationId)}, {"email", utf8(email)}};
    auto answer = co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/resend-verification"),
                                     std::move(body));
    co_return contracts::ResendVerificationResult::fromJson(*answer);
}

QCoro::Task<contracts::AuthResponse> RestClient::restoreAccount(QString email, QString password) {
    Json body = {{"email", utf8(email)}, {"password", utf8(password)}};
    co_return co_await Ops::authCall(shared_from_this(), QStringLiteral("/api/auth/restore-account"),
                                     std::move(body));
}

QCoro::Task<QString> RestClient::changeEmail(QString email, QString password) {
    Json body = {{"email", utf8(email)}, {"password", utf8(password)}};
    auto answer =
        co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/change-email"), std::move(body));
    co_return json::ObjectReader(*answer, "changeEmail").required<QString>("email");
}

QCoro::Task<> RestClient::changePassword(QString currentPassword, QString newPassword) {
    Json body = {{"currentPassword", utf8(currentPassword)}, {"newPassword", utf8(newPassword)}};
    co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/change-password"), std::move(body));
}

QCoro::Task<> RestClient::logout() {
    auto self = shared_from_this();
    try {
        co_await Ops::fetch(self, "POST", QStringLiteral("/api/auth/logout"), nullptr);
    } catch (const std::exception& e) {
        AppLogger::root().warning(QStringLiteral("api logout.error: ") + QString::fromUtf8(e.what()));
    }
    setAccessToken(std::nullopt);
}

QCoro::Task<json::List<contracts::AuthSession>> RestClient::listSessions() {
    auto answer =
        co_await Ops::fetch(shared_from_this(), "GET", QStringLiteral("/api/auth/sessions"), nullptr);
    co_return json::ObjectReader(*answer, "sessions")
        .required<json::List<contracts::AuthSession>>("sessions");
}

QCoro::Task<RestClient::RevokeResult> RestClient::revokeSession(QString id) {
    auto self = shared_from_this();
    const QString path =
        QStringLiteral("/api/auth/sessions/") + Ops::pathSegment(id) + QStringLiteral("/revoke");
    std::shared_ptr<const Json> answer;
    try {
        answer = co_await Ops::fetch(self, "POST", path, nullptr);
    } catch (const ApiException& e) {
        if (e.statusCode() == 404) co_return RevokeResult{};
        throw;
    }
    json::ObjectReader(*answer, "revokeSession");
    co_return RevokeResult{Ops::isTrue(*answer, "ok"), Ops::isTrue(*answer, "current")};
}

QCoro::Task<RestClient::RevokeOthersResult> RestClient::revokeOtherSessions() {
    auto answer = co_await Ops::fetch(shared_from_this(), "POST",
                                      QStringLiteral("/api/auth/sessions/revoke-others"), nullptr);
    const json::ObjectReader in(*answer, "revokeOthers");
    co_return RevokeOthersResult{Ops::isTrue(*answer, "ok"), in.orDefault<std::int64_t>("revoked", 0)};
}

QCoro::Task<json::Instant> RestClient::deleteAccount(QString password) {
    Json body = {{"password", utf8(password)}};
    auto answer =
        co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/delete-account"), std::move(body));
    co_return json::ObjectReader(*answer, "deleteAccount").required<json::Instant>("deleteAt");
}

QCoro::Task<bool> RestClient::callRoomGuestsOn() {
    auto answer =
        co_await Ops::fetch(shared_from_this(), "GET", QStringLiteral("/api/auth/guest/call-room"), nullptr);
    json::ObjectReader(*answer, "callRoomGuests");
    co_return Ops::isTrue(*answer, "guests");
}

QCoro::Task<contracts::AuthResponse> RestClient::redeemGuestCode(QString code) {
    Json body = {{"code", utf8(code)}};
    co_return co_await Ops::authCall(shared_from_this(), QStringLiteral("/api/auth/guest/redeem"),
                                     std::move(body));
}

QCoro::Task<contracts::GuestCallRoomTicket> RestClient::joinGuestCallRoom(QString code, QString name) {
    Json body = {{"code", utf8(code)}, {"name", utf8(name)}};
    auto answer = co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/guest/call-room/join"),
                                     std::move(body));
    co_return contracts::GuestCallRoomTicket::fromJson(*answer);
}

QCoro::Task<contracts::GuestCallRoomTicket> RestClient::createGuestCallRoom(
    QString name, QString title, bool replace, std::optional<QString> creatorToken) {
    Json body = {{"name", utf8(name)}};
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty()) body["title"] = utf8(trimmed);
    if (replace) body["replace"] = true;
    if (creatorToken) body["creatorToken"] = utf8(*creatorToken);
    auto answer =
        co_await Ops::post(shared_from_this(), QStringLiteral("/api/auth/guest/call-room"), std::move(body));
    co_return contracts::GuestCallRoomTicket::fromJson(*answer);
}

}  // namespace talemo::net

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/json/json_fwd.h"
#include "core/net/rest/registration_status.h"
#include "core/net/rest/rest_port.h"
#include "core/net/rest/rest_uploads.h"
#include "core/net/rest/token_source.h"
#include "core/state/single_flight.h"

namespace talemo::state {
class Clock;
}

namespace talemo::net {

class CookieStore;
class CookieJarRegistry;
class HttpClient;
struct HttpResponse;

// The account's client of the REST endpoint: sign-in, registration, session restore and token refresh,
// account and session management, guest entry and uploads. One instance per signed-in account, made by
// `create` and owned through a shared pointer; every call keeps the instance alive until it completes.
//
// The access token is held in memory only; the long-lived session is a cookie of the account's cookie jar.
// A rejected token costs one shared refresh and one resend. A jar switch (`useJar`) starts a new generation:
// a refresh or a request begun before it never changes the token of the new account, and a request's
// cookies are saved into the jar it was sent with.
struct RestClientOptions {
    QString baseUrl;                              // AppConfig::current().api when empty
    std::shared_ptr<CookieJarRegistry> registry;  // the process-wide registry when null
    state::Clock* clock = nullptr;                // the system clock when null
    std::chrono::milliseconds retryDelay{250};
};

class RestClient final : public RestPort, public std::enable_shared_from_this<RestClient> {
public:
    using Options = RestClientOptions;

    // Opens the cookie store on the named jar (the profile's base jar when none is given) and builds the
    // client. A name that is not a jar name fails with the cookie store's argument error.
    static QCoro::Task<std::shared_ptr<RestClient>> create(std::optional<QString> jar = std::nullopt,
                                                           Options options = Options());
    ~RestClient() override;

    QString jar() const;
    // Switches to another open jar: clears the token, starts a new generation and forgets the pending
    // refresh. False, and nothing changed, when that jar is not open.
    bool useJar(const QString& name);

    // TokenSource
    QString accessToken() const override;
    bool accessTokenExpiresWithin(std::chrono::seconds window) const override;
    QCoro::Task<bool> refreshAccessToken() override;
    std::optional<int> lastRefreshStatus() const override;

    // Stores a token (the set time becomes now) or clears it with its set time.
    void setAccessToken(std::optional<QString> token) override;
    bool hasAccessToken() const override { return accessToken_.has_value(); }
    // Milliseconds since the Unix epoch, UTC; none when no expiry can be read.
    std::optional<std::int64_t> accessTokenExpiry() const override;
    // True when the last restoreSession learned that the server revoked the session.
    bool sessionGone() const override { return sessionGone_; }

    // The base address + "/api/media/objects/" + the key with each path segment percent-encoded + "?v=" + the
    // key encoded as a URI component; none for an absent or empty key.
    std::optional<QString> mediaObjectUrl(const std::optional<QString>& key) const override;
    // Absolute URLs unchanged; otherwise the base address followed by the path.
    QString absoluteUrl(const QString& url) const override;

    // The session restore at start: the answer's AuthResponse (its token stored), or none when the server
    // has no session for this jar (400, 401, 403). Other statuses throw ApiException; network errors pass.
    // A call made while a restore is on its way shares that restore's answer.
    QCoro::Task<std::optional<contracts::AuthResponse>> restoreSession() override;
    // Whether the jar in use holds a cookie the session's restore would send: without one the server has
    // no session to restore.
    QCoro::Task<bool> holdsSession();

    QCoro::Task<contracts::AuthUser> getMe() override;
    QCoro::Task<contracts::AuthResponse> login(QString email, QString password) override;
    QCoro::Task<contracts::PendingRegistration> registerAccount(QString username, QString email,
                                                                QString password, QString inviteCode,
                                                                std::optional<QString> locale) override;
    QCoro::Task<contracts::PendingRegistration> claimGuest(QString email, QString password,
                                                           QString username) override;
    // A verified registration stores the token of its AuthResponse.
    QCoro::Task<RegistrationStatus> checkRegistrationStatus(QString pollToken) override;
    QCoro::Task<> requestPasswordReset(QString email) override;
    QCoro::Task<contracts::AuthResponse> confirmPasswordReset(QString token, QString password) override;
    QCoro::Task<contracts::ResendVerificationResult> resendVerification(QString pendingRegistrationId,
                                                                        QString email) override;
    QCoro::Task<contracts::AuthResponse> restoreAccount(QString email, QString password) override;
    QCoro::Task<QString> changeEmail(QString email, QString password) override;
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) override;
    // Never fails: a failure is logged; the token is cleared whatever happens.
    QCoro::Task<> logout() override;
    QCoro::Task<json::List<contracts::AuthSession>> listSessions() override;
    QCoro::Task<RevokeResult> revokeSession(QString id) override;
    QCoro::Task<RevokeOthersResult> revokeOtherSessions() override;
    // The time at which the account will be deleted.
    QCoro::Task<json::Instant> deleteAccount(QString password) override;
    QCoro::Task<bool> callRoomGuestsOn() override;
    QCoro::Task<contracts::AuthResponse> redeemGuestCode(QString code) override;
    QCoro::Task<contracts::GuestCallRoomTicket> joinGuestCallRoom(QString code, QString name) override;
    QCoro::Task<contracts::GuestCallRoomTicket> createGuestCallRoom(
        QString name, QString title, bool replace, std::optional<QString> creatorToken) override;

    // Uploads (multipart; see rest_uploads.h).
    QCoro::Task<contracts::UploadResult> uploadFile(QString file, ProgressCallback onProgress = {},
                                                    UploadFileOptions options = UploadFileOptions()) override;
    QCoro::Task<contracts::UploadResult> uploadSealed(qint64 length, ProgressCallback onProgress,
                                                      StreamOpener open,
                                                      std::shared_ptr<CancelToken> cancel = nullptr) override;
    // A 400 answer with an "error" object throws contracts::StickerUploadRefused.
    QCoro::Task<contracts::StickerUploadAnswer> uploadSticker(QString file, QString kind) override;
    QCoro::Task<contracts::AvatarUploadResult> uploadAvatar(QString file,
                                                            contracts::AvatarCrop crop) override;
    QCoro::Task<contracts::AvatarUploadResult> uploadServerIcon(QString serverId, QString file,
                                                                contracts::AvatarCrop crop) override;
    QCoro::Task<SupportLogUpload> uploadSupportLog(QString appVersion, QByteArray bytes,
                                                   QString name) override;
    QCoro::Task<contracts::UploadPolicy> getUploadPolicy() override;
    QCoro::Task<std::optional<std::int64_t>> supportLogPolicy() override;

private:
    struct Ops;
    friend struct Ops;

    RestClient(Options options, std::unique_ptr<CookieStore> cookies);

    Options options_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<CookieStore> cookies_;
    std::optional<QString> accessToken_;
    std::optional<std::int64_t> tokenSetWallMs_;
    state::SingleFlight<bool> refresh_;
    state::SingleFlight<std::optional<contracts::AuthResponse>> restore_;
    std::uint64_t generation_ = 0;
    bool sessionGone_ = false;
    std::optional<int> lastRefreshStatus_;
};

}  // namespace talemo::net

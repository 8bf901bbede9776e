#pragma once

// The REST endpoint as the features see it, beside the gateway port: the account's operations, uploads,
// the token and the media addresses. RestClient implements it over HTTP; the tests install an in-process
// fake (tests/support/fake_rest.h) through restPortProvider. The header is light (records and the upload
// types only, nothing of the HTTP client), so a change inside the client rebuilds no feature.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/net/rest/registration_status.h"
#include "core/net/rest/rest_uploads.h"
#include "core/net/rest/token_source.h"

namespace talemo::net {

class RestPort : public TokenSource {
public:
    // Stores a token (the set time becomes now) or clears it with its set time.
    virtual void setAccessToken(std::optional<QString> token) = 0;
    virtual bool hasAccessToken() const = 0;
    // Milliseconds since the Unix epoch, UTC; none when no expiry can be read.
    virtual std::optional<std::int64_t> accessTokenExpiry() const = 0;
    // True when the last restoreSession learned that the server revoked the session.
    virtual bool sessionGone() const = 0;

    // The base address + "/api/media/objects/" + the key with each path segment percent-encoded + "?v=" + the
    // key encoded as a URI component; none for an absent or empty key.
    virtual std::optional<QString> mediaObjectUrl(const std::optional<QString>& key) const = 0;
    // Absolute http(s) URLs unchanged; an address of another scheme ("file:", "data:") empty; otherwise the
    // base address followed by the path.
    virtual QString absoluteUrl(const QString& url) const = 0;

    // The session restore at start: the answer's AuthResponse (its token stored), or none when the server
    // has no session for this jar (400, 401, 403). Other statuses throw ApiException; network errors pass.
    virtual QCoro::Task<std::optional<contracts::AuthResponse>> restoreSession() = 0;

    virtual QCoro::Task<contracts::AuthUser> getMe() = 0;
    virtual QCoro::Task<contracts::AuthResponse> login(QString email, QString password) = 0;
    virtual QCoro::Task<contracts::PendingRegistration> registerAccount(QString username, QString email,
                                                                        QString password, QString inviteCode,
                                                                        std::optional<QString> locale) = 0;
    virtual QCoro::Task<contracts::PendingRegistration> claimGuest(QString email, QString password,
                                                                   QString username) = 0;
    // A verified registration stores the token of its AuthResponse.
    virtual QCoro::Task<RegistrationStatus> checkRegistrationStatus(QString pollToken) = 0;
    virtual QCoro::Task<> requestPasswordReset(QString email) = 0;
    virtual QCoro::Task<contracts::AuthResponse> confirmPasswordReset(QString token, QString password) = 0;
    virtual QCoro::Task<contracts::ResendVerificationResult> resendVerification(QString pendingRegistrationId,
                                                                                QString email) = 0;
    virtual QCoro::Task<contracts::AuthResponse> restoreAccount(QString email, QString password) = 0;
    virtual QCoro::Task<QString> changeEmail(QString email, QString password) = 0;
    virtual QCoro::Task<> changePassword(QString currentPassword, QString newPassword) = 0;
    // Never fails: a failure is logged; the token is cleared whatever happens.
    virtual QCoro::Task<> logout() = 0;
    virtual QCoro::Task<json::List<contracts::AuthSession>> listSessions() = 0;
    struct RevokeResult {
        bool ok = false;
        bool current = false;
    };
    virtual QCoro::Task<RevokeResult> revokeSession(QString id) = 0;
    struct RevokeOthersResult {
        bool ok = false;
        std::int64_t revoked = 0;
    };
    virtual QCoro::Task<RevokeOthersResult> revokeOtherSessions() = 0;
    // The time at which the account will be deleted.
    virtual QCoro::Task<json::Instant> deleteAccount(QString password) = 0;
    virtual QCoro::Task<bool> callRoomGuestsOn() = 0;
    virtual QCoro::Task<contracts::AuthResponse> redeemGuestCode(QString code) = 0;
    virtual QCoro::Task<contracts::GuestCallRoomTicket> joinGuestCallRoom(QString code, QString name) = 0;
    virtual QCoro::Task<contracts::GuestCallRoomTicket> createGuestCallRoom(
        QString name, QString title, bool replace, std::optional<QString> creatorToken) = 0;

    // Uploads (multipart; see rest_uploads.h).
    virtual QCoro::Task<contracts::UploadResult> uploadFile(
        QString file, ProgressCallback onProgress = {}, UploadFileOptions options = UploadFileOptions()) = 0;
    virtual QCoro::Task<contracts::UploadResult> uploadSealed(
        qint64 length, ProgressCallback onProgress, StreamOpener open,
        std::shared_ptr<CancelToken> cancel = nullptr) = 0;
    // A 400 answer with an "error" object throws contracts::StickerUploadRefused.
    virtual QCoro::Task<contracts::StickerUploadAnswer> uploadSticker(QString file, QString kind) = 0;
    virtual QCoro::Task<contracts::AvatarUploadResult> uploadAvatar(QString file,
                                                                    contracts::AvatarCrop crop) = 0;
    virtual QCoro::Task<contracts::AvatarUploadResult> uploadServerIcon(QString serverId, QString file,
                                                                        contracts::AvatarCrop crop) = 0;
    virtual QCoro::Task<SupportLogUpload> uploadSupportLog(QString appVersion, QByteArray bytes,
                                                           QString name) = 0;
    virtual QCoro::Task<contracts::UploadPolicy> getUploadPolicy() = 0;
    virtual QCoro::Task<std::optional<std::int64_t>> supportLogPolicy() = 0;
};

// The address rules of RestPort::mediaObjectUrl and absoluteUrl over a base address (trailing "/" ignored),
// shared by every implementation.
std::optional<QString> mediaObjectUrlOn(QString base, const std::optional<QString>& key);
QString absoluteUrlOn(QString base, const QString& url);

}  // namespace talemo::net

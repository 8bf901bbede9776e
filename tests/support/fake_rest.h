#pragma once

// An in-process REST endpoint for screen and controller tests: a RestPort whose answers the test scripts per
// operation (the JSON body the server would answer, read by the client's own readers, or a refusal with its
// status and text), and that keeps every operation it received, in order, with its arguments. An operation
// nobody scripted fails as a server without that route would (ApiException 404 "Not found"). Answers come at
// once, without a network turn. Install it in a container with
// `net::restPortProvider.overrideWithValue(fake)`.
//
// The REST client itself runs against the development backend (tests/core/net/rest_*); this fake is for what
// sits above the port.

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include "core/net/rest/rest_port.h"

namespace talemo::test {

class FakeRest final : public net::RestPort {
public:
    struct Received {
        QString operation;  // the method's name: "login", "uploadFile", ...
        Json args;          // its arguments by name (no passwords kept: "password" is "***")
    };

    explicit FakeRest(QString baseUrl = QStringLiteral("http://127.0.0.1:9"));

    // ---- scripted answers; the last script of an operation answers every later call.
    // The body of a 2xx answer.
    FakeRest& reply(const QString& operation, Json body);
    // A failed answer: ApiException with that status and the server's text.
    FakeRest& refuse(const QString& operation, int status, const QString& message);
    // A refusal with the server's error code and body ({"message", "code", ...details}).
    FakeRest& refuseWith(const QString& operation, int status, const QString& code,
                         Json details = Json::object());

    const QString& baseUrl() const { return baseUrl_; }
    const std::vector<Received>& received() const { return received_; }
    QStringList operations() const;

    // ---- TokenSource
    QString accessToken() const override { return token_.value_or(QString()); }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override;
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }

    // ---- RestPort
    void setAccessToken(std::optional<QString> token) override { token_ = std::move(token); }
    bool hasAccessToken() const override { return token_.has_value(); }
    std::optional<std::int64_t> accessTokenExpiry() const override { return std::nullopt; }
    bool sessionGone() const override { return false; }
    std::optional<QString> mediaObjectUrl(const std::optional<QString>& key) const override;
    QString absoluteUrl(const QString& url) const override;

    QCoro::Task<std::optional<contracts::AuthResponse>> restoreSession() override;
    QCoro::Task<contracts::AuthUser> getMe() override;
    QCoro::Task<contracts::AuthResponse> login(QString email, QString password) override;
    QCoro::Task<contracts::PendingRegistration> registerAccount(QString username, QString email,
                                                                QString password, QString inviteCode,
                                                                std::optional<QString> locale) override;
    QCoro::Task<contracts::PendingRegistration> claimGuest(QString email, QString password,
                                                           QString username) override;
    QCoro::Task<net::RegistrationStatus> checkRegistrationStatus(QString pollToken) override;
    QCoro::Task<> requestPasswordReset(QString email) override;
    QCoro::Task<contracts::AuthResponse> confirmPasswordReset(QString token, QString password) override;
    QCoro::Task<contracts::ResendVerificationResult> resendVerification(QString pendingRegistrationId,
                                                                        QString email) override;
    QCoro::Task<contracts::AuthResponse> restoreAccount(QString email, QString password) override;
    QCoro::Task<QString> changeEmail(QString email, QString password) override;
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<> logout() override;
    QCoro::Task<json::List<contracts::AuthSession>> listSessions() override;
    QCoro::Task<RevokeResult> revokeSession(QString id) override;
    QCoro::Task<RevokeOthersResult> revokeOtherSessions() override;
    QCoro::Task<json::Instant> deleteAccount(QString password) override;
    QCoro::Task<bool> callRoomGuestsOn() override;
    QCoro::Task<contracts::AuthResponse> redeemGuestCode(QString code) override;
    QCoro::Task<contracts::GuestCallRoomTicket> joinGuestCallRoom(QString code, QString name) override;
    QCoro::Task<contracts::GuestCallRoomTicket> createGuestCallRoom(
        QString name, QString title, bool replace, std::optional<QString> creatorToken) override;
    QCoro::Task<contracts::UploadResult> uploadFile(
        QString file, net::ProgressCallback onProgress = {},
        net::UploadFileOptions options = net::UploadFileOptions()) override;
    // Reads the whole body the opener gives into `sealedBodies` before answering.
    QCoro::Task<contracts::UploadResult> uploadSealed(
        qint64 length, net::ProgressCallback onProgress, net::StreamOpener open,
        std::shared_ptr<net::CancelToken> cancel = nullptr) override;
    std::vector<QByteArray> sealedBodies;
    QCoro::Task<contracts::StickerUploadAnswer> uploadSticker(QString file, QString kind) override;
    QCoro::Task<contracts::AvatarUploadResult> uploadAvatar(QString file,
                                                            contracts::AvatarCrop crop) override;
    QCoro::Task<contracts::AvatarUploadResult> uploadServerIcon(QString serverId, QString file,
                                                                contracts::AvatarCrop crop) override;
    QCoro::Task<net::SupportLogUpload> uploadSupportLog(QString appVersion, QByteArray bytes,
                                                        QString name) override;
    QCoro::Task<contracts::UploadPolicy> getUploadPolicy() override;
    QCoro::Task<std::optional<std::int64_t>> supportLogPolicy() override;

private:
    struct Answer {
        std::optional<Json> body;  // none: refused
        int status = 200;
        QString message = {};
        std::optional<QString> code = std::nullopt;
        std::shared_ptr<const Json> error = nullptr;
    };
    // Records the call and gives its scripted body, or throws its refusal.
    Json answer(const QString& operation, Json args);
    // The same for an operation whose answer signs in: the token of the AuthResponse is stored.
    contracts::AuthResponse signIn(const QString& operation, Json args);

    QString baseUrl_;
    std::optional<QString> token_;
    std::map<QString, Answer> answers_;
    std::vector<Received> received_;
};

}  // namespace talemo::test

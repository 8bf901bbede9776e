#include "fake_rest.h"

#include "core/json/object_reader.h"
#include "core/net/rest/api_exception.h"

namespace talemo::test {

namespace {

std::string u8(const QString& text) {
    return text.toStdString();
}

// What is kept of a secret argument.
Json hidden() {
    return "***";
}

}  // namespace

FakeRest::FakeRest(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

FakeRest& FakeRest::reply(const QString& operation, Json body) {
    answers_[operation] = Answer{std::move(body)};
    return *this;
}

FakeRest& FakeRest::refuse(const QString& operation, int status, const QString& message) {
    answers_[operation] = Answer{std::nullopt, status, message};
    return *this;
}

FakeRest& FakeRest::refuseWith(const QString& operation, int status, const QString& code, Json details) {
    Json body = details.is_object() ? std::move(details) : Json::object();
    body["message"] = code.toStdString();
    body["code"] = code.toStdString();
    answers_[operation] =
        Answer{std::nullopt, status, code, code, std::make_shared<const Json>(std::move(body))};
    return *this;
}

QStringList FakeRest::operations() const {
    QStringList names;
    for (const Received& call : received_) names << call.operation;
    return names;
}

Json FakeRest::answer(const QString& operation, Json args) {
    received_.push_back(Received{operation, std::move(args)});
    const auto found = answers_.find(operation);
    if (found == answers_.end()) throw net::ApiException(QStringLiteral("Not found"), 404);
    if (!found->second.body)
        throw net::ApiException(found->second.message, found->second.status, found->second.code,
                                found->second.error);
    return *found->second.body;
}

contracts::AuthResponse FakeRest::signIn(const QString& operation, Json args) {
    contracts::AuthResponse auth = contracts::AuthResponse::fromJson(answer(operation, std::move(args)));
    token_ = auth.accessToken;
    return auth;
}

QCoro::Task<bool> FakeRest::refreshAccessToken() {
    received_.push_back(Received{QStringLiteral("refreshAccessToken"), Json::object()});
    co_return token_.has_value();
}

std::optional<QString> FakeRest::mediaObjectUrl(const std::optional<QString>& key) const {
    return net::mediaObjectUrlOn(baseUrl_, key);
}

QString FakeRest::absoluteUrl(const QString& url) const {
    return net::absoluteUrlOn(baseUrl_, url);
}

QCoro::Task<std::optional<contracts::AuthResponse>> FakeRest::restoreSession() {
    Json body;
    try {
        body = answer(QStringLiteral("restoreSession"), Json::object());
    } catch (const net::ApiException& e) {
        const int status = e.statusCode().value_or(0);
        if (status == 400 || status == 401 || status == 403) co_return std::nullopt;
        throw;
    }
    contracts::AuthResponse auth = contracts::AuthResponse::fromJson(body);
    token_ = auth.accessToken;
    co_return auth;
}

QCoro::Task<contracts::AuthUser> FakeRest::getMe() {
    co_return contracts::AuthUser::fromJson(answer(QStringLiteral("getMe"), Json::object()));
}

QCoro::Task<contracts::AuthResponse> FakeRest::login(QString email, QString) {
    co_return signIn(QStringLiteral("login"), {{"email", u8(email)}, {"password", hidden()}});
}

QCoro::Task<contracts::PendingRegistration> FakeRest::registerAccount(QString username, QString email,
                                                                      QString, QString inviteCode,
                                                                      std::optional<QString> locale) {
    Json args = {{"username", u8(username)},
                 {"email", u8(email)},
                 {"password", hidden()},
                 {"inviteCode", u8(inviteCode)}};
    if (locale) args["locale"] = u8(*locale);
    co_return contracts::PendingRegistration::fromJson(
        answer(QStringLiteral("registerAccount"), std::move(args)));
}

QCoro::Task<contracts::PendingRegistration> FakeRest::claimGuest(QString email, QString, QString username) {
    co_return contracts::PendingRegistration::fromJson(
        answer(QStringLiteral("claimGuest"),
               {{"email", u8(email)}, {"password", hidden()}, {"username", u8(username)}}));
}

QCoro::Task<net::RegistrationStatus> FakeRest::checkRegistrationStatus(QString) {
    net::RegistrationStatus status = net::RegistrationStatus::fromJson(
        answer(QStringLiteral("checkRegistrationStatus"), {{"pollToken", hidden()}}));
    if (const contracts::AuthResponse* auth = status.auth()) token_ = auth->accessToken;
    co_return status;
}

QCoro::Task<> FakeRest::requestPasswordReset(QString email) {
    answer(QStringLiteral("requestPasswordReset"), {{"email", u8(email)}});
    co_return;
}

QCoro::Task<contracts::AuthResponse> FakeRest::confirmPasswordReset(QString, QString) {
    co_return signIn(QStringLiteral("confirmPasswordReset"), {{"token", hidden()}, {"password", hidden()}});
}

QCoro::Task<contracts::ResendVerificationResult> FakeRest::resendVerification(QString pendingRegistrationId,
                                                                              QString email) {
    co_return contracts::ResendVerificationResult::fromJson(
        answer(QStringLiteral("resendVerification"),
               {{"pendingRegistrationId", u8(pendingRegistrationId)}, {"email", u8(email)}}));
}

QCoro::Task<contracts::AuthResponse> FakeRest::restoreAccount(QString email, QString) {
    co_return signIn(QStringLiteral("restoreAccount"), {{"email", u8(email)}, {"password", hidden()}});
}

QCoro::Task<QString> FakeRest::changeEmail(QString email, QString) {
    const Json body = answer(QStringLiteral("changeEmail"), {{"email", u8(email)}, {"password", hidden()}});
    co_return json::ObjectReader(body, "changeEmail").required<QString>("email");
}

QCoro::Task<> FakeRest::changePassword(QString, QString) {
    answer(QStringLiteral("changePassword"), {{"currentPassword", hidden()}, {"newPassword", hidden()}});
    co_return;
}

QCoro::Task<> FakeRest::logout() {
    try {
        answer(QStringLiteral("logout"), Json::object());
    } catch (const std::exception&) {
        // never fails, as the client's
    }
    token_.reset();
    co_return;
}

QCoro::Task<json::List<contracts::AuthSession>> FakeRest::listSessions() {
    const Json body = answer(QStringLiteral("listSessions"), Json::object());
    co_return json::ObjectReader(body, "sessions").required<json::List<contracts::AuthSession>>("sessions");
}

QCoro::Task<FakeRest::RevokeResult> FakeRest::revokeSession(QString id) {
    const Json body = answer(QStringLiteral("revokeSession"), {{"id", u8(id)}});
    const json::ObjectReader in(body, "revokeSession");
    co_return RevokeResult{in.orDefault<bool>("ok", false), in.orDefault<bool>("current", false)};
}

QCoro::Task<FakeRest::RevokeOthersResult> FakeRest::revokeOtherSessions() {
    const Json body = answer(QStringLiteral("revokeOtherSessions"), Json::object());
    const json::ObjectReader in(body, "revokeOthers");
    co_return RevokeOthersResult{in.orDefault<bool>("ok", false), in.orDefault<std::int64_t>("revoked", 0)};
}

QCoro::Task<json::Instant> FakeRest::deleteAccount(QString) {
    const Json body = answer(QStringLiteral("deleteAccount"), {{"password", hidden()}});
    co_return json::ObjectReader(body, "deleteAccount").required<json::Instant>("deleteAt");
}

QCoro::Task<bool> FakeRest::callRoomGuestsOn() {
    const Json body = answer(QStringLiteral("callRoomGuestsOn"), Json::object());
    co_return json::ObjectReader(body, "callRoomGuests").orDefault<bool>("guests", false);
}

QCoro::Task<contracts::AuthResponse> FakeRest::redeemGuestCode(QString) {
    co_return signIn(QStringLiteral("redeemGuestCode"), {{"code", hidden()}});
}

QCoro::Task<contracts::GuestCallRoomTicket> FakeRest::joinGuestCallRoom(QString code, QString name) {
    co_return contracts::GuestCallRoomTicket::fromJson(
        answer(QStringLiteral("joinGuestCallRoom"), {{"code", u8(code)}, {"name", u8(name)}}));
}

QCoro::Task<contracts::GuestCallRoomTicket> FakeRest::createGuestCallRoom(
    QString name, QString title, bool replace, std::optional<QString> creatorToken) {
    co_return contracts::GuestCallRoomTicket::fromJson(
        answer(QStringLiteral("createGuestCallRoom"), {{"name", u8(name)},
                                                       {"title", u8(title)},
                                                       {"replace", replace},
                                                       {"creatorToken", creatorToken ? hidden() : Json()}}));
}

QCoro::Task<contracts::UploadResult> FakeRest::uploadFile(QString file, net::ProgressCallback onProgress,
                                                          net::UploadFileOptions options) {
    Json args = {{"file", u8(file)}};
    if (options.filename) args["filename"] = u8(*options.filename);
    const Json body = answer(QStringLiteral("uploadFile"), std::move(args));
    if (onProgress) onProgress(1, 1);
    co_return contracts::UploadResult::fromJson(body);
}

QCoro::Task<contracts::UploadResult> FakeRest::uploadSealed(qint64 length, net::ProgressCallback onProgress,
                                                            net::StreamOpener open,
                                                            std::shared_ptr<net::CancelToken>) {
    if (open) {
        QByteArray sent;
        if (auto device = open()) {
            char buffer[16384];
            qint64 n = 0;
            while ((n = device->read(buffer, sizeof buffer)) > 0) sent.append(buffer, n);
            if (n < 0 && !device->atEnd())
                throw std::runtime_error("upload body failed: " + device->errorString().toStdString());
        }
        sealedBodies.push_back(sent);
    }
    const Json body = answer(QStringLiteral("uploadSealed"), {{"length", length}});
    if (onProgress) onProgress(length, length);
    co_return contracts::UploadResult::fromJson(body);
}

QCoro::Task<contracts::StickerUploadAnswer> FakeRest::uploadSticker(QString file, QString kind) {
    co_return contracts::StickerUploadAnswer::fromJson(
        answer(QStringLiteral("uploadSticker"), {{"file", u8(file)}, {"kind", u8(kind)}}));
}

QCoro::Task<contracts::AvatarUploadResult> FakeRest::uploadAvatar(QString file, contracts::AvatarCrop crop) {
    co_return contracts::AvatarUploadResult::fromJson(
        answer(QStringLiteral("uploadAvatar"), {{"file", u8(file)}, {"crop", crop.toJson()}}));
}

QCoro::Task<contracts::AvatarUploadResult> FakeRest::uploadServerIcon(QString serverId, QString file,
                                                                      contracts::AvatarCrop crop) {
    co_return contracts::AvatarUploadResult::fromJson(
        answer(QStringLiteral("uploadServerIcon"),
               {{"serverId", u8(serverId)}, {"file", u8(file)}, {"crop", crop.toJson()}}));
}

QCoro::Task<net::SupportLogUpload> FakeRest::uploadSupportLog(QString appVersion, QByteArray bytes,
                                                              QString name) {
    const Json body = answer(QStringLiteral("uploadSupportLog"),
                             {{"appVersion", u8(appVersion)}, {"bytes", bytes.size()}, {"name", u8(name)}});
    const json::ObjectReader in(body, "supportLog");
    co_return net::SupportLogUpload{in.orDefault<QString>("fileName", QString()),
                                    in.orDefault<QString>("id", QString()),
                                    in.orDefault<std::int64_t>("sizeBytes", 0)};
}

QCoro::Task<contracts::UploadPolicy> FakeRest::getUploadPolicy() {
    co_return contracts::UploadPolicy::fromJson(answer(QStringLiteral("getUploadPolicy"), Json::object()));
}

QCoro::Task<std::optional<std::int64_t>> FakeRest::supportLogPolicy() {
    Json body;
    try {
        body = answer(QStringLiteral("supportLogPolicy"), Json::object());
    } catch (const net::ApiException& e) {
        if (e.statusCode() == 404) co_return std::nullopt;
        throw;
    }
    co_return json::ObjectReader(body, "supportLogPolicy")
        .optional<std::int64_t>("maxBytes", json::Read::lenient);
}

}  // namespace talemo::test

#include "core/net/rest/rest_uploads.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "core/contracts/argument_error.h"
#include "core/contracts/sticker_upload_refused.h"
#include "core/json/record_impl.h"
#include "core/logging/app_logger.h"
#include "core/media/upload_body.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/http_client.h"
#include "core/net/rest/multipart_form.h"
#include "core/net/rest/rest_client.h"
#include "core/net/rest/rest_client_ops.h"

namespace talemo::net {

using logging::AppLogger;

namespace {

constexpr auto uploadReceiveLimit = std::chrono::seconds(300);

// A local file as a file part: its bytes unchanged, its length now, the file opened when the form is sent.
void addFilePart(MultipartForm& form, const QString& field, const QString& path) {
    const QString name = uploadFileName(path);
    auto open = [path]() -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return nullptr;
        return file;
    };
    form.addFile(field, name, MultipartForm::contentTypeFor(name), open, QFileInfo(path).size());
}

// Any JSON value as a text: a string as it is, null (or absent) as "null", other values in JSON form.
QString jsonAsText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return QStringLiteral("null");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

}  // namespace

FormFields VideoNoteUpload::formFields() const {
    if (durationMs < 1000 || durationMs > 60000) {
        throw contracts::ArgumentError(QStringLiteral("durationMs"), QStringLiteral("out of range"),
                                       QString::number(durationMs));
    }
    return {{QStringLiteral("round"), QStringLiteral("1")},
            {QStringLiteral("durationMs"), QString::number(durationMs)}};
}

QString uploadFileName(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? path : path.mid(slash + 1);
}

QCoro::Task<HttpResponse> RestClient::Ops::multipart(std::shared_ptr<RestClient> client, QString path,
                                                     FormBuilder build, ProgressCallback onProgress,
                                                     std::shared_ptr<CancelToken> cancel) {
    const std::uint64_t generation = client->generation_;
    auto sendOnce = [client, path, build, onProgress, cancel]() -> QCoro::Task<HttpResponse> {
        auto form = std::make_shared<MultipartForm>(build());
        HttpRequest request;
        request.method = "POST";
        request.url = path;
        request.headers.emplace_back("Content-Type", form->contentType());
        if (client->accessToken_) {
            request.headers.emplace_back("Authorization", "Bearer " + client->accessToken_->toUtf8());
        }
        request.openBody = [form] { return form->open(); };
        request.bodyLength = form->length();
        request.receiveTimeout = uploadReceiveLimit;
        request.onUploadProgress = onProgress;
        request.cancel = cancel;
        co_return co_await client->http_->send(std::move(request));
    };
    HttpResponse response = co_await sendOnce();
    if (response.status == 401 && client->accessToken_ && generation == client->generation_) {
        AppLogger::root().warning(QStringLiteral("api multipart.401 POST ") + path);
        const bool refreshed = co_await client->refreshAccessToken();
        if (generation != client->generation_) co_return response;  // another account's token now
        if (refreshed) co_return co_await sendOnce();
        client->setAccessToken(std::nullopt);
    }
    co_return response;
}

const Json& RestClient::Ops::mediaAnswer(const HttpResponse& response) {
    if (!isSuccess(response)) throw failure(response, false);
    return *response.data;
}

QCoro::Task<contracts::UploadResult> RestClient::uploadFile(QString file, ProgressCallback onProgress,
                                                            UploadFileOptions options) {
    auto self = shared_from_this();
    // The note fields first: a bad note fails before the file is read.
    FormFields fields;
    if (options.voice) {
        fields = options.voice->formFields();
    } else if (options.round) {
        fields = options.round->formFields();
    }
    // Read and stripped of its metadata on the file thread.
    auto reading = media::readUploadBody(file);
    const media::UploadBody body = co_await std::move(reading);
    const QString name = options.filename.value_or(uploadFileName(file));
    auto build = [fields, body, name] {
        MultipartForm form;
        for (const auto& [key, value] : fields) form.addField(key, value);
        form.addFile(QStringLiteral("file"), name, MultipartForm::contentTypeFor(name), body.open,
                     body.length);
        return form;
    };
    const HttpResponse response =
        co_await Ops::multipart(self, QStringLiteral("/api/media/upload"), build, onProgress, options.cancel);
    const auto result = contracts::UploadResult::fromJson(Ops::mediaAnswer(response));
    co_return result.copyWith({.url = absoluteUrl(result.url)});
}

QCoro::Task<contracts::UploadResult> RestClient::uploadSealed(qint64 length, ProgressCallback onProgress,
                                                              StreamOpener open,
                                                              std::shared_ptr<CancelToken> cancel) {
    auto self = shared_from_this();
    auto build = [length, open] {
        MultipartForm form;
        form.addField(QStringLiteral("sealed"), QStringLiteral("1"));
        form.addFile(QStringLiteral("file"), QStringLiteral("file.vsf"),
                     QStringLiteral("application/octet-stream"), open, length);
        return form;
    };
    const HttpResponse response = co_await Ops::multipart(self, QStringLiteral("/api/media/upload"), build,
                                                          onProgress, std::move(cancel));
    const auto result = contracts::UploadResult::fromJson(Ops::mediaAnswer(response));
    co_return result.copyWith({.url = absoluteUrl(result.url)});
}

QCoro::Task<contracts::StickerUploadAnswer> RestClient::uploadSticker(QString file, QString kind) {
    auto self = shared_from_this();
    auto build = [file] {
        MultipartForm form;
        addFilePart(form, QStringLiteral("file"), file);
        return form;
    };
    const HttpResponse response = co_await Ops::multipart(
        self, QStringLiteral("/api/media/sticker?kind=") + kind, build, nullptr, nullptr);
    if (Ops::isSuccess(response)) co_return contracts::StickerUploadAnswer::fromJson(*response.data);
    if (response.status == 400 && response.data->is_object()) {
        const auto error = response.data->find("error");
        if (error != response.data->end() && error->is_object()) {
            throw contracts::StickerUploadRefused(contracts::StickerUploadError::fromJson(*error));
        }
    }
    throw Ops::failure(response, false);
}

namespace {
QString cropText(const contracts::AvatarCrop& crop) {
    return QString::fromStdString(crop.toJson().dump());
}
}  // namespace

QCoro::Task<contracts::AvatarUploadResult> RestClient::Ops::iconUpload(std::shared_ptr<RestClient> client,
                                                                       QString path, QString file,
                                                                       contracts::AvatarCrop crop) {
    const QString crop8 = cropText(crop);
    auto build = [file, crop8] {
        MultipartForm form;
        form.addField(QStringLiteral("crop"), crop8);
        addFilePart(form, QStringLiteral("file"), file);
        return form;
    };
    const HttpResponse response = co_await multipart(client, path, build, nullptr, nullptr);
    const auto result = contracts::AvatarUploadResult::fromJson(mediaAnswer(response));
    co_return result.copyWith({.url = client->absoluteUrl(result.url)});
}

QCoro::Task<contracts::AvatarUploadResult> RestClient::uploadAvatar(QString file,
                                                                    contracts::AvatarCrop crop) {
    co_return co_await Ops::iconUpload(shared_from_this(), QStringLiteral("/api/media/avatar"), file, crop);
}

QCoro::Task<contracts::AvatarUploadResult> RestClient::uploadServerIcon(QString serverId, QString file,
                                                                        contracts::AvatarCrop crop) {
    const QString path =
        QStringLiteral("/api/media/servers/") + Ops::pathSegment(serverId) + QStringLiteral("/icon");
    co_return co_await Ops::iconUpload(shared_from_this(), path, file, crop);
}

QCoro::Task<SupportLogUpload> RestClient::uploadSupportLog(QString appVersion, QByteArray bytes,
                                                           QString name) {
    auto self = shared_from_this();
    auto build = [appVersion, bytes, name] {
        MultipartForm form;
        form.addField(QStringLiteral("name"), name);
        form.addField(QStringLiteral("platform"), QStringLiteral(TALEMO_PLATFORM_WORD));
        form.addField(QStringLiteral("appVersion"), appVersion);
        form.addBytes(QStringLiteral("file"), name, QStringLiteral("application/zip"), bytes);
        return form;
    };
    const HttpResponse response =
        co_await Ops::multipart(self, QStringLiteral("/api/media/support-log"), build, nullptr, nullptr);
    const Json& answer = Ops::mediaAnswer(response);
    const json::ObjectReader in(answer, "supportLog");
    co_return SupportLogUpload{jsonAsText(answer, "fileName"), jsonAsText(answer, "id"),
                               in.required<std::int64_t>("sizeBytes")};
}

QCoro::Task<contracts::UploadPolicy> RestClient::getUploadPolicy() {
    auto answer =
        co_await Ops::fetch(shared_from_this(), "GET", QStringLiteral("/api/media/upload-policy"), nullptr);
    co_return contracts::UploadPolicy::fromJson(*answer);
}

QCoro::Task<std::optional<std::int64_t>> RestClient::supportLogPolicy() {
    auto self = shared_from_this();
    std::shared_ptr<const Json> answer;
    try {
        answer = co_await Ops::fetch(self, "GET", QStringLiteral("/api/media/support-log"), nullptr);
    } catch (const ApiException& e) {
        if (e.statusCode() == 404) co_return std::nullopt;
        throw;
    }
    const json::ObjectReader in(*answer, "supportLogPolicy");
    co_return in.optional<std::int64_t>("maxBytes", json::Read::lenient);  // not a number: none
}

}  // namespace talemo::net

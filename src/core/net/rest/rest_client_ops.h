#pragma once

// The REST client's internal steps, shared by the operation and upload sources. Not for other users.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "core/json/json_fwd.h"
#include "core/net/rest/rest_client.h"

namespace talemo::net {

class ApiException;
class MultipartForm;
struct HttpResponse;

struct RestClient::Ops {
    using FormBuilder = std::function<MultipartForm()>;

    // One request with the client's headers; its response whatever the status. Network errors pass.
    static QCoro::Task<HttpResponse> raw(
        std::shared_ptr<RestClient> client, QByteArray method, QString path, std::shared_ptr<const Json> body,
        std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt);
    // The retries, the refresh after a 401 and the error mapping; the decoded body of a 2xx answer.
    static QCoro::Task<std::shared_ptr<const Json>> fetch(std::shared_ptr<RestClient> client,
                                                          QByteArray method, QString path,
                                                          std::shared_ptr<const Json> body);
    static QCoro::Task<bool> refresh(std::shared_ptr<RestClient> client, std::uint64_t generation);
    // One session restore (the body of restoreSession, which lets only one run at a time).
    static QCoro::Task<std::optional<contracts::AuthResponse>> restore(std::shared_ptr<RestClient> self);
    // POST with an AuthResponse answer whose token is stored.
    static QCoro::Task<contracts::AuthResponse> authCall(std::shared_ptr<RestClient> client, QString path,
                                                         Json body);
    // POST of a JSON body through fetch.
    static QCoro::Task<std::shared_ptr<const Json>> post(std::shared_ptr<RestClient> client, QString path,
                                                         Json body);
    // A multipart POST with its own 401 handling; the response whatever the status.
    static QCoro::Task<HttpResponse> multipart(std::shared_ptr<RestClient> client, QString path,
                                               FormBuilder build, ProgressCallback onProgress,
                                               std::shared_ptr<CancelToken> cancel);
    static QCoro::Task<> delay(RestClient& client, std::chrono::milliseconds duration);
    // An avatar or server icon: the crop, then the file.
    static QCoro::Task<contracts::AvatarUploadResult> iconUpload(std::shared_ptr<RestClient> client,
                                                                 QString path, QString file,
                                                                 contracts::AvatarCrop crop);

    static bool isTrue(const Json& object, const char* key);
    static QString errorMessage(const HttpResponse& response);
    static std::optional<QString> errorCode(const HttpResponse& response);
    static ApiException failure(const HttpResponse& response, bool withBody);
    static bool isSuccess(const HttpResponse& response);
    // A media answer: 2xx gives its body (read by the caller); anything else throws ApiException (no body).
    static const Json& mediaAnswer(const HttpResponse& response);
    // An id as one path segment: percent-encoded; empty, "." and ".." are refused.
    static QString pathSegment(const QString& value);
};

}  // namespace talemo::net

#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/json/json_fwd.h"

namespace talemo::net {

// The failure of a REST call: the server's error text (or a fixed text of the client), the HTTP status,
// the error body's "code" and a copy of the error body when it was a JSON object.
class ApiException : public std::runtime_error {
public:
    ApiException(QString message, std::optional<int> statusCode, std::optional<QString> code = std::nullopt,
                 std::shared_ptr<const Json> body = nullptr);

    const QString& message() const { return message_; }
    const std::optional<int>& statusCode() const { return statusCode_; }
    const std::optional<QString>& code() const { return code_; }
    // Null when the error body was not a JSON object.
    const std::shared_ptr<const Json>& body() const { return body_; }

    // "ApiException(" + status (or "null") + "): " + message.
    QString toString() const;

private:
    QString message_;
    std::optional<int> statusCode_;
    std::optional<QString> code_;
    std::shared_ptr<const Json> body_;
};

// What the server said in refusing a REST call, as read from a caught error.
struct ApiRefusal {
    QString message;
    std::optional<int> statusCode;
    std::optional<QString> code;
    // Null when the error body was not a JSON object.
    std::shared_ptr<const Json> body;

    // The member `key` of the error body; null when the body is no object or has no such member.
    const Json* field(const char* key) const;
    // The status as text, "null" for none.
    QString statusText() const;
};

// The refusal of a caught error when it is a REST call's failure; none for any other error and for none.
std::optional<ApiRefusal> apiRefusal(const std::exception_ptr& error);

}  // namespace talemo::net

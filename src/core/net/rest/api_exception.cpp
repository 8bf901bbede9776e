#include "core/net/rest/api_exception.h"

#include <nlohmann/json.hpp>

#include "core/state/error_text.h"

namespace talemo::net {
namespace {
QString statusWord(const std::optional<int>& status) {
    return status ? QString::number(*status) : QStringLiteral("null");
}

QString textForm(const QString& message, const std::optional<int>& status) {
    return QStringLiteral("ApiException(") + statusWord(status) + QStringLiteral("): ") + message;
}
}  // namespace

ApiException::ApiException(QString message, std::optional<int> statusCode, std::optional<QString> code,
                           std::shared_ptr<const Json> body)
    : std::runtime_error(textForm(message, statusCode).toStdString()),
      message_(std::move(message)),
      statusCode_(statusCode),
      code_(std::move(code)),
      body_(std::move(body)) {}

QString ApiException::toString() const {
    return textForm(message_, statusCode_);
}

const Json* ApiRefusal::field(const char* key) const {
    if (!body || !body->is_object()) return nullptr;
    const auto found = body->find(key);
    return found == body->end() ? nullptr : &*found;
}

QString ApiRefusal::statusText() const {
    return statusWord(statusCode);
}

std::optional<ApiRefusal> apiRefusal(const std::exception_ptr& error) {
    return state::readCaught<ApiException>(error, [](const ApiException& e) {
        return ApiRefusal{e.message(), e.statusCode(), e.code(), e.body()};
    });
}

}  // namespace talemo::net

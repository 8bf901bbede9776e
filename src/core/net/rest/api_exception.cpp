#include "core/net/rest/api_exception.h"

namespace talemo::net {
namespace {
QString textForm(const QString& message, const std::optional<int>& status) {
    return QStringLiteral("ApiException(") + (status ? QString::number(*status) : QStringLiteral("null")) +
           QStringLiteral("): ") + message;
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

}  // namespace talemo::net

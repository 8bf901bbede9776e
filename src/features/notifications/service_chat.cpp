#include "features/notifications/service_chat.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace talemo::notifications {

std::optional<QString> sessionIdOfToken(const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return std::nullopt;
    const QStringList parts = token->split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonValue sid = doc.object().value(QStringLiteral("sid"));
    if (!sid.isString() || sid.toString().isEmpty()) return std::nullopt;
    return sid.toString();
}

const state::NotifierProvider<SessionsHighlight> sessionsHighlightProvider("sessionsHighlightProvider");
const state::NotifierProvider<PushController> pushControllerProvider("pushControllerProvider");

}  // namespace talemo::notifications

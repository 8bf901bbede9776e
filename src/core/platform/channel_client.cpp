#include "core/platform/channel_client.h"

#include "core/logging/app_logger.h"

namespace talemo::platform {

void warnOnPlatformError(const ChannelReply& reply, const QString& warningKey, bool messageOnly) {
    if (!reply.isError() || warningKey.isEmpty()) return;
    logging::AppLogger::root().warning(
        warningKey + (messageOnly ? reply.error().message : channelErrorText(reply.error())));
}

QCoro::Task<std::optional<QVariant>> invokeChannel(QString channel, QString method, QVariant arguments,
                                                   QString warningKey, bool messageOnly) {
    auto call = NativeChannels::instance().call(channel, method, arguments);
    const ChannelReply reply = co_await std::move(call);
    if (reply.isValue()) co_return reply.value();
    warnOnPlatformError(reply, warningKey, messageOnly);
    co_return std::nullopt;
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString sentText(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return QStringLiteral("null");
    if (auto flag = channelFlag(v)) return boolText(*flag);
    return v.toString();
}

}  // namespace talemo::platform

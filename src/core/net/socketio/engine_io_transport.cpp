#include "core/net/socketio/engine_io_transport.h"

namespace talemo::net::socketio {

EngineTransport::EngineTransport(EngineTransportSink& sink)
    : sink_(sink), context_(std::make_unique<QObject>()) {}

EngineTransport::~EngineTransport() = default;

void EngineTransport::writeText(std::string_view wire) {
    const EngineFrame frame = EngineFrame::textPacket(std::string(wire));
    write(std::span<const EngineFrame>(&frame, 1));
}

QUrl engineUrl(const QUrl& base, const QString& path, const QString& transport, const QString& sid) {
    const QString scheme = base.scheme().toLower();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    const bool websocket = transport == QLatin1String("websocket");
    QUrl url;
    if (websocket) {
        url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    } else {
        url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    }
    url.setHost(base.host());
    url.setPort(base.port());
    QString p = path.isEmpty() ? QStringLiteral("/socket.io/") : path;
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    url.setPath(p);
    QString query = QStringLiteral("EIO=4&transport=") + transport;
    if (!sid.isEmpty()) query += QStringLiteral("&sid=") + QString::fromLatin1(QUrl::toPercentEncoding(sid));
    url.setQuery(query);
    return url;
}

}  // namespace talemo::net::socketio

#pragma once

#include <QAbstractSocket>
#include <QString>
#include <memory>
#include <string_view>

#include "core/net/socketio/engine_io_transport.h"

class QWebSocket;

namespace talemo::net::socketio {

// Engine.IO over one WebSocket: every text frame is one packet, every binary frame one binary message.
class WebSocketTransport final : public EngineTransport {
public:
    explicit WebSocketTransport(EngineTransportSink& sink);
    ~WebSocketTransport() override;

    QString name() const override { return QStringLiteral("websocket"); }
    bool isPolling() const override { return false; }
    void open(const QUrl& url) override;
    bool writable() const override { return connected_; }
    void write(std::span<const EngineFrame> frames) override;
    void writeText(std::string_view wire) override;
    void closeGracefully(std::span<const EngineFrame> pending) override;

private:
    void onConnected();
    void onText(const QString& message);
    void onBinary(const QByteArray& message);
    void onEnded();
    // Cuts our connections and lets the socket finish (or drop) on its own.
    void release(bool graceful);
    // Hands what this event wrote to the kernel once the event's work is done (see the source).
    void flushAfterEvent();
    static void flushPending();

    // A received text frame in UTF-8 again (QWebSocket hands it over as UTF-16), kept between frames up to
    // a size.
    std::unique_ptr<char[]> text_;
    qsizetype textCapacity_ = 0;
    // The UTF-16 form of the text frame being sent, kept between frames up to a size.
    QString textOut_;

    QWebSocket* socket_ = nullptr;
    bool connected_ = false;
    bool ended_ = false;
    bool flushQueued_ = false;
    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    bool hasError_ = false;
};

}  // namespace talemo::net::socketio

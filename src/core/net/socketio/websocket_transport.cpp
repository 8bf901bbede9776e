#include "core/net/socketio/websocket_transport.h"

#include <QNetworkRequest>
#include <QStringEncoder>
#include <QTimer>
#include <QWebSocket>
#include <chrono>
#include <utility>

namespace talemo::net::socketio {
namespace {

// A closing socket that never hears the peer's close frame is freed after this long.
constexpr std::chrono::seconds kCloseGrace{10};

// The buffer of received text is kept for the next frame up to this size.
constexpr qsizetype kKeptTextBuffer = 256 * 1024;

}  // namespace

WebSocketTransport::WebSocketTransport(EngineTransportSink& sink) : EngineTransport(sink) {}

WebSocketTransport::~WebSocketTransport() {
    release(false);
}

void WebSocketTransport::open(const QUrl& url) {
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    QObject* ctx = context();
    QObject::connect(socket_, &QWebSocket::connected, ctx, [this] { onConnected(); });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, ctx, [this](const QString& m) { onText(m); });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, ctx,
                     [this](const QByteArray& m) { onBinary(m); });
    // Errors only note what happened; the end is reported from the event loop, after the frames that
    // arrived before it, and never from inside a call into the transport.
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ctx,
                     [this](QAbstractSocket::SocketError error) {
                         if (!hasError_) {
                             hasError_ = true;
                             error_ = error;
                         }
                         QMetaObject::invokeMethod(
                             context(), [this] { onEnded(); }, Qt::QueuedConnection);
                     });
    QObject::connect(
        socket_, &QWebSocket::disconnected, ctx, [this] { onEnded(); }, Qt::QueuedConnection);
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers()) request.setRawHeader(name, value);
    socket_->open(request);
}

void WebSocketTransport::write(std::span<const EngineFrame> frames) {
    for (const EngineFrame& frame : frames) {
        if (frame.isBinary) {
            if (socket_ && connected_) socket_->sendBinaryMessage(frame.binary);
        } else {
            writeText(frame.text);
        }
    }
}

void WebSocketTransport::writeText(std::string_view wire) {
    if (!socket_ || !connected_) return;
    socket_->sendTextMessage(QString::fromUtf8(wire.data(), static_cast<qsizetype>(wire.size())));
}

void WebSocketTransport::closeGracefully(std::span<const EngineFrame> pending) {
    write(pending);
    release(true);
}

void WebSocketTransport::release(bool graceful) {
    dropContext();
    if (!socket_) return;
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    connected_ = false;
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Close from the event loop (we may be inside one of the socket's own signals) and free the
        // socket once the close handshake is done.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGrace, socket, &QObject::deleteLater);
        QMetaObject::invokeMethod(
            socket, [socket] { socket->close(); }, Qt::QueuedConnection);
    } else {
        socket->deleteLater();
    }
}

void WebSocketTransport::onConnected() {
    connected_ = true;
    sink().transportOpened(*this);
}

void WebSocketTransport::onText(const QString& message) {
    // The buffer is this call's own while the sink reads it: the sink may destroy the transport, or a
    // nested event loop deliver the next frame, before it returns.
    std::unique_ptr<char[]> buffer = std::move(text_);
    qsizetype capacity = std::exchange(textCapacity_, 0);
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype needed = encoder.requiredSpace(message.size());
    if (needed > capacity) {
        buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(needed));
        capacity = needed;
    }
    const char* end = encoder.appendToBuffer(buffer.get(), message);
    const auto alive = watch();
    sink().transportText(*this, std::string_view(buffer.get(), static_cast<std::size_t>(end - buffer.get())));
    if (alive && capacity <= kKeptTextBuffer && !text_) {
        text_ = std::move(buffer);
        textCapacity_ = capacity;
    }
}

void WebSocketTransport::onBinary(const QByteArray& message) {
    sink().transportBinary(*this, message);
}

void WebSocketTransport::onEnded() {
    if (ended_) return;
    ended_ = true;
    // A peer that drops the connection without a close frame counts as a close, as with browsers.
    const bool error = !connected_ || (hasError_ && error_ != QAbstractSocket::RemoteHostClosedError);
    connected_ = false;
    release(false);
    sink().transportEnded(*this, error ? TransportEnd::error : TransportEnd::closed);
}

}  // namespace talemo::net::socketio

#include "core/net/socketio/websocket_transport.h"

#include <QNetworkRequest>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/state/microtask.h"

namespace talemo::net::socketio {
namespace {

// A closing socket that never hears the peer's close frame is freed after this long.
constexpr std::chrono::seconds kCloseGrace{10};

// The buffer of received text is kept for the next frame up to this size.
constexpr qsizetype kKeptTextBuffer = 256 * 1024;

// Transports that wrote in this event and have not handed their frames to the kernel yet (UI thread).
std::vector<WebSocketTransport*>& queuedFlushes() {
    static std::vector<WebSocketTransport*> queued;
    return queued;
}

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
            if (socket_ && connected_) {
                socket_->sendBinaryMessage(frame.binary);
                flushAfterEvent();
            }
        } else {
            writeText(frame.text);
        }
    }
}

void WebSocketTransport::writeText(std::string_view wire) {
    if (!socket_ || !connected_) return;
    // The socket takes text frames as UTF-16 only: decoded into a buffer kept between frames (a UTF-8 text
    // never has more UTF-16 units than bytes), which the socket encodes again as it sends.
    QString text = std::move(textOut_);
    text.resize(static_cast<qsizetype>(wire.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QChar* end =
        decoder.appendToBuffer(text.data(), QByteArrayView(wire.data(), static_cast<qsizetype>(wire.size())));
    text.truncate(end - text.constData());
    socket_->sendTextMessage(text);
    if (text.capacity() <= kKeptTextBuffer) textOut_ = std::move(text);
    flushAfterEvent();
}

// The socket buffers what is sent and writes it when the event loop next reports the connection writable:
// one more turn of the loop (a poll and the wake-ups of the write notifier) for every frame sent alone, as
// an acknowledged call is. Flushing once the current event's work is done writes every frame of the event
// together, in the same turn.
void WebSocketTransport::flushAfterEvent() {
    if (flushQueued_) return;
    flushQueued_ = true;
    auto& queued = queuedFlushes();
    queued.push_back(this);
    if (queued.size() == 1) state::detail::scheduleAfterMicrotasks(&WebSocketTransport::flushPending);
}

void WebSocketTransport::flushPending() {
    // One at a time from the live list: a transport that goes meanwhile takes itself off it.
    auto& queued = queuedFlushes();
    while (!queued.empty()) {
        WebSocketTransport* t = queued.back();
        queued.pop_back();
        t->flushQueued_ = false;
        if (t->socket_ && t->connected_) t->socket_->flush();
    }
}

void WebSocketTransport::closeGracefully(std::span<const EngineFrame> pending) {
    write(pending);
    release(true);
}

void WebSocketTransport::release(bool graceful) {
    dropContext();
    if (flushQueued_) {
        flushQueued_ = false;
        std::erase(queuedFlushes(), this);
    }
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

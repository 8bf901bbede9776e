#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"

namespace talemo::state {
class Clock;
}

namespace talemo::net::socketio {

// Thrown by SocketIoSocket::emit when a packet of the emit is larger than Options::maxFrameBytes. Nothing of
// the emit was sent, buffered or registered.
class FrameTooLarge : public std::length_error {
public:
    FrameTooLarge(std::size_t bytes, std::size_t limit);
    std::size_t bytes() const { return bytes_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t bytes_;
    std::size_t limit_;
};

// An acknowledgement handed to its caller as it arrived, for a caller that reads it with its own parser
// (SocketIoSocket::emitRawAck). Valid only during the callback.
class RawAck {
public:
    // A text acknowledgement (the usual kind): `arguments` is the JSON text of its argument list, "[...]",
    // exactly as received and not parsed by the socket (only its nesting was checked, against
    // json::kMaxNesting; it is refused beyond that like any packet). A binary acknowledgement has no such
    // text: `binary` is its first argument with the attachments in place.
    explicit RawAck(std::string_view arguments) : arguments_(arguments) {}
    explicit RawAck(Json& binary) : binary_(&binary) {}

    bool isBinary() const { return binary_ != nullptr; }
    std::string_view arguments() const { return arguments_; }
    // The binary acknowledgement's first argument, to move from; only when isBinary().
    Json& binary() const { return *binary_; }

private:
    std::string_view arguments_;
    Json* binary_ = nullptr;
};

// Our own Engine.IO 4 / Socket.IO 5 client for the default namespace, over QtWebSockets with HTTP
// long-polling as the fallback. One socket owns its own manager (its own Engine.IO connection): nothing is
// shared between sockets. There is no automatic connect and no automatic reconnection: the owner decides
// when to dial. Everything runs on the thread that created the socket.
//
// Events delivered to listeners (`on`):
//   "connect"        namespace connected; data null
//   "disconnect"     data: the reason text ("io server disconnect", "io client disconnect", "ping timeout",
//                    "transport close", "transport error", "parse error")
//   "connect_error"  data: {"message": text, "data": the server's extra data or null}
//   any other name   a pushed event; data: its first argument (null when it has none)
class SocketIoSocket : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;  // http(s):// or ws(s):// base address
        QStringList transports{QStringLiteral("websocket"),
                               QStringLiteral("polling")};  // tried in this order
        QString path = QStringLiteral("/socket.io/");
        state::Clock* clock = nullptr;  // ping time-outs; the system clock when null
        // The largest packet an emit may produce, in bytes as it goes on the wire (a text packet's UTF-8,
        // Engine.IO type digit included; a binary attachment in its base64 polling form, which is larger
        // than the WebSocket form); emit throws FrameTooLarge beyond it. 0: no limit.
        std::size_t maxFrameBytes = 0;
        // Header fields of every HTTP and WebSocket request (the client's User-Agent).
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };

    using ListenerId = std::uint64_t;
    using AckId = std::uint64_t;
    using Listener = std::function<void(const Json& data)>;
    // The first argument of the acknowledgement, null when it has none; the callback may move from it.
    using AckCallback = std::function<void(Json&& value)>;
    using RawAckCallback = std::function<void(const RawAck& ack)>;

    enum class ManagerState { closed, opening, open };

    explicit SocketIoSocket(Options options, QObject* parent = nullptr);
    ~SocketIoSocket() override;

    // The handshake auth map; the map current at each connect is sent with the namespace CONNECT packet.
    void setAuth(const Json& auth);
    const Json& auth() const;

    // Opens the manager's transport when it is closed and connects the namespace. Does nothing when
    // connected already.
    void connect();
    // Client-side disconnect: sends the namespace DISCONNECT and closes the transport; raises "disconnect"
    // with "io client disconnect" when it was connected.
    void disconnect();
    // Disconnects, removes every listener and drops buffered emits and pending acknowledgements. The socket
    // raises nothing afterwards.
    void dispose();

    bool connected() const;
    // True from connect() until disconnect(), dispose() or a drop: the socket is registered with its manager.
    bool subscribed() const;
    ManagerState managerState() const;
    QString id() const;             // the namespace session id; empty when not connected
    QString transportName() const;  // "websocket", "polling", or empty

    ListenerId on(const QString& event, Listener listener);
    void off(ListenerId id);
    // The manager's "open" event: the Engine.IO transport opened (before the namespace connects).
    ListenerId onManagerOpen(std::function<void()> listener);
    void offManagerOpen(ListenerId id);

    // Emits `event` with `payload` as its single argument, with an acknowledgement when `ack` is given,
    // and returns the acknowledgement's id (none without `ack`). While not connected the emit is buffered
    // and sent on connect; dispose drops the buffer. Throws FrameTooLarge (and does nothing) when a packet
    // would exceed Options::maxFrameBytes.
    std::optional<AckId> emit(const QString& event, const Json& payload, AckCallback ack = {});
    // The same with the acknowledgement handed over as received (RawAck): the socket does not parse a text
    // acknowledgement, so a malformed one reaches `ack` (whose parser refuses it) instead of closing the
    // connection with "parse error" as any other malformed packet does.
    // `maxPayloadBytes` (0: none) limits this emit's payload as it is sent, its JSON text in UTF-8 (what a
    // caller's own frame rule counts beside the event's name): beyond it emitRawAck throws FrameTooLarge
    // (with the payload's size and that limit) and does nothing.
    std::optional<AckId> emitRawAck(const QString& event, const Json& payload, RawAckCallback ack,
                                    std::size_t maxPayloadBytes = 0);
    // Drops the callback of a pending acknowledgement (its caller gave up on it), in constant time; the
    // acknowledgement is ignored if it still comes. Unknown or settled ids are ignored.
    void forgetAck(AckId id);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talemo::net::socketio

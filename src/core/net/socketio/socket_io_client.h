#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/json/json_fwd.h"

namespace talemo::state {
class Clock;
}

namespace talemo::net::socketio {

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
        QUrl url;                                                     // http(s):// or ws(s):// base address
        QStringList transports{QStringLiteral("websocket"), QStringLiteral("polling")};  // tried in this order
        QString path = QStringLiteral("/socket.io/");
        state::Clock* clock = nullptr;  // ping time-outs; the system clock when null
    };

    using ListenerId = std::uint64_t;
    using Listener = std::function<void(const Json& data)>;
    using AckCallback = std::function<void(const Json& value)>;  // the first argument of the acknowledgement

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
    QString id() const;            // the namespace session id; empty when not connected
    QString transportName() const;  // "websocket", "polling", or empty

    ListenerId on(const QString& event, Listener listener);
    void off(ListenerId id);
    // The manager's "open" event: the Engine.IO transport opened (before the namespace connects).
    ListenerId onManagerOpen(std::function<void()> listener);
    void offManagerOpen(ListenerId id);

    // Emits `event` with `payload` as its single argument, with an acknowledgement when `ack` is given.
    // While not connected the emit is buffered and sent on connect; dispose drops the buffer.
    void emit(const QString& event, const Json& payload, AckCallback ack = {});

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talemo::net::socketio

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "core/net/socketio/engine_io_packet.h"
#include "core/net/socketio/engine_io_transport.h"
#include "core/state/alive_token.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net::socketio {

// One Engine.IO 4 connection: the handshake, the transports tried in order, the upgrade from polling to
// WebSocket, the server's heartbeat, and the write buffer. Reusable: after a close, open() dials again.
class EngineIoSocket final : private EngineTransportSink {
public:
    // What the connection reports; any call may destroy the EngineIoSocket.
    class Handler {
    public:
        virtual void engineOpened() = 0;
        virtual void engineMessage(std::string_view text) = 0;
        virtual void engineBinary(QByteArray data) = 0;
        // The open connection ended: "transport close", "transport error", "ping timeout", "parse error".
        // `unsent`: the frames given to send() or sendText() that are known not to have gone out, in order
        // (those still buffered, and those of a write the connection refused).
        virtual void engineClosed(const QString& reason, std::vector<EngineFrame> unsent) = 0;
        // No transport could open: "websocket error", "xhr poll error", "parse error", "no transport".
        virtual void engineOpenFailed(const QString& message) = 0;

    protected:
        ~Handler() = default;
    };

    enum class State { closed, opening, open };

    EngineIoSocket(Handler& handler, QUrl url, QString path, QStringList transports, state::Clock& clock);
    ~EngineIoSocket();
    EngineIoSocket(const EngineIoSocket&) = delete;
    EngineIoSocket& operator=(const EngineIoSocket&) = delete;

    State state() const { return state_; }
    QString transportName() const;

    // The header fields of every request of the transports opened from now on.
    void setHeaders(RequestHeaders headers) { headers_ = std::move(headers); }

    void open();
    // Client-side close: sends what is buffered and the close, reports nothing.
    void close();
    // Ends the open connection as broken by the peer's data; reports engineClosed(reason).
    void fail(const QString& reason);
    // Queues one packet; dropped unless open.
    void send(EngineFrame frame);
    // Sends one text packet in wire form, straight to the transport when nothing waits before it (the
    // text is copied only when it has to wait); dropped unless open.
    void sendText(std::string_view wire);

private:
    void transportOpened(EngineTransport& transport) override;
    void transportText(EngineTransport& transport, std::string_view packet) override;
    void transportBinary(EngineTransport& transport, QByteArray data) override;
    void transportDrained(EngineTransport& transport) override;
    void transportEnded(EngineTransport& transport, TransportEnd how) override;

    std::unique_ptr<EngineTransport> makeTransport(const QString& name);
    void tryNextTransport(const QString& lastFailure);
    void handleOpen(std::string_view data);
    void handlePacket(std::string_view packet);
    void probeReplied(std::string_view packet);
    void finishUpgrade();
    void dropProbe();
    void flush();
    void restartHeartbeat();
    void closeWith(const QString& reason, bool transportGone, std::vector<EngineFrame> unsent = {});

    Handler& handler_;
    QUrl url_;
    QString path_;
    QStringList transports_;
    RequestHeaders headers_;
    std::unique_ptr<QObject> context_;  // receiver of calls posted to the event loop
    std::unique_ptr<state::ClockTimer> heartbeat_;

    State state_ = State::closed;
    int transportIndex_ = -1;
    std::unique_ptr<EngineTransport> transport_;
    std::unique_ptr<EngineTransport> probe_;
    bool upgrading_ = false;
    QString sid_;
    std::chrono::milliseconds pingInterval_{0};
    std::chrono::milliseconds pingTimeout_{0};
    qsizetype maxPayload_ = 0;
    std::vector<EngineFrame> writeBuffer_;
    state::Lifetime alive_;
};

}  // namespace talemo::net::socketio

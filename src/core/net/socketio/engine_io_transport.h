#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/socketio/engine_io_packet.h"
#include "core/state/alive_token.h"

namespace talemo::net::socketio {

class EngineTransport;

// Header fields sent with every request of a transport (the HTTP requests of polling, the WebSocket
// upgrade request), in this order.
using RequestHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// How a transport ended.
enum class TransportEnd { closed, error };

// Receives what a transport delivers. Any of these calls may destroy the transport that makes it; a
// transport never calls its sink from inside open(), write(), pause() or resume().
class EngineTransportSink {
public:
    // The connection is up (WebSocket only: the upgrade probe starts here).
    virtual void transportOpened(EngineTransport& transport) = 0;
    // One text packet in wire form (type digit first).
    virtual void transportText(EngineTransport& transport, std::string_view packet) = 0;
    // One binary message.
    virtual void transportBinary(EngineTransport& transport, QByteArray data) = 0;
    // A write finished and the transport takes the next one.
    virtual void transportDrained(EngineTransport& transport) = 0;
    // The transport is gone; it makes no further calls.
    virtual void transportEnded(EngineTransport& transport, TransportEnd how) = 0;

protected:
    ~EngineTransportSink() = default;
};

// One Engine.IO transport (WebSocket or HTTP long-polling). Destroying it drops the connection without
// any further call to the sink; `closeGracefully` first hands the remaining packets and the close over to
// objects that finish on their own.
class EngineTransport {
public:
    explicit EngineTransport(EngineTransportSink& sink);
    virtual ~EngineTransport();
    EngineTransport(const EngineTransport&) = delete;
    EngineTransport& operator=(const EngineTransport&) = delete;

    virtual QString name() const = 0;
    virtual bool isPolling() const = 0;
    virtual void open(const QUrl& url) = 0;
    // The session id, once the handshake gave it (polling requests carry it from then on).
    virtual void setSid(const QString& sid) { (void)sid; }
    virtual bool writable() const = 0;
    virtual void write(std::span<const EngineFrame> frames) = 0;
    // Writes one text packet in wire form (as write() with that one frame).
    virtual void writeText(std::string_view wire);
    // Sends `pending` and closes; no sink call follows. The transport may be destroyed right after.
    virtual void closeGracefully(std::span<const EngineFrame> pending) = 0;
    // Once the transport has ended: the text and binary frames handed to write() that are known never to
    // have gone out (a write the connection refused), in order. Frames that may have reached the peer
    // are never among them.
    virtual std::vector<EngineFrame> takeUnsent() { return {}; }
    // Polling: finishes the requests in flight and starts no new poll, then calls `done` (possibly at once).
    virtual void pause(std::function<void()> done) { done(); }
    // Polling: polls again after a pause whose upgrade failed.
    virtual void resume() {}

    // The header fields of the requests this transport makes from now on.
    void setHeaders(RequestHeaders headers) { headers_ = std::move(headers); }

protected:
    const RequestHeaders& headers() const { return headers_; }
    EngineTransportSink& sink() { return sink_; }
    // Receiver of every Qt connection of the transport: dropping it cuts them, queued calls included.
    QObject* context() { return context_.get(); }
    void dropContext() { context_.reset(); }
    state::AliveToken watch() const { return alive_.token(); }

private:
    EngineTransportSink& sink_;
    RequestHeaders headers_;
    std::unique_ptr<QObject> context_;
    state::Lifetime alive_;
};

// The address of one Engine.IO request: the base address's host and port with the transport's scheme
// (ws/wss or http/https), `path`, and the query "EIO=4&transport=NAME" with "&sid=SID" once known.
QUrl engineUrl(const QUrl& base, const QString& path, const QString& transport, const QString& sid);

}  // namespace talemo::net::socketio

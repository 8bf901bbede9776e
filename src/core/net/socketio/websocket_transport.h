#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/socketio/engine_io_transport.h"

class QTimer;

namespace talemo::net::socketio {

// Engine.IO over one WebSocket (RFC 6455, client side, no extensions): every text frame is one packet,
// every binary frame one binary message. The frames are read straight from the TCP (or TLS) socket: each
// wake-up reads what the kernel holds in one go into a buffer kept between reads, and every complete
// frame in it goes to the sink as a view of that buffer before control returns to the event loop.
//
// On a plain connection, a stream of pushed messages (readable again soon after a read that ended between
// frames, with nothing written since) is read in gathered batches: the next read waits a millisecond,
// so that one wake-up and one read take what arrived meanwhile instead of a message or two each, whether or
// not a reply is awaited. What arrives after a write, and the rest of a frame already begun, is read at
// once.
class WebSocketTransport final : public EngineTransport {
public:
    explicit WebSocketTransport(EngineTransportSink& sink);
    ~WebSocketTransport() override;

    QString name() const override { return QStringLiteral("websocket"); }
    bool isPolling() const override { return false; }
    void open(const QUrl& url) override;
    bool writable() const override { return connected_ && !closeSent_ && !writeFailed_; }
    void write(std::span<const EngineFrame> frames) override;
    void writeText(std::string_view wire) override;
    void closeGracefully(std::span<const EngineFrame> pending) override;
    // After a write the kernel refused: the text and binary frames of that write, none of which went out.
    std::vector<EngineFrame> takeUnsent() override;

private:
    struct ReadBuffer;

    void onSocketConnected();
    // The socket is readable: reads now, or after the gathering time in a stream.
    void onReadable();
    // Reads all the socket holds and hands every complete frame over.
    void readAvailable();
    // Takes the received bytes: the upgrade reply first, then every complete frame. Returns how many it took
    // and in `need` the size of the incomplete frame after them once its header is in; false in `keepGoing`
    // when the transport is gone or failed.
    std::size_t consume(const char* data, std::size_t size, std::size_t& need, bool& keepGoing);
    bool takeUpgradeReply(std::string_view reply);
    // One complete frame; false when the transport is gone or failed.
    bool takeFrame(int opcode, bool fin, std::string_view payload);
    bool deliverText(std::string_view text);
    // Ends the connection for a protocol fault: a close frame with `code`, then the end as an error.
    void fail(quint16 code);
    void queueFrame(int opcode, std::string_view payload);
    // Writes the queued frames at once. A write the kernel refuses (the peer reset or closed the
    // connection) keeps the frames for takeUnsent and ends the transport.
    void writeNow();
    void noteError(QAbstractSocket::SocketError error);
    void queueEnd();
    void onEnded();
    // Cuts our connections and lets the socket finish (or drop) on its own.
    void release(bool graceful);
    // Hands what this event wrote to the kernel once the event's work is done (see the source).
    void flushAfterEvent();
    static void flushPending();

    QAbstractSocket* socket_ = nullptr;
    QByteArray upgradeRequest_;
    QByteArray expectedAccept_;
    bool upgraded_ = false;
    bool connected_ = false;
    bool ended_ = false;
    bool failed_ = false;
    // A close frame has gone out: nothing is written after it.
    bool closeSent_ = false;
    // The kernel refused a write: the connection is gone and `out_` holds the frames it did not take.
    bool writeFailed_ = false;
    bool flushQueued_ = false;
    bool endQueued_ = false;
    // Set when the socket became readable while a read was delivering (a nested event loop): the outer read
    // goes on reading.
    bool readMissed_ = false;
    // A gathered read is due (gatherTimer_ runs); until then readiness is left to it.
    bool gathering_ = false;
    // Something was written since the last read: a reply may be awaited.
    bool wroteSinceRead_ = true;
    // When the last read ended with no frame begun in the buffer (none yet: the epoch).
    std::chrono::steady_clock::time_point lastReadEnd_{};
    QTimer* gatherTimer_ = nullptr;  // a child of context()
    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    bool hasError_ = false;

    // Received bytes not taken yet; null while a read is delivering from it.
    std::unique_ptr<ReadBuffer> in_;
    // A fragmented message being gathered (opcode of its first frame, 0 when none).
    std::string fragments_;
    int fragmentsOpcode_ = 0;
    // Frames written in this event, sent together.
    QByteArray out_;
    // Masks for the frames sent, drawn from the system's random source in batches.
    quint32 masks_[64] = {};
    int masksLeft_ = 0;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace talemo::net::socketio

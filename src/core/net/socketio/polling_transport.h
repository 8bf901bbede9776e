#pragma once

#include <QNetworkRequest>

#include "core/net/socketio/engine_io_transport.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace talemo::net::socketio {

// Engine.IO over HTTP long-polling: one GET at a time waits for the server's packets, one POST at a time
// carries ours; packets of one body are joined by the record separator, binary messages go as "b" and
// base64. The first GET is the handshake; the session id rides on every later request.
class PollingTransport final : public EngineTransport {
public:
    explicit PollingTransport(EngineTransportSink& sink);
    ~PollingTransport() override;

    QString name() const override { return QStringLiteral("polling"); }
    bool isPolling() const override { return true; }
    void open(const QUrl& url) override;
    void setSid(const QString& sid) override;
    bool writable() const override { return nam_ != nullptr && post_ == nullptr && !sid_.isEmpty(); }
    void write(std::span<const EngineFrame> frames) override;
    void closeGracefully(std::span<const EngineFrame> pending) override;
    void pause(std::function<void()> done) override;
    void resume() override;

private:
    QNetworkRequest request() const;
    void poll();
    // Takes the finished request out of `slot` (reading its body when asked); false, with the transport
    // failed, when the request did not succeed.
    bool takeFinished(QNetworkReply*& slot, QByteArray* body);
    void onPollFinished();
    void onPostFinished();
    void maybePaused();
    void fail();
    // Cuts our connections and aborts the requests in flight.
    void release();

    QNetworkAccessManager* nam_ = nullptr;
    QNetworkReply* poll_ = nullptr;
    QNetworkReply* post_ = nullptr;
    QUrl url_;
    QUrl sidUrl_;
    QString sid_;
    bool pausing_ = false;
    bool paused_ = false;
    bool ended_ = false;
    std::function<void()> onPaused_;
};

}  // namespace talemo::net::socketio

// Acknowledged operations of GatewayClient: waiting for a connection, emitting with an acknowledgement,
// failing the calls of a lost socket, and the operations the connection owns.
#include <stdexcept>

#include "core/contracts/bootstrap.gen.h"
#include "core/json/document.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_client_internal.h"
#include "core/net/gateway/gateway_ops_support.h"

namespace talemo::net {

using namespace std::chrono_literals;
using socketio::SocketIoSocket;

namespace {

std::exception_ptr notConnected(const QString& text) {
    return std::make_exception_ptr(GatewayNotConnected(text));
}

// An acknowledgement as the socket received it, read with the document reader: the reply's data is never
// built as a JSON value unless the call's reader wants one. A text that is not JSON fails the call.
void replyRaw(PendingCalls& calls, GatewayAck& call, const socketio::RawAck& raw) {
    if (raw.isBinary()) {
        calls.reply(call, json::Node(raw.binary()));
        return;
    }
    std::optional<json::Document> document;
    try {
        document.emplace(json::Document::parse(raw.arguments()));
    } catch (...) {
        calls.fail(call, std::current_exception());
        return;
    }
    calls.reply(call, document->root().at(0));
}

}  // namespace

// ---- calls

void GatewayClient::emit(const QString& event, const Json& payload) {
    if (socket_) socket_->emit(event, payload);
}

void GatewayClient::startCall(QString event, const Json& payload, GatewayCallFlags flags,
                              std::shared_ptr<GatewayAck> ack) {
    const SocketPtr socket = socket_;
    if (socket && !disposed_ && socket->connected()) {
        // The socket checks the frame as it encodes it (sendCall).
        sendCall(socket, event, payload, std::move(flags), std::move(ack));
        return;
    }
    // An oversized frame would make the server close the whole connection: fail this call alone, before
    // any wait.
    try {
        checkFrame(event, payload);
    } catch (...) {
        ack->fail(std::current_exception());
        return;
    }
    if (!socket || disposed_) {
        ack->fail(notConnected(QStringLiteral("Socket not initialized")));
        return;
    }
    if (flags.failFast) {
        ack->fail(notConnected(QStringLiteral("Socket not connected: ") + event));
        return;
    }
    // The call goes out once this socket connects; its time-out starts only then.
    auto parked = std::make_shared<Json>(payload);
    const auto alive = alive_.token();
    waitForConnected(socket, [this, alive, socket, event = std::move(event), parked, flags = std::move(flags),
                              ack = std::move(ack)](int outcome) mutable {
        if (outcome == Waiter::timedOut) {
            ack->fail(notConnected(QStringLiteral("Socket reconnect timeout")));
        } else if (outcome != Waiter::connected || !alive || disposed_) {
            ack->fail(notConnected(QStringLiteral("Socket not initialized")));
        } else {
            sendCall(socket, event, *parked, std::move(flags), std::move(ack));
        }
    });
}

void GatewayClient::sendCall(const SocketPtr& socket, const QString& event, const Json& payload,
                             GatewayCallFlags flags, std::shared_ptr<GatewayAck> ack) {
    // The frame rule (checkFrame) applied to the payload's JSON as the socket encodes it for the wire.
    const std::optional<std::size_t> limit = framePayloadLimit(event);
    if (!limit) {
        ack->fail(frameTooLarge());
        return;
    }
    // The handler holds plain pointers (no allocation of its own): the pending calls keep the call for as
    // long as the socket may hand its acknowledgement over (a late one included), and drop it from the
    // socket (forgetAck) or outlive the socket's handlers (dispose) otherwise.
    PendingCalls* const calls = calls_.get();
    GatewayAck* const call = ack.get();
    std::optional<SocketIoSocket::AckId> id;
    try {
        id = socket->emitRawAck(
            event, payload, [calls, call](const socketio::RawAck& raw) { replyRaw(*calls, *call, raw); },
            *limit);
    } catch (const socketio::FrameTooLarge&) {
        ack->fail(frameTooLarge());
        return;
    }
    calls_->add(event, ack, flags.timeout.value_or(20s), socket.get(), flags.failOnDisconnect, id);
    calls_->emitted(flags.onEmitted, event);
}

// ---- waiting for a connection

void GatewayClient::waitForConnected(const SocketPtr& socket, std::function<void(int outcome)> then) {
    auto waiter = std::make_shared<Waiter>();
    waiter->socket = socket;
    waiter->then = std::move(then);
    const std::weak_ptr<Waiter> weak = waiter;
    waiter->timer = clock_.createTimer([this, weak] {
        if (const auto w = weak.lock()) finishWait(w, Waiter::timedOut);
    });
    waiter->timer->start(20s);
    waiter->listener = socket->on(QStringLiteral("connect"), [this, weak](const Json&) {
        if (const auto w = weak.lock()) finishWait(w, Waiter::connected);
    });
    waiters_.push_back(waiter);
    scheduleDial(socket, QStringLiteral("request"));
}

void GatewayClient::finishWait(const std::shared_ptr<Waiter>& waiter, int outcome) {
    if (!waiter->then) return;
    const auto then = std::exchange(waiter->then, nullptr);
    waiter->timer.reset();
    if (waiter->listener != 0) {
        if (const SocketPtr s = waiter->socket.lock()) s->off(waiter->listener);
        waiter->listener = 0;
    }
    std::erase(waiters_, waiter);
    then(outcome);
}

// ---- failing calls

void GatewayClient::failInFlightSends(const SocketIoSocket* socket) {
    calls_->failOnDisconnect(socket);
}

void GatewayClient::forgetAck(const GatewayAck& call) {
    const auto& f = call.inFlight();
    if (socket_ && f.ackId && f.socket == socket_.get()) socket_->forgetAck(*f.ackId);
}

void GatewayClient::settleEverything() {
    // Nothing of a disposed client may outlive it: every waiting call, every call in flight, the probe's
    // ping and the refresh waits end now, and their timers with them.
    const auto waiters = waiters_;
    for (const auto& waiter : waiters) finishWait(waiter, Waiter::gone);
    calls_->failAll();
    if (ping_) {
        ping_->deadline.reset();
        ping_->done->complete(false);
        ping_.reset();
    }
    for (const auto& weak : refreshRaces_) {
        if (const auto race = weak.lock()) {
            race->timer.reset();
            race->done->complete(false);
        }
    }
    refreshRaces_.clear();
}

// ---- operations owned by the connection

QCoro::Task<contracts::ReadySnapshot> GatewayClient::bootstrapReady() {
    return request(QStringLiteral("bootstrap:ready"), Json::object(),
                   ops::RecordReader<contracts::ReadySnapshot>{}, 45s);
}

QCoro::Task<> GatewayClient::registerPush(QString provider, QString token, QString platform,
                                          std::optional<QString> apnsEnv, std::optional<QStringList> accounts,
                                          std::optional<QString> appVersion) {
    return requestNone(QStringLiteral("push:register"), ops::Payload()
                                                            .put("provider", provider)
                                                            .put("token", token)
                                                            .put("platform", platform)
                                                            .putIfGiven("apnsEnv", apnsEnv)
                                                            .putIfGiven("appVersion", appVersion)
                                                            .putIfGiven("accounts", accounts));
}

}  // namespace talemo::net

// Acknowledged operations of GatewayClient: waiting for a connection, emitting with an acknowledgement,
// time-outs, late acknowledgements, failing the calls of a lost socket, and the envelope parser.
#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "core/logging/app_logger.h"
#include "core/json/failures.h"
#include "core/net/rest/error_text.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_client_internal.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/contracts/bootstrap.gen.h"

namespace talemo::net {

using namespace std::chrono_literals;
using socketio::SocketIoSocket;

namespace {

constexpr std::size_t kFrameLimit = 65536;
constexpr std::size_t kFrameOverhead = 32;

QString typeName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

}  // namespace

// ---- envelope and shapes

Json GatewayClient::parseAck(const Json& value) {
    if (value.is_object()) {
        const auto ok = value.find("ok");
        if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = value.find("data");
            return data == value.end() ? Json() : *data;
        }
        const auto error = value.find("error");
        if (error != value.end() && !error->is_null()) throw GatewayException(gatewayJsonText(*error));
    }
    throw GatewayException(QStringLiteral("Gateway error"));
}

const Json& GatewayClient::map(const Json& value) { return ops::asMap(value); }

const Json& GatewayClient::list(const Json& value) { return ops::asList(value); }

void GatewayClient::fitFrame(const QString& event, const Json& payload) {
    const std::size_t bytes = payload.dump().size() + static_cast<std::size_t>(event.size()) + kFrameOverhead;
    if (bytes > kFrameLimit) throw GatewayException(QStringLiteral("control_payload_too_large"));
}

// ---- calls

QCoro::Task<Json> GatewayClient::ack(const QString& event, std::optional<Millis> timeout) {
    AckFlags flags;
    flags.timeout = timeout;
    return unwrapAck<Json>(ackCallAny(event, eraseParser<Json>(&GatewayClient::parseAck), nullptr, std::move(flags), {}));
}

QCoro::Task<Json> GatewayClient::ack(const QString& event, const Json& payload, std::optional<Millis> timeout) {
    AckFlags flags;
    flags.timeout = timeout;
    return unwrapAck<Json>(ackCallAny(event, eraseParser<Json>(&GatewayClient::parseAck), &payload, std::move(flags), {}));
}

QCoro::Task<Json> GatewayClient::ackFit(const QString& event, const Json& payload, std::optional<Millis> timeout) {
    // Every acknowledged call checks the frame size before anything else (performCall), this one included.
    return ack(event, payload, timeout);
}

void GatewayClient::emit(const QString& event, const Json& payload) {
    if (socket_) socket_->emit(event, payload);
}

QCoro::Task<GatewayClient::AnyValue> GatewayClient::ackCallAny(const QString& event, AnyParser parser,
                                                              const Json* payload, AckFlags flags,
                                                              AnyLateAck onLateAck) {
    return performCall(event, std::move(parser), payload ? *payload : Json::object(), std::move(flags),
                       std::move(onLateAck));
}

QCoro::Task<GatewayClient::AnyValue> GatewayClient::performCall(QString event, AnyParser parser, Json payload,
                                                               AckFlags flags, AnyLateAck onLateAck) {
    // An oversized frame would make the server close the whole connection: fail this call alone.
    fitFrame(event, payload);
    const SocketPtr socket = socket_;
    if (!socket) throw GatewayNotConnected(QStringLiteral("Socket not initialized"));
    if (!socket->connected()) {
        if (flags.failFast) throw GatewayNotConnected(QStringLiteral("Socket not connected: ") + event);
        const auto alive = alive_.token();
        co_await waitForConnected(socket);
        if (!alive) throw GatewayNotConnected(QStringLiteral("Socket not initialized"));
    }

    auto call = std::make_shared<PendingAck>();
    call->socket = socket.get();
    call->event = event;
    call->completer = std::make_shared<Completer<AnyValue>>();
    call->failOnDisconnect = flags.failOnDisconnect;
    call->parser = std::move(parser);
    call->onLateAck = std::move(onLateAck);

    const std::weak_ptr<PendingAck> weakCall = call;
    call->timer = clock_.createTimer([this, weakCall] {
        const auto c = weakCall.lock();
        if (!c || c->settled) return;
        warning(QStringLiteral(" ack timeout: ") + c->event);
        failCall(c, std::make_exception_ptr(GatewayAckLost(QStringLiteral("Gateway timeout: ") + c->event)));
    });
    call->timer->start(flags.timeout.value_or(20s));
    calls_.push_back(call);
    if (flags.failOnDisconnect) inFlight_.push_back(call);

    const auto alive = alive_.token();
    // The acknowledgement handler keeps the call: a late acknowledgement still needs its parser and hook.
    socket->emit(event, payload, [this, alive, call](const Json& value) {
        if (!alive) return;
        onAckValue(call, value);
    });

    if (flags.onEmitted) {
        try {
            flags.onEmitted();
        } catch (...) {
            severe(QStringLiteral(" onEmitted hook threw: ") + event, errorText(std::current_exception()));
        }
    }
    const auto completer = call->completer;
    AnyValue value = co_await *completer;
    co_return value;
}

void GatewayClient::onAckValue(const std::shared_ptr<PendingAck>& call, const Json& value) {
    if (call->settled) {
        lateAck(*call, value);
        return;
    }
    try {
        AnyValue result = call->parser(value);
        completeCall(call, std::move(result));
    } catch (...) {
        // A reader failure fails this call only.
        failCall(call, std::current_exception());
    }
}

void GatewayClient::settleCall(const std::shared_ptr<PendingAck>& call) {
    call->settled = true;
    call->timer.reset();
    std::erase(calls_, call);
    std::erase(inFlight_, call);
}

void GatewayClient::completeCall(const std::shared_ptr<PendingAck>& call, AnyValue value) {
    if (call->settled) return;
    settleCall(call);
    call->completer->complete(std::move(value));
}

void GatewayClient::failCall(const std::shared_ptr<PendingAck>& call, std::exception_ptr error) {
    if (call->settled) return;
    settleCall(call);
    call->completer->fail(std::move(error));
}

void GatewayClient::lateAck(const PendingAck& call, const Json& value) {
    if (!call.onLateAck) {
        info(QStringLiteral(" late ack dropped: ") + call.event);
        return;
    }
    AnyValue parsed;
    try {
        parsed = call.parser(value);
    } catch (const GatewayException& e) {
        info(QStringLiteral(" late ack unusable: ") + call.event + QStringLiteral(" (") + e.message() + QStringLiteral(")"));
        return;
    } catch (const std::exception& e) {
        info(QStringLiteral(" late ack unusable: ") + call.event + QStringLiteral(" (") + typeName(e) + QStringLiteral(")"));
        return;
    } catch (...) {
        info(QStringLiteral(" late ack unusable: ") + call.event + QStringLiteral(" (unknown)"));
        return;
    }
    info(QStringLiteral(" late ack: ") + call.event);
    try {
        call.onLateAck(parsed);
    } catch (...) {
        severe(QStringLiteral(" onLateAck hook threw: ") + call.event, errorText(std::current_exception()));
    }
}

// ---- waiting for a connection

QCoro::Task<> GatewayClient::waitForConnected(SocketPtr socket) {
    if (socket->connected()) co_return;
    auto waiter = std::make_shared<Waiter>();
    waiter->socket = socket;
    waiter->done = std::make_shared<Completer<int>>();
    const std::weak_ptr<Waiter> weak = waiter;
    waiter->timer = clock_.createTimer([this, weak] {
        if (const auto w = weak.lock()) finishWait(w, Waiter::timedOut);
    });
    waiter->timer->start(20s);
    waiter->listener = socket->on(QStringLiteral("connect"), [this, weak](const Json&) {
        if (const auto w = weak.lock()) finishWait(w, Waiter::connected);
    });
    waiters_.push_back(waiter);
    const auto done = waiter->done;
    scheduleDial(socket, QStringLiteral("request"));
    const int outcome = co_await *done;
    if (outcome == Waiter::timedOut) throw GatewayNotConnected(QStringLiteral("Socket reconnect timeout"));
    if (outcome == Waiter::gone) throw GatewayNotConnected(QStringLiteral("Socket not initialized"));
}

void GatewayClient::finishWait(const std::shared_ptr<Waiter>& waiter, int outcome) {
    if (waiter->done->isCompleted()) return;
    waiter->timer.reset();
    if (waiter->listener != 0) {
        if (const SocketPtr s = waiter->socket.lock()) s->off(waiter->listener);
        waiter->listener = 0;
    }
    std::erase(waiters_, waiter);
    waiter->done->complete(outcome);
}

// ---- failing calls

void GatewayClient::failInFlightSends(const SocketIoSocket* socket) {
    std::vector<std::shared_ptr<PendingAck>> snapshot;
    for (const auto& call : inFlight_) {
        if (call->socket == socket) snapshot.push_back(call);
    }
    for (const auto& call : snapshot) {
        warning(QStringLiteral(" ack lost on disconnect: ") + call->event);
        failCall(call, std::make_exception_ptr(GatewayAckLost(QStringLiteral("Socket disconnected: ") + call->event)));
    }
}

void GatewayClient::settleEverything() {
    // Nothing of a disposed client may outlive it: every waiting call, every call in flight, the probe's
    // ping and the refresh waits end now, and their timers with them.
    const auto waiters = waiters_;
    for (const auto& waiter : waiters) finishWait(waiter, Waiter::gone);
    const auto calls = calls_;
    for (const auto& call : calls) {
        failCall(call, std::make_exception_ptr(GatewayAckLost(QStringLiteral("Socket disconnected: ") + call->event)));
    }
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

QCoro::Task<> GatewayClient::requestNone(QString event, Json payload, std::optional<Millis> timeout) {
    co_await ack(event, payload, timeout);
}

QCoro::Task<contracts::ReadySnapshot> GatewayClient::bootstrapReady() {
    return request(QStringLiteral("bootstrap:ready"), Json::object(), &ops::readRecord<contracts::ReadySnapshot>, 45s);
}

QCoro::Task<> GatewayClient::registerPush(QString provider, QString token, QString platform,
                                          std::optional<QString> apnsEnv, std::optional<QStringList> accounts,
                                          std::optional<QString> appVersion) {
    Json payload = Json::object();
    payload["provider"] = provider.toStdString();
    payload["token"] = token.toStdString();
    payload["platform"] = platform.toStdString();
    if (apnsEnv) payload["apnsEnv"] = apnsEnv->toStdString();
    if (appVersion) payload["appVersion"] = appVersion->toStdString();
    if (accounts) {
        Json list = Json::array();
        for (const QString& a : *accounts) list.push_back(a.toStdString());
        payload["accounts"] = std::move(list);
    }
    co_await ack(QStringLiteral("push:register"), payload);
}

}  // namespace talemo::net

// Calls in flight and the delivery of pushed events, shared by the implementations of GatewayPort.
#include "core/net/gateway/gateway_port_support.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/error_text.h"
#include "core/state/clock.h"

namespace talemo::net {

namespace {

QString typeName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

std::exception_ptr disconnected(const QString& event) {
    return std::make_exception_ptr(GatewayAckLost(QStringLiteral("Socket disconnected: ") + event));
}

}  // namespace

QString gatewayJsonText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

PendingCalls::PendingCalls(state::Clock& clock, QString logTag) : clock_(clock), logTag_(std::move(logTag)) {}

PendingCalls::~PendingCalls() {
    failAll();
}

std::shared_ptr<PendingCall> PendingCalls::add(QString event, std::shared_ptr<GatewayAck> ack, Millis timeout,
                                               const void* socket, bool failOnDisconnect) {
    auto call = std::make_shared<PendingCall>();
    call->event = std::move(event);
    call->ack = std::move(ack);
    call->socket = socket;
    call->failOnDisconnect = failOnDisconnect;
    const std::weak_ptr<PendingCall> weak = call;
    call->timer = clock_.createTimer([this, weak] {
        const auto c = weak.lock();
        if (!c || c->ack->settled()) return;
        logging::AppLogger::root().warning(logTag_ + QStringLiteral(" ack timeout: ") + c->event);
        fail(c, std::make_exception_ptr(GatewayAckLost(QStringLiteral("Gateway timeout: ") + c->event)));
    });
    call->timer->start(timeout);
    calls_.push_back(call);
    return call;
}

void PendingCalls::emitted(const std::function<void()>& hook, const QString& event) const {
    if (!hook) return;
    try {
        hook();
    } catch (...) {
        logging::AppLogger::root().severe(logTag_ + QStringLiteral(" onEmitted hook threw: ") + event,
                                          errorText(std::current_exception()));
    }
}

void PendingCalls::reply(const std::shared_ptr<PendingCall>& call, const Json& value) {
    if (call->ack->settled()) {
        late(*call, value);
        return;
    }
    settle(call);
    call->ack->acknowledge(value);
}

void PendingCalls::fail(const std::shared_ptr<PendingCall>& call, std::exception_ptr error) {
    if (call->ack->settled()) return;
    settle(call);
    call->ack->fail(std::move(error));
}

void PendingCalls::settle(const std::shared_ptr<PendingCall>& call) {
    call->timer.reset();
    std::erase(calls_, call);
}

void PendingCalls::failOnDisconnect(const void* socket) {
    std::vector<std::shared_ptr<PendingCall>> lost;
    for (const auto& call : calls_) {
        if (call->failOnDisconnect && call->socket == socket) lost.push_back(call);
    }
    for (const auto& call : lost) {
        logging::AppLogger::root().warning(logTag_ + QStringLiteral(" ack lost on disconnect: ") +
                                           call->event);
        fail(call, disconnected(call->event));
    }
}

void PendingCalls::failAll() {
    const auto calls = calls_;
    for (const auto& call : calls) fail(call, disconnected(call->event));
}

void PendingCalls::late(const PendingCall& call, const Json& value) const {
    const auto& log = logging::AppLogger::root();
    if (!call.ack->wantsLate()) {
        log.info(logTag_ + QStringLiteral(" late ack dropped: ") + call.event);
        return;
    }
    const auto unusable = [&](const QString& why) {
        log.info(logTag_ + QStringLiteral(" late ack unusable: ") + call.event + QStringLiteral(" (") + why +
                 QStringLiteral(")"));
    };
    try {
        call.ack->readLate(value);
    } catch (const GatewayException& e) {
        unusable(e.message());
        return;
    } catch (const std::exception& e) {
        unusable(typeName(e));
        return;
    } catch (...) {
        unusable(QStringLiteral("unknown"));
        return;
    }
    log.info(logTag_ + QStringLiteral(" late ack: ") + call.event);
    try {
        call.ack->runLateHook();
    } catch (...) {
        log.severe(logTag_ + QStringLiteral(" onLateAck hook threw: ") + call.event,
                   errorText(std::current_exception()));
    }
}

void deliverEvent(const QString& logTag, const QString& event, const GatewayPort::EventHandler& handler,
                  const Json& payload) {
    try {
        handler(payload);
    } catch (...) {
        logging::AppLogger::root().severe(logTag + QStringLiteral(" event handler threw: ") + event,
                                          errorText(std::current_exception()));
    }
}

}  // namespace talemo::net

// The acknowledgement envelope, the frame limit, the settling of one call and the typed subscriptions' log.
#include "core/net/gateway/gateway_port.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port_support.h"
#include "core/net/rest/error_text.h"

namespace talemo::net {

namespace {

constexpr std::size_t kFrameLimit = 65536;
constexpr std::size_t kFrameOverhead = 32;

}  // namespace

const Json& ackData(const Json& reply) {
    static const Json none;
    if (reply.is_object()) {
        const auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = reply.find("data");
            return data == reply.end() ? none : *data;
        }
        const auto error = reply.find("error");
        if (error != reply.end() && !error->is_null()) throw GatewayException(gatewayJsonText(*error));
    }
    throw GatewayException(QStringLiteral("Gateway error"));
}

void checkFrame(const QString& event, const Json& payload) {
    const std::size_t bytes = payload.dump().size() + static_cast<std::size_t>(event.size()) + kFrameOverhead;
    if (bytes > kFrameLimit) throw GatewayException(QStringLiteral("control_payload_too_large"));
}

// ---- one call

void GatewayAck::acknowledge(const Json& reply) {
    if (settled_) return;
    try {
        read(reply);
    } catch (...) {
        // A reader's failure fails this call only.
        error_ = std::current_exception();
    }
    settle();
}

void GatewayAck::fail(std::exception_ptr error) {
    if (settled_) return;
    error_ = std::move(error);
    settle();
}

void GatewayAck::settle() {
    settled_ = true;
    if (!waiter_) return;
    resumeFromEventLoop(std::exchange(waiter_, {}));
}

QCoro::Task<> GatewayPort::requestNone(QString event, const Json& payload, std::optional<Millis> timeout) {
    return call<void>(
        std::move(event), payload, [](const Json& reply) { (void)ackData(reply); },
        GatewayCallFlags{.timeout = timeout}, nullptr);
}

void detail::logUnreadableEvent(const QString& tag, const QString& event, std::exception_ptr error) {
    logging::AppLogger::root().severe(tag + QStringLiteral(" event unreadable: ") + event, errorText(error));
}

}  // namespace talemo::net

#include "core/net/gateway/gateway_exception.h"

#include "core/state/error_text.h"

namespace talemo::net {

std::optional<QString> gatewayRefusal(const std::exception_ptr& error) {
    return state::readCaught<GatewayException>(error, [](const GatewayException& e) { return e.message(); });
}

QString refusalCode(const std::exception_ptr& error, const QString& fallback) {
    return state::readCaught<std::exception>(error, [](const std::exception& e) { return refusalCode(e); })
        .value_or(fallback);
}

QString refusalCode(const std::exception& error) {
    if (const auto* gateway = dynamic_cast<const GatewayException*>(&error)) return gateway->message();
    return QString::fromUtf8(error.what());
}

bool isLinkFailure(const std::exception_ptr& error) {
    return state::caughtAs<GatewayNotConnected>(error) || state::caughtAs<GatewayAckLost>(error);
}

}  // namespace talemo::net

#include "core/net/gateway/gateway_exception.h"

#include "core/state/error_text.h"

namespace talemo::net {

std::optional<QString> gatewayRefusal(const std::exception_ptr& error) {
    return state::readCaught<GatewayException>(error, [](const GatewayException& e) { return e.message(); });
}

QString refusalCode(const std::exception_ptr& error, const QString& fallback) {
    if (const auto refusal = gatewayRefusal(error)) return *refusal;
    return state::errorText(error, fallback);
}

bool isLinkFailure(const std::exception_ptr& error) {
    return state::caughtAs<GatewayNotConnected>(error) || state::caughtAs<GatewayAckLost>(error);
}

}  // namespace talemo::net

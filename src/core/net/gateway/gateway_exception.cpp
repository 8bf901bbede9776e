#include "core/net/gateway/gateway_exception.h"

#include "core/state/error_text.h"

namespace talemo::net {

std::optional<QString> gatewayRefusal(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const GatewayException& e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

QString refusalCode(const std::exception_ptr& error, const QString& fallback) {
    if (const auto refusal = gatewayRefusal(error)) return *refusal;
    return state::errorText(error, fallback);
}

bool isLinkFailure(const std::exception_ptr& error) {
    return state::caughtAs<GatewayNotConnected>(error) || state::caughtAs<GatewayAckLost>(error);
}

}  // namespace talemo::net

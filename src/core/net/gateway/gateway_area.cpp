// The calls an area client makes through its gateway client.
#include "core/net/gateway/gateway_area.h"

#include <nlohmann/json.hpp>

namespace talemo::net {

QCoro::Task<> GatewayArea::requestNone(QString event, Json payload, std::optional<Millis> timeout) const {
    return client_->requestNone(std::move(event), std::move(payload), timeout);
}

QCoro::Task<Json> GatewayArea::ack(QString event, Json payload, std::optional<Millis> timeout) const {
    return client_->ack(event, payload, timeout);
}

void GatewayArea::emit(const QString& event, const Json& payload) const { client_->emit(event, payload); }

}  // namespace talemo::net

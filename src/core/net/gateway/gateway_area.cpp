// The calls an area client makes through its port.
#include "core/net/gateway/gateway_area.h"

#include <stdexcept>

#include "core/net/gateway/gateway_ops_support.h"

namespace talemo::net {

GatewayArea::GatewayArea(std::shared_ptr<GatewayPort> port) : port_(std::move(port)) {
    if (!port_) throw std::logic_error("gateway area: no port");
}

QCoro::Task<Json> GatewayArea::ack(QString event, const Json& payload, std::optional<Millis> timeout) const {
    return request(std::move(event), payload, &ops::readAsIs, timeout);
}

}  // namespace talemo::net

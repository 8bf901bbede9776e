#include "core/net/gateway/gateway_connection.h"

#include <functional>

#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/state/ref.h"

namespace talemo::net {

bool GatewayConnectionState::operator==(const GatewayConnectionState& other) const {
    if (connected != other.connected || reconnecting != other.reconnecting || wanted != other.wanted ||
        ready != other.ready || features.size() != other.features.size()) {
        return false;
    }
    for (const QString& name : other.features) {
        if (!features.contains(name)) return false;
    }
    return true;
}

std::size_t GatewayConnectionState::hash() const {
    std::size_t h = std::hash<bool>{}(connected);
    for (const bool b : {reconnecting, wanted, ready}) h = h * 31 + std::hash<bool>{}(b);
    return h * 31 + std::hash<qsizetype>{}(features.size());
}

GatewayConnectionState GatewayConnectionState::of(const GatewayClient& client) {
    return GatewayConnectionState{
        .connected = client.connected(),
        .reconnecting = client.wanted() && client.everConnected() && !client.connected(),
        .wanted = client.wanted(),
        .ready = client.ready(),
        .features = client.features(),
    };
}

GatewayConnectionState GatewayConnection::build() {
    const std::shared_ptr<GatewayClient> client = ref().watch(gatewayClientProvider);
    const std::weak_ptr<GatewayClient> weak = client;
    const auto id = client->addListener([this, weak] {
        if (const auto c = weak.lock()) setState(GatewayConnectionState::of(*c));
    });
    ref().onDispose([weak, id] {
        if (const auto c = weak.lock()) c->removeListener(id);
    });
    return GatewayConnectionState::of(*client);
}

}  // namespace talemo::net

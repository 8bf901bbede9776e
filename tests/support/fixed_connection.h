#pragma once

// A gateway connection state that stays as the test made it: connected or not, for the controllers that
// decide by it whether to load (the bootstrap, the retries).

#include "core/net/gateway/gateway_connection.h"

namespace talemo::test {

class FixedConnection : public net::GatewayConnection {
public:
    explicit FixedConnection(bool connected) : connected_(connected) {}
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState state;
        state.connected = connected_;
        return state;
    }

private:
    bool connected_;
};

}  // namespace talemo::test

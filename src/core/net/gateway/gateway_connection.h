#pragma once

#include <QSet>
#include <QString>
#include <cstddef>

#include "core/state/notifier.h"

namespace talemo::net {

class GatewayClient;

// The connection status that screens and controllers watch.
struct GatewayConnectionState {
    bool connected = false;
    bool reconnecting = false;  // wanted, connected once, and not connected now
    bool wanted = false;
    bool ready = false;      // the gateway's ready announcement was seen on this connection
    QSet<QString> features;  // the server's feature names (shares the client's set)

    // Equal when the four flags are equal and the feature sets hold the same names.
    bool operator==(const GatewayConnectionState& other) const;
    std::size_t hash() const;

    static GatewayConnectionState of(const GatewayClient& client);
};

// Keeps GatewayConnectionState in step with the container's gateway client.
class GatewayConnection : public state::Notifier<GatewayConnectionState> {
public:
    GatewayConnectionState build() override;
};

}  // namespace talemo::net

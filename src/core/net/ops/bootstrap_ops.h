#pragma once

// The ready snapshot of a fresh connection: every list the domain controllers start from, in one call.

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::net {

class BootstrapOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // "bootstrap:ready" with an empty object; the acknowledgement may take up to 45 seconds.
    QCoro::Task<contracts::ReadySnapshot> ready() const;
};

extern const state::Provider<BootstrapOps> bootstrapOpsProvider;

}  // namespace talemo::net

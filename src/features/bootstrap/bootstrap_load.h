#pragma once

#include <QCoroTask>
#include <functional>

#include "core/net/gateway/gateway_feature.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/state/alive_token.h"

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::state {
class Ref;
}  // namespace talemo::state

namespace talemo::bootstrap {

// A controller's own load of its data: true when it worked (a false result is retried).
using Load = std::function<QCoro::Task<bool>()>;

// The attempt of a retry loop that calls `load` only while `alive` lives: an attempt of a disposed owner
// reports failure without touching it (the loop then ends, as its owner is gone).
net::BootstrapRetry::Attempt aliveAttempt(state::AliveToken alive, Load load);

// Runs `load` in the feature's retry loop (net::GatewayFeature::runBootstrap) while `alive` lives.
void runLoad(net::GatewayFeature& gateway, state::AliveToken alive, Load load);

// The usual bootstrap wiring of a domain controller, made in its build: on a fallback `load` runs in the
// feature's retry loop, a reset cancels that loop, and a snapshot cancels it and goes to `takeSnapshot`.
// `gateway` is the controller's own feature and outlives the build of `ref`.
void loadOnBootstrap(const state::Ref& ref, net::GatewayFeature& gateway, state::AliveToken alive, Load load,
                     std::function<void(const contracts::ReadySnapshot&)> takeSnapshot);

}  // namespace talemo::bootstrap

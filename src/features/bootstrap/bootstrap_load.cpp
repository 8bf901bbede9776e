#include "features/bootstrap/bootstrap_load.h"

#include <utility>

#include "core/state/owned.h"
#include "features/bootstrap/bootstrap_controller.h"

namespace talemo::bootstrap {
namespace {

// A plain coroutine of its own (no captures): what it holds lives in its frame. A load whose owner went
// while it waited ends as done (OwnerGone): there is nothing left to retry for.
QCoro::Task<bool> attemptWhileAlive(state::AliveToken alive, Load load) {
    if (!alive) co_return false;
    try {
        auto loading = load();
        const bool ok = co_await std::move(loading);
        co_return ok;
    } catch (const state::OwnerGone&) {
        co_return true;
    }
}

}  // namespace

net::BootstrapRetry::Attempt aliveAttempt(state::AliveToken alive, Load load) {
    return [alive = std::move(alive), load = std::move(load)] { return attemptWhileAlive(alive, load); };
}

void runLoad(net::GatewayFeature& gateway, state::AliveToken alive, Load load) {
    auto attempt = aliveAttempt(alive, std::move(load));
    gateway.runBootstrap(std::move(alive), std::move(attempt));
}

void loadOnBootstrap(const state::Ref& ref, net::GatewayFeature& gateway, state::AliveToken alive, Load load,
                     std::function<void(const contracts::ReadySnapshot&)> takeSnapshot) {
    net::GatewayFeature* feature = &gateway;
    listenBootstrap(
        ref, [feature, alive = std::move(alive), load = std::move(load)] { runLoad(*feature, alive, load); },
        [feature] { feature->cancelBootstrap(); },
        [feature, takeSnapshot = std::move(takeSnapshot)](const contracts::ReadySnapshot& snapshot) {
            feature->cancelBootstrap();
            takeSnapshot(snapshot);
        });
}

}  // namespace talemo::bootstrap

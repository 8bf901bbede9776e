#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "core/state/notifier.h"
#include "features/bootstrap/bootstrap_state.h"

namespace talemo::net {
struct GatewayConnectionState;
}  // namespace talemo::net

namespace talemo::state {
class ClockTimer;
class ProviderSubscription;
}  // namespace talemo::state

namespace talemo::bootstrap {

// How long a new connection may go without the gateway's handshake before the controllers load by themselves.
inline constexpr std::chrono::milliseconds bootstrapHandshakeTimeout{5000};

// Runs the ready snapshot fetch once per gateway connection and publishes the outcome. Each connection is an
// epoch; every late step (handshake, fetch result, time-out) applies only while its epoch is current and
// still loading.
class BootstrapController : public state::Notifier<BootstrapState> {
public:
    BootstrapController();
    ~BootstrapController() override;

    BootstrapState build() override;

private:
    bool currentFor(int epoch) const;
    void onConnection(const net::GatewayConnectionState* previous, const net::GatewayConnectionState& next);
    void goIdle();
    void waitForHandshake(int epoch);
    void handleHandshake(int epoch, const QSet<QString>& features);
    void stopTimer();
    QCoro::Task<> fetchSnapshot(int epoch);

    std::unique_ptr<state::ClockTimer> timer_;
    bool waiting_ = false;
};

// The controller of the container; not disposed automatically.
extern const state::NotifierProvider<BootstrapController> bootstrapControllerProvider;

// Subscribes a domain controller to the outcome of each connection: `load` when it has to load its data by
// itself (fallback), `apply` with the snapshot when one is handed out, `reset` when the gateway went away.
// A controller made while no fetch is running and the gateway is connected loads in a microtask. The
// subscription ends with the build of `ref`.
void listenBootstrap(const state::Ref& ref, std::function<void()> load, std::function<void()> reset,
                     std::function<void(const contracts::ReadySnapshot&)> apply);

// Calls `started` when a bootstrap run begins (the phase turns to loading, or a new epoch starts loading),
// and at once when one is running: changes a controller learns after that point may be newer than the run's
// snapshot. The subscription ends with the build of `ref`.
void onBootstrapRunStart(const state::Ref& ref, std::function<void()> started);

}  // namespace talemo::bootstrap

#include "features/bootstrap/bootstrap_controller.h"

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/bootstrap_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"

namespace talemo::bootstrap {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

const QString kSnapshotFeature = QStringLiteral("bootstrap");

}  // namespace

const char* bootstrapPhaseName(BootstrapPhase phase) {
    switch (phase) {
        case BootstrapPhase::idle:
            return "idle";
        case BootstrapPhase::loading:
            return "loading";
        case BootstrapPhase::ready:
            return "ready";
        case BootstrapPhase::fallback:
            return "fallback";
    }
    return "idle";
}

const state::NotifierProvider<BootstrapController> bootstrapControllerProvider("bootstrapControllerProvider");

BootstrapController::BootstrapController() = default;
BootstrapController::~BootstrapController() = default;

BootstrapState BootstrapController::build() {
    ref().onDispose([this] {
        waiting_ = false;
        stopTimer();
    });
    ref().listen(net::gatewayConnectionProvider,
                 [this](const net::GatewayConnectionState* previous,
                        const net::GatewayConnectionState& next) { onConnection(previous, next); });
    const net::GatewayConnectionState now = ref().read(net::gatewayConnectionProvider);
    if (!now.connected) return BootstrapState{.phase = BootstrapPhase::idle, .epoch = 0};
    waitForHandshake(1);
    if (now.ready) {
        // The handshake came before this controller: go on after the first state is in place.
        state::scheduleMicrotask([this, alive = aliveToken(), features = now.features] {
            if (alive && waiting_) handleHandshake(1, features);
        });
    }
    return BootstrapState{.phase = BootstrapPhase::loading, .epoch = 1};
}

bool BootstrapController::currentFor(int epoch) const {
    return mounted() && state().epoch == epoch && state().phase == BootstrapPhase::loading;
}

void BootstrapController::onConnection(const net::GatewayConnectionState* previous,
                                       const net::GatewayConnectionState& next) {
    if (!next.connected) {
        goIdle();
        return;
    }
    if (previous == nullptr || !previous->connected) {
        const int epoch = state().epoch + 1;
        setState(BootstrapState{.phase = BootstrapPhase::loading, .epoch = epoch});
        waitForHandshake(epoch);
    }
    if (next.ready && waiting_) handleHandshake(state().epoch, next.features);
}

void BootstrapController::goIdle() {
    waiting_ = false;
    stopTimer();
    if (state().phase != BootstrapPhase::idle) {
        setState(BootstrapState{.phase = BootstrapPhase::idle, .epoch = state().epoch});
    }
}

void BootstrapController::waitForHandshake(int epoch) {
    waiting_ = true;
    stopTimer();
    // The timer belongs to this controller and goes with it, so its callback may use `this`.
    timer_ = ref().read(state::clockProvider)->createTimer([this, epoch] {
        if (!waiting_ || !currentFor(epoch)) return;
        waiting_ = false;
        log().warning(QStringLiteral("bootstrap handshake.timeout epoch=%1 → fallback").arg(epoch));
        setState(BootstrapState{.phase = BootstrapPhase::fallback, .epoch = epoch});
    });
    timer_->start(bootstrapHandshakeTimeout);
}

void BootstrapController::handleHandshake(int epoch, const QSet<QString>& features) {
    waiting_ = false;
    stopTimer();
    if (!currentFor(epoch)) return;
    if (features.contains(kSnapshotFeature)) {
        state::spawnFor(aliveToken())(fetchSnapshot(epoch), QStringLiteral("bootstrap"));
        return;
    }
    log().info(QStringLiteral("bootstrap handshake epoch=%1: gateway has no snapshot → fallback").arg(epoch));
    setState(BootstrapState{.phase = BootstrapPhase::fallback, .epoch = epoch});
}

void BootstrapController::stopTimer() {
    if (timer_) timer_->stop();
}

QCoro::Task<> BootstrapController::fetchSnapshot(int epoch) {
    const state::AliveToken alive = aliveToken();
    state::Clock* clock = ref().read(state::clockProvider);
    const net::BootstrapOps ops = ref().read(net::bootstrapOpsProvider);
    const auto started = clock->monotonicNow();
    std::shared_ptr<const contracts::ReadySnapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto call = state::owned(alive, ops.ready());
        contracts::ReadySnapshot received = co_await call;
        snapshot = std::make_shared<const contracts::ReadySnapshot>(std::move(received));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The clock outlives the container.
    if (!currentFor(epoch)) co_return;
    const qint64 elapsed = (clock->monotonicNow() - started).count();
    if (failure) {
        log().warning(QStringLiteral("bootstrap ready.error epoch=%1 ms=%2 → fallback: %3")
                          .arg(epoch)
                          .arg(elapsed)
                          .arg(state::errorText(failure)));
        setState(BootstrapState{.phase = BootstrapPhase::fallback, .epoch = epoch});
        co_return;
    }
    const qint64 skew = clock->wallNowMs() - snapshot->serverTs;
    log().info(QStringLiteral("bootstrap ready epoch=%1 ms=%2 servers=%3 friends=%4 dms=%5 unread=%6 "
                              "notifications=%7 mutes=%8 skew=%9ms")
                   .arg(epoch)
                   .arg(elapsed)
                   .arg(snapshot->servers.size())
                   .arg(snapshot->friends.size())
                   .arg(snapshot->dms.size())
                   .arg(snapshot->readStates.size())
                   .arg(snapshot->notifications.size())
                   .arg(snapshot->mutes.size())
                   .arg(skew));
    setState(BootstrapState{.phase = BootstrapPhase::ready, .epoch = epoch, .snapshot = snapshot});
    state::scheduleMicrotask([this, alive, epoch] {
        if (!alive || state().phase != BootstrapPhase::ready || state().epoch != epoch) return;
        setState(BootstrapState{.phase = BootstrapPhase::ready, .epoch = epoch});
    });
}

void onBootstrapRunStart(const state::Ref& ref, std::function<void()> started) {
    ref.listen(
        bootstrapControllerProvider,
        [started = std::move(started)](const BootstrapState* previous, const BootstrapState& next) {
            if (next.phase != BootstrapPhase::loading) return;
            if (!previous || previous->phase != BootstrapPhase::loading || previous->epoch != next.epoch)
                started();
        },
        true);
}

void listenBootstrap(const state::Ref& ref, std::function<void()> load, std::function<void()> reset,
                     std::function<void(const contracts::ReadySnapshot&)> apply) {
    ref.listen(bootstrapControllerProvider, [load, reset = std::move(reset), apply = std::move(apply)](
                                                const BootstrapState* previous, const BootstrapState& next) {
        // Hides the step that only drops the snapshot.
        if (previous && previous->epoch == next.epoch && previous->phase == next.phase) return;
        switch (next.phase) {
            case BootstrapPhase::fallback:
                load();
                break;
            case BootstrapPhase::ready:
                if (next.snapshot) apply(*next.snapshot);
                break;
            case BootstrapPhase::idle:
                reset();
                break;
            case BootstrapPhase::loading:
                break;
        }
    });
    const BootstrapPhase phase = ref.read(bootstrapControllerProvider).phase;
    if (phase != BootstrapPhase::loading && ref.read(net::gatewayConnectionProvider).connected) {
        state::scheduleMicrotask([alive = ref.aliveToken(), load = std::move(load)] {
            if (alive) load();
        });
    }
}

}  // namespace talemo::bootstrap

// The reconnect supervisor of GatewayClient: scheduling dials, stuck warnings, nudges, network and wake
// reactions, foreground changes and probes.
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_client_internal.h"
#include "core/net/gateway/reconnect_policy.h"
#include "core/net/network_watch.h"
#include "core/net/wake_watch.h"
#include "core/state/spawn.h"

namespace talemo::net {

using namespace std::chrono_literals;
using socketio::SocketIoSocket;

namespace {
QString ms(std::chrono::milliseconds d) {
    return QString::number(d.count());
}
constexpr long long kStuckThresholds[] = {15000, 30000, 60000};
}  // namespace

bool GatewayClient::quiet() const {
    const int failures = policy_->failures();
    return failures >= 10 && failures % 10 != 0;
}

void GatewayClient::scheduleDial(const SocketPtr& socket, const QString& reason) {
    if (!wanted_ || !socket || socket != socket_ || socket->connected() || attempt_ ||
        dialTimer_->isActive() || halted_) {
        return;
    }
    logStuck();
    const Millis delay = policy_->nextDelay();
    if (delay > 0ms) {
        dialTarget_ = socket;
        dialReason_ = reason;
        dialTimer_->start(delay);
    } else {
        dialNow(socket, reason);
    }
}

void GatewayClient::logStuck() {
    if (!downSince_) return;
    const long long elapsed = (now() - *downSince_).count();
    for (const long long threshold : kStuckThresholds) {
        if (elapsed < threshold || stuckLogged_.count(threshold)) continue;
        stuckLogged_.insert(threshold);
        warning(QStringLiteral(" reconnecting.stuck ") + QString::number(elapsed) + QStringLiteral("ms (≥") +
                QString::number(threshold) + QStringLiteral("ms)"));
    }
}

void GatewayClient::watchReasons() {
    if (!networkSub_) {
        networkSub_ = networkWatch_.listen([this](const NetworkChange& change) { onNetwork(change); });
    }
    wake_->restart();
    if (!wakeTicker_->isActive()) wakeTicker_->start(2s, true);
}

void GatewayClient::onWakeTick() {
    if (const auto gap = wake_->onTick()) {
        nudge(QStringLiteral("wake ") + QString::number(gap->count() / 1000) + QStringLiteral("s"));
    }
}

void GatewayClient::stopSupervisor() {
    dialTimer_->stop();
    endAttempt();
    stopProbe();
    if (networkSub_) {
        networkWatch_.cancel(*networkSub_);
        networkSub_.reset();
    }
    wakeTicker_->stop();
    downSince_.reset();
    stuckLogged_.clear();
}

void GatewayClient::stopProbe() {
    probeTimer_->stop();
}

void GatewayClient::scheduleProbe() {
    stopProbe();
    if (active_ && connected_) probeTimer_->start(10s);
}

void GatewayClient::nudge(const QString& reason) {
    if (!socket_ || !wanted_) return;
    if (connected_) {
        state::spawn(probe(reason), logTag_ + QStringLiteral(" probe"));
        return;
    }
    policy_->reset();
    if (attempt_) {
        const auto attempt = attempt_;
        const Millis age = now() - attempt->startedAt;
        if (age < 1s) {
            // A dial is never cut in its first second: look again when it is a second old.
            if (!attempt->nudgeTimer) {
                const std::weak_ptr<Attempt> weak = attempt;
                attempt->nudgeTimer = clock_.createTimer([this, weak, reason] {
                    const auto a = weak.lock();
                    if (a && a == attempt_) nudge(reason);
                });
            } else {
                attempt->nudgeTimer->stop();
            }
            attempt->nudgeTimer->start(1s - age);
            return;
        }
        info(QStringLiteral(" dial (") + attempt->reason + QStringLiteral(") dropped: ") + reason);
        abortDial(socket_);
        endAttempt();
    }
    dialTimer_->stop();
    scheduleDial(socket_, reason);
}

void GatewayClient::onNetwork(const NetworkChange& change) {
    offline_ = change.offline;
    policy_->setActive(active_ && !offline_);
    if (!offline_) nudge(QStringLiteral("network"));
}

void GatewayClient::setActive(bool value) {
    if (value == active_) return;
    active_ = value;
    policy_->setActive(value && !offline_);
    info(QStringLiteral(" active=") + (value ? QStringLiteral("true") : QStringLiteral("false")));
    if (value) {
        nudge(QStringLiteral("active"));
    } else {
        stopProbe();
    }
}

// ---- probes

GatewayClient::Millis GatewayClient::probeBudget(Millis base) const {
    if (!latency_) return base;
    const Millis threefold = std::chrono::duration_cast<Millis>(*latency_ * 3);
    if (threefold > base) return std::min(threefold, Millis(20s));
    return base;
}

QCoro::Task<> GatewayClient::probe(QString reason) {
    const SocketPtr socket = socket_;
    if (!socket || !socket->connected() || probing_) co_return;
    const bool tick = reason == QStringLiteral("tick");
    if (!tick && lastProbeOk_ && now() - *lastProbeOk_ < 3s) {
        scheduleProbe();
        co_return;
    }
    probing_ = true;
    stopProbe();
    const Millis budget = probeBudget(tick ? Millis(3s) : Millis(2s));
    const Millis startedAt = now();
    const auto alive = alive_.token();
    const bool ok = co_await ping(socket, budget);
    if (!alive) co_return;
    probing_ = false;
    if (socket != socket_ || !socket->connected()) co_return;
    if (ok) {
        const Millis sample = now() - startedAt;
        if (!latency_) {
            latency_ = sample;
        } else {
            latency_ = std::chrono::microseconds(static_cast<long long>(
                0.75 * static_cast<double>(latency_->count()) +
                0.25 * static_cast<double>(std::chrono::microseconds(sample).count())));
        }
        lastProbeOk_ = now();
        if (!tick)
            info(QStringLiteral(" probe ok (") + reason + QStringLiteral(") ") + ms(sample) +
                 QStringLiteral("ms"));
        scheduleProbe();
    } else {
        warning(QStringLiteral(" probe timeout (") + reason + QStringLiteral(") ") + ms(budget) +
                QStringLiteral("ms"));
        // The socket's "disconnect" event runs the drop handling: calls fail, a dial is scheduled.
        socket->disconnect();
    }
}

QCoro::Task<bool> GatewayClient::ping(SocketPtr socket, Millis budget) {
    auto state = std::make_shared<PingState>();
    state->done = std::make_shared<Completer<bool>>();
    const auto done = state->done;
    state->deadline = std::make_unique<Deadline>(clock_, budget, [done] { done->complete(false); });
    ping_ = state;
    const QString operation = features_.contains(QStringLiteral("ping"))
                                  ? QStringLiteral("gateway:ping")
                                  : QStringLiteral("platform:notice:get");
    const std::weak_ptr<PingState> weak = state;
    // Any acknowledgement, whatever it says, proves the connection alive.
    socket->emit(operation, Json::object(), [weak](const Json&) {
        if (const auto s = weak.lock()) {
            if (s->deadline) s->deadline->cancel();
            s->done->complete(true);
        }
    });
    const bool ok = co_await *done;
    co_return ok;
}

}  // namespace talemo::net

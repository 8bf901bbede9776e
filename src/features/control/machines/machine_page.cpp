#include "features/control/machines/machine_page.h"

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/machine_ops.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::control {

const state::NotifierProviderFamily<MachinePage, MachinePageKey> machinePageProvider(
    "machinePageProvider", state::Disposal::autoDispose);

namespace {

bool textIs(const Json& payload, const char* key, const QString& want) {
    if (!payload.is_object()) return false;
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == want;
}

}  // namespace

MachinePage::MachinePage(MachinePageKey key) : key_(std::move(key)) {}

MachinePageState MachinePage::build() {
    gateway_.attach(ref());
    gateway_.on("control:machine:sample", [this](const Json& p) { onSample(p); });
    // Rights changed either way: the watch is asked again, and its answer says whether the page may stay.
    gateway_.on("control:machine:access", [this](const Json& p) {
        if (textIs(p, "serverId", key_.serverId)) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(watchAgain(this, aliveToken()), QStringLiteral("machine watch"));
        }
    });
    // After a reconnection the server streams again only when asked, and the shown range may have a hole
    // where the link was down: both are asked again.
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (!next.connected || !previous || previous->connected) return;
        {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(watchAgain(this, aliveToken()), QStringLiteral("machine watch"));
        }
        {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(load(this, aliveToken(), state().range),
                                   QStringLiteral("machine metrics"));
        }
    });
    const QString agentId = key_.agentId;
    const auto port = ref().read(net::gatewayPortProvider);
    ref().onDispose([port, agentId, account = ref().ownerToken()] {
        // The stream ends with the page; nobody waits for the answer.
        if (!port || !port->connected()) return;
        try {
            net::MachineOps ops(port);
            {
                const state::Owner owner(account);
                state::spawnFor(owner)(
                    [](net::MachineOps o, QString id) -> QCoro::Task<> {
                        try {
                            co_await o.leaveMachine(id);
                        } catch (...) {
                        }
                    }(ops, agentId),
                    QStringLiteral("machine leave"));
            }
        } catch (...) {
        }
    });
    state::spawnFor(aliveToken())(watchAgain(this, aliveToken()), QStringLiteral("machine watch"));
    state::spawnFor(aliveToken())(load(this, aliveToken(), QStringLiteral("hour")),
                                  QStringLiteral("machine metrics"));
    return {};
}

void MachinePage::onSample(const Json& payload) {
    if (!textIs(payload, "agentId", key_.agentId)) return;
    const auto sample = payload.find("sample");
    if (sample == payload.end() || !sample->is_object()) return;
    setState(state().withSample(contracts::MachineSample::fromJson(*sample)));
}

QCoro::Task<> MachinePage::watchAgain(MachinePage* self, state::AliveToken alive) {
    const net::MachineOps ops = self->ref().read(net::machineOpsProvider);
    const QString agentId = self->key_.agentId;
    // Of overlapping watches only the newest decides: an older answer would undo what a newer one said.
    const std::uint64_t run = ++self->watchRuns_;
    std::exception_ptr failure;
    try {
        auto watching = state::owned(alive, ops.watchMachine(agentId));
        co_await watching;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (run != self->watchRuns_) co_return;
    MachinePageState next = self->state();
    if (!failure) {
        next.lost = false;
    } else if (machinesFailureOf(failure) == MachinesFailure::forbidden) {
        next.lost = true;
    }
    self->setState(std::move(next));
}

QCoro::Task<> MachinePage::load(MachinePage* self, state::AliveToken alive, QString range) {
    const net::MachineOps ops = self->ref().read(net::machineOpsProvider);
    const QString agentId = self->key_.agentId;
    std::optional<contracts::MachineMetricsPayload> answer;
    try {
        auto loading = state::owned(alive, ops.machineMetrics(agentId, range));
        answer = co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
    }
    if (self->state().range != range) co_return;
    MachinePageState next = answer ? self->state().withHistory(answer->points) : self->state();
    next.historyLoaded = true;
    self->setState(std::move(next));
}

QCoro::Task<> MachinePage::setRange(QString range) {
    if (!isMachineRange(range) || range == state().range) return []() -> QCoro::Task<> { co_return; }();
    MachinePageState next = state();
    next.range = range;
    next.history = {};
    next.historyTimes = {};
    next.historyLoaded = false;
    setState(std::move(next));
    return load(this, aliveToken(), range);
}

}  // namespace talemo::control

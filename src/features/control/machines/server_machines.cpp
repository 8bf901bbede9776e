#include "features/control/machines/server_machines.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/machine_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::control {

const state::NotifierProviderFamily<ServerMachines, ServerMachinesKey> serverMachinesProvider(
    "serverMachinesProvider", state::Disposal::autoDispose);

namespace {

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

ServerMachines::ServerMachines(ServerMachinesKey key) : key_(std::move(key)) {}

MachinesState ServerMachines::build() {
    gateway_.attach(ref());
    const auto ofServer = [this](const Json& p) { return textAt(p, "serverId") == key_.serverId; };
    gateway_.on("control:machine:updated", [this, ofServer](const Json& p) {
        if (ofServer(p)) upsert(contracts::MachinePayload::fromJson(p));
    });
    gateway_.on("control:machine:paired", [this, ofServer](const Json& p) {
        if (!ofServer(p)) return;
        const auto m = p.find("machine");
        if (m != p.end() && m->is_object()) upsert(contracts::MachinePayload::fromJson(*m));
    });
    gateway_.on("control:machine:last", [this, ofServer](const Json& p) {
        if (!ofServer(p)) return;
        const auto agentId = textAt(p, "agentId");
        const auto last = p.find("last");
        if (!agentId || last == p.end() || !last->is_object()) return;
        const contracts::MachineSample sample = contracts::MachineSample::fromJson(*last);
        apply([id = *agentId, sample](const MachinesState& s) {
            auto list = s.machines;
            for (auto& m : list) {
                if (m.id == id) m = m.copyWith({.last = sample});
            }
            return s.copyWith(std::move(list));
        });
    });
    gateway_.on("control:machine:removed", [this, ofServer](const Json& p) {
        if (!ofServer(p)) return;
        const auto agentId = textAt(p, "agentId");
        if (!agentId) return;
        apply([id = *agentId](const MachinesState& s) {
            std::vector<contracts::MachinePayload> list;
            for (const auto& m : s.machines) {
                if (m.id != id) list.push_back(m);
            }
            return s.copyWith(std::move(list));
        });
    });
    // Rights changed either way: the list is asked again, and its answer says whether it may still be seen.
    gateway_.on("control:machine:access", [this, ofServer](const Json& p) {
        if (ofServer(p)) onAccess();
    });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.connected && previous && !previous->connected) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(refresh(), QStringLiteral("machines refresh"));
        }
    });
    ref().onDispose([this] { flips_.clear(); });
    state::spawnFor(aliveToken())(refresh(), QStringLiteral("machines refresh"));
    return {};
}

void ServerMachines::onAccess() {
    state::spawnFor(aliveToken())(refresh(), QStringLiteral("machines refresh"));
}

void ServerMachines::apply(Change change) {
    setState(change(state()));
    if (listing_) replay_.push_back(std::move(change));
}

QCoro::Task<> ServerMachines::refresh() {
    ++listSeq_;
    listing_ = true;
    replay_.clear();
    return load(this, aliveToken(), listSeq_);
}

QCoro::Task<> ServerMachines::load(ServerMachines* self, state::AliveToken alive, int seq) {
    const net::MachineOps ops = self->ref().read(net::machineOpsProvider);
    const QString serverId = self->key_.serverId;
    const std::optional<QString> controlId = self->key_.controlId;
    std::exception_ptr failure;
    std::vector<contracts::MachinePayload> machines;
    try {
        auto listing = state::owned(alive, ops.listMachines(serverId, controlId));
        machines = co_await listing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (seq != self->listSeq_) co_return;
    MachinesState next;
    if (!failure) {
        next.machines = std::move(machines);
        next.loading = false;
        next.loaded = true;
        for (const auto& change : self->replay_) next = change(next);
    } else {
        next = self->state();
        next.loading = false;
        next.loaded = true;
        next.failure = machinesFailureOf(failure);
        // Machines the user may no longer see are not kept on screen.
        if (next.failure == MachinesFailure::forbidden) next.machines.clear();
        logging::AppLogger::root().info(QStringLiteral("machines.list.failed: ") + state::errorText(failure));
    }
    self->replay_.clear();
    self->listing_ = false;
    self->setState(std::move(next));
}

QCoro::Task<contracts::MachinePairingCode> ServerMachines::newCode() {
    const net::MachineOps ops = ref().read(net::machineOpsProvider);
    return ops.machinePairingCode(key_.serverId);
}

MachinesState ServerMachines::upserted(const MachinesState& s, const contracts::MachinePayload& machine,
                                       const std::optional<QString>& controlId) {
    auto list = s.machines;
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.id == machine.id; });
    if (controlId && machine.controls) {
        bool lent = false;
        for (const QString& c : *machine.controls) lent = lent || c == *controlId;
        if (!lent) {
            if (found != list.end()) list.erase(found);
            return s.copyWith(std::move(list), true);
        }
    }
    if (found != list.end()) {
        *found = machine;
    } else {
        list.push_back(machine);
    }
    return s.copyWith(std::move(list), true);
}

void ServerMachines::upsert(const contracts::MachinePayload& machine) {
    apply([machine, controlId = key_.controlId](const MachinesState& s) {
        return upserted(s, machine, controlId);
    });
}

MachinesState ServerMachines::withControls(const MachinesState& s, const QString& agentId,
                                           const json::List<QString>& controls) {
    auto list = s.machines;
    for (auto& m : list) {
        if (m.id == agentId) m = m.copyWith({.controls = controls});
    }
    return s.copyWith(std::move(list), true);
}

QCoro::Task<> ServerMachines::rename(QString agentId, QString name) {
    const net::MachineOps ops = ref().read(net::machineOpsProvider);
    auto renaming = state::owned(aliveToken(), ops.renameMachine(agentId, name));
    const contracts::MachinePayload machine = co_await renaming;
    upsert(machine);
}

QCoro::Task<> ServerMachines::remove(QString agentId, QString name) {
    const net::MachineOps ops = ref().read(net::machineOpsProvider);
    auto removing = state::owned(aliveToken(), ops.removeMachine(agentId, name));
    co_await removing;
    apply([agentId](const MachinesState& s) {
        std::vector<contracts::MachinePayload> list;
        for (const auto& m : s.machines) {
            if (m.id != agentId) list.push_back(m);
        }
        return s.copyWith(std::move(list));
    });
}

QCoro::Task<> ServerMachines::giveTo(QString agentId, QStringList controlIds) {
    return sendControls(this, aliveToken(), std::move(agentId), std::move(controlIds));
}

QCoro::Task<> ServerMachines::sendControls(ServerMachines* self, state::AliveToken alive, QString agentId,
                                           QStringList ids) {
    const net::MachineOps ops = self->ref().read(net::machineOpsProvider);
    const contracts::MachinePayload* previous = self->state().byId(agentId);
    const bool had = previous != nullptr;
    const std::optional<json::List<QString>> before = had ? previous->controls : std::nullopt;
    const json::List<QString> shown(std::vector<QString>(ids.begin(), ids.end()));
    if (had) {
        self->apply([agentId, shown](const MachinesState& s) { return withControls(s, agentId, shown); });
    }
    std::exception_ptr failure;
    try {
        auto setting = state::owned(alive, ops.setMachineControls(agentId, ids));
        const contracts::MachinePayload answer = co_await setting;
        self->upsert(answer);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (had) {
        // Only the controls go back, and only while the machine still shows the set that was sent: a
        // later event or lending keeps what it brought.
        self->apply([agentId, shown, before](const MachinesState& s) {
            const contracts::MachinePayload* now = s.byId(agentId);
            if (!now || !now->controls || !(*now->controls == shown)) return s;
            auto list = s.machines;
            for (auto& m : list) {
                if (m.id != agentId) continue;
                if (before) {
                    m = m.copyWith({.controls = *before});
                } else {
                    m = m.copyWith({.controls = json::clear});
                }
            }
            return s.copyWith(std::move(list), true);
        });
    }
    std::rethrow_exception(failure);
}

void ServerMachines::lend(const QString& agentId, const QString& controlId, bool on, QStringList order,
                          Failed failed) {
    auto& queue = flips_[agentId];
    queue.push_back(Flip{controlId, on, std::move(order), std::move(failed)});
    if (queue.size() == 1)
        state::spawnFor(aliveToken())(lendLoop(this, aliveToken(), agentId), QStringLiteral("machines lend"));
}

QCoro::Task<> ServerMachines::lendLoop(ServerMachines* self, state::AliveToken alive, QString agentId) {
    while (alive) {
        const auto it = self->flips_.find(agentId);
        if (it == self->flips_.end() || it->second.empty()) {
            if (it != self->flips_.end()) self->flips_.erase(it);
            co_return;
        }
        const Flip flip = it->second.front();
        const contracts::MachinePayload* machine = self->state().byId(agentId);
        std::exception_ptr failure;
        if (machine) {
            QStringList ids;
            for (const QString& id : flip.order) {
                bool held = false;
                if (machine->controls) {
                    for (const QString& c : *machine->controls) held = held || c == id;
                }
                if (id == flip.controlId ? flip.on : held) ids.push_back(id);
            }
            try {
                auto sending = state::owned(alive, sendControls(self, alive, agentId, ids));
                co_await sending;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        auto& queue = self->flips_[agentId];
        if (!queue.empty()) queue.pop_front();
        if (failure && flip.failed) flip.failed(failure);
    }
}

}  // namespace talemo::control

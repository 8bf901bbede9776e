#include "features/control/machines/machines_state.h"

#include "core/json/instant.h"
#include "core/net/gateway/gateway_exception.h"

namespace talemo::control {

QString machinesFailureText(MachinesFailure failure) {
    static const char* const names[] = {"link", "forbidden", "disabled", "refused"};
    return QStringLiteral("MachinesFailure.") + QLatin1String(names[static_cast<int>(failure)]);
}

MachinesFailure machinesFailureOf(const std::exception_ptr& failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const net::GatewayNotConnected&) {
        return MachinesFailure::link;
    } catch (const net::GatewayAckLost&) {
        return MachinesFailure::link;
    } catch (const net::GatewayException& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (text.contains(QLatin1String("control_forbidden"))) return MachinesFailure::forbidden;
    if (text.contains(QLatin1String("control_disabled"))) return MachinesFailure::disabled;
    return MachinesFailure::refused;
}

const contracts::MachinePayload* MachinesState::byId(const QString& agentId) const {
    for (const auto& m : machines) {
        if (m.id == agentId) return &m;
    }
    return nullptr;
}

MachinesState MachinesState::copyWith(std::vector<contracts::MachinePayload> list,
                                      std::optional<bool> nextLoaded) const {
    MachinesState next;
    next.machines = std::move(list);
    next.loading = loading;
    next.loaded = nextLoaded.value_or(loaded);
    next.failure = failure;
    return next;
}

bool MachinesState::operator==(const MachinesState& other) const {
    if (loading != other.loading || loaded != other.loaded || failure != other.failure) return false;
    if (machines.size() != other.machines.size()) return false;
    for (std::size_t i = 0; i < machines.size(); ++i) {
        if (!(machines[i] == other.machines[i])) return false;
    }
    return true;
}

bool isMachineRange(const QString& range) {
    for (const char* r : kMachineRanges) {
        if (range == QLatin1String(r)) return true;
    }
    return false;
}

const contracts::MachineSample* MachinePageState::latest() const {
    if (!live.empty()) return &live.back();
    if (!history.empty()) return &history.back();
    return nullptr;
}

std::vector<contracts::MachineSample> MachinePageState::points() const {
    if (range != QLatin1String("hour") || live.empty()) return history;
    std::vector<contracts::MachineSample> out = history;
    std::optional<json::Instant> end;
    if (!history.empty()) end = json::Instant::tryParse(history.back().at);
    for (const auto& s : live) {
        if (!end) {
            out.push_back(s);
            continue;
        }
        const auto at = json::Instant::tryParse(s.at);
        if (at && at->isAfter(*end)) out.push_back(s);
    }
    return out;
}

}  // namespace talemo::control

#include "features/control/machines/machines_state.h"

#include "core/json/instant.h"
#include "core/net/gateway/gateway_exception.h"

namespace talemo::control {

QString machinesFailureText(MachinesFailure failure) {
    static const char* const names[] = {"link", "forbidden", "disabled", "refused"};
    return QStringLiteral("MachinesFailure.") + QLatin1String(names[static_cast<int>(failure)]);
}

MachinesFailure machinesFailureOf(const std::exception_ptr& failure) {
    if (net::isLinkFailure(failure)) return MachinesFailure::link;
    const QString text = net::refusalCode(failure, QString());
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

MachineTimes machineTimesOf(const json::List<contracts::MachineSample>& samples) {
    std::vector<std::optional<std::int64_t>> out;
    out.reserve(samples.size());
    for (const auto& s : samples) {
        const auto at = json::Instant::tryParse(s.at);
        out.push_back(at ? std::optional<std::int64_t>(at->millisecondsSinceEpoch()) : std::nullopt);
    }
    return MachineTimes(std::move(out));
}

MachinePoints MachinePageState::timedPoints() const {
    MachinePoints out;
    const bool withLive = range == QLatin1String("hour") && !live.empty();
    out.samples.reserve(history.size() + (withLive ? live.size() : 0));
    out.times.reserve(out.samples.capacity());
    // States made by hand may come without their times: those are read here.
    const MachineTimes historyAt =
        historyTimes.size() == history.size() ? historyTimes : machineTimesOf(history);
    for (const auto& s : history) out.samples.push_back(&s);
    for (const auto& t : historyAt) out.times.push_back(t);
    if (!withLive) return out;
    const bool bounded = !out.times.empty() && out.times.back().has_value();
    const std::int64_t end = bounded ? *out.times.back() : 0;
    const MachineTimes liveAt = liveTimes.size() == live.size() ? liveTimes : machineTimesOf(live);
    auto at = liveAt.begin();
    for (const auto& s : live) {
        const std::optional<std::int64_t> t = *at;
        ++at;
        // Without a readable end of the history every live sample counts; else only the newer ones.
        if (bounded && !(t && *t > end)) continue;
        out.samples.push_back(&s);
        out.times.push_back(t);
    }
    return out;
}

std::vector<contracts::MachineSample> MachinePageState::points() const {
    const MachinePoints timed = timedPoints();
    std::vector<contracts::MachineSample> out;
    out.reserve(timed.samples.size());
    for (const auto* s : timed.samples) out.push_back(*s);
    return out;
}

MachinePageState MachinePageState::withSample(contracts::MachineSample sample) const {
    MachinePageState next = *this;
    if (next.liveTimes.size() != next.live.size()) next.liveTimes = machineTimesOf(next.live);
    const auto at = json::Instant::tryParse(sample.at);
    next.live = next.live.appended(std::move(sample));
    next.liveTimes = next.liveTimes.appended(at ? std::optional<std::int64_t>(at->millisecondsSinceEpoch())
                                                : std::nullopt);
    while (std::ssize(next.live) > kLiveLimit) {
        next.live = next.live.removedAt(0);
        next.liveTimes = next.liveTimes.removedAt(0);
    }
    return next;
}

MachinePageState MachinePageState::withHistory(json::List<contracts::MachineSample> points) const {
    MachinePageState next = *this;
    next.historyTimes = machineTimesOf(points);
    next.history = std::move(points);
    return next;
}

}  // namespace talemo::control

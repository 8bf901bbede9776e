#pragma once

// The machines of a server as the client holds them (MachinesState), one machine's page (MachinePageState),
// and the four ways a machines request can fail.

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "core/contracts/control/control_agent.gen.h"

namespace talemo::control {

// In this order: the gateway was not reachable or did not answer; the user may not see the machines; the
// control feature is off for the server; any other refusal.
enum class MachinesFailure { link, forbidden, disabled, refused };

// "MachinesFailure.link" ...
QString machinesFailureText(MachinesFailure failure);
MachinesFailure machinesFailureOf(const std::exception_ptr& failure);

struct MachinesState {
    // In the server's order; machines added by events at the end.
    std::vector<contracts::MachinePayload> machines;
    bool loading = true;
    bool loaded = false;
    std::optional<MachinesFailure> failure;

    const contracts::MachinePayload* byId(const QString& agentId) const;
    MachinesState copyWith(std::vector<contracts::MachinePayload> list,
                           std::optional<bool> loaded = {}) const;
    bool operator==(const MachinesState& other) const;
};

// The history ranges of a machine page.
inline constexpr const char* kMachineRanges[] = {"hour", "day", "week", "month"};
bool isMachineRange(const QString& range);

// The times of samples in milliseconds (none where `at` does not parse), read once when a sample arrives.
using MachineTimes = json::List<std::optional<std::int64_t>>;
MachineTimes machineTimesOf(const json::List<contracts::MachineSample>& samples);

// Samples of a chart with their times, as pointers into the page's shared lists (valid while the state
// they came from is held).
struct MachinePoints {
    std::vector<const contracts::MachineSample*> samples;
    std::vector<std::optional<std::int64_t>> times;
};

struct MachinePageState {
    static constexpr int kLiveLimit = 720;
    // Pushed while the page is open, oldest first. The lists are shared between the states of the page: a
    // new sample makes a new list that shares all but one block with the old one.
    json::List<contracts::MachineSample> live;
    MachineTimes liveTimes;
    QString range = QStringLiteral("hour");
    json::List<contracts::MachineSample> history;
    MachineTimes historyTimes;
    bool historyLoaded = false;
    bool lost = false;

    // The last live sample, else the last history point.
    const contracts::MachineSample* latest() const;
    // What a chart of the range shows: the history, and on "hour" the live samples newer than its end.
    std::vector<contracts::MachineSample> points() const;
    MachinePoints timedPoints() const;
    // The next state with one more live sample, the oldest dropped past the limit.
    MachinePageState withSample(contracts::MachineSample sample) const;
    MachinePageState withHistory(json::List<contracts::MachineSample> points) const;
    bool operator==(const MachinePageState&) const = default;
};

}  // namespace talemo::control

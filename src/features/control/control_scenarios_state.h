#pragma once

// The scenarios of the control channels of one account, as ControlScenariosController holds them: per
// channel the scenario list in the server's order, its load flag and last load error, the latest run of
// every scenario, and the node catalog once read.

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"

namespace talemo::control {

struct ControlScenariosState {
    std::map<QString, std::vector<contracts::ControlScenarioSummary>> lists = {};
    std::map<QString, bool> loading = {};
    std::map<QString, QString> errors = {};
    // Read once on demand; shared, never changed.
    std::shared_ptr<const contracts::ControlCatalog> catalog = nullptr;
    // The gateway announces "controlScenarios".
    bool served = false;
    // channel id + "|" + scenario id -> the latest run.
    std::map<QString, contracts::ControlRunPayload> runs = {};
    std::uint64_t revision = 0;

    bool operator==(const ControlScenariosState& other) const { return revision == other.revision; }

    // The fields to replace; an omitted one (none) keeps the old value.
    struct Changes {
        std::optional<std::map<QString, std::vector<contracts::ControlScenarioSummary>>> lists = std::nullopt;
        std::optional<std::map<QString, bool>> loading = std::nullopt;
        std::optional<std::map<QString, QString>> errors = std::nullopt;
        std::shared_ptr<const contracts::ControlCatalog> catalog = nullptr;
        std::optional<bool> served = std::nullopt;
        std::optional<std::map<QString, contracts::ControlRunPayload>> runs = std::nullopt;
    };
    // A new record (its own revision) with the given fields replaced.
    ControlScenariosState copyWith(Changes changes) const;

    // The channel's list (empty when none was loaded).
    const std::vector<contracts::ControlScenarioSummary>& of(const QString& channelId) const;
    bool hasList(const QString& channelId) const { return lists.contains(channelId); }
    bool isLoading(const QString& channelId) const;
    const contracts::ControlRunPayload* runOf(const QString& channelId, const QString& scenarioId) const;
    static QString runKey(const QString& channelId, const QString& scenarioId);
};

}  // namespace talemo::control

#include "features/control/control_scenarios_state.h"

namespace talemo::control {

const std::vector<contracts::ControlScenarioSummary>& ControlScenariosState::of(
    const QString& channelId) const {
    static const std::vector<contracts::ControlScenarioSummary> none;
    const auto it = lists.find(channelId);
    return it == lists.end() ? none : it->second;
}

bool ControlScenariosState::isLoading(const QString& channelId) const {
    const auto it = loading.find(channelId);
    return it != loading.end() && it->second;
}

QString ControlScenariosState::runKey(const QString& channelId, const QString& scenarioId) {
    return channelId + u'|' + scenarioId;
}

const contracts::ControlRunPayload* ControlScenariosState::runOf(const QString& channelId,
                                                                 const QString& scenarioId) const {
    const auto it = runs.find(runKey(channelId, scenarioId));
    return it == runs.end() ? nullptr : &it->second;
}

}  // namespace talemo::control

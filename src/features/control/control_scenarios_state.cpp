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

ControlScenariosState ControlScenariosState::copyWith(Changes changes) const {
    ControlScenariosState next = *this;
    if (changes.lists) next.lists = std::move(*changes.lists);
    if (changes.loading) next.loading = std::move(*changes.loading);
    if (changes.errors) next.errors = std::move(*changes.errors);
    if (changes.catalog) next.catalog = std::move(changes.catalog);
    if (changes.served) next.served = *changes.served;
    if (changes.runs) next.runs = std::move(*changes.runs);
    next.revision = revision + 1;
    return next;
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

#pragma once

// Small lookups that the workshop's views share: the control channels of the open server and the loading
// of their records and scenario lists, the RCON protocol a control speaks and the words for protocols,
// names quoted for sentences, which scenarios came from a workshop item, and enabling a batch of scenarios
// one after another with a summary.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/server.gen.h"
#include "core/json/list.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

class ControlScenariosController;

struct WorkshopScenarioRef {
    QString id;
    QString name;
};

struct WorkshopEnableFailure {
    QString name;
    QString why;
    bool operator==(const WorkshopEnableFailure&) const = default;
};

struct WorkshopInstalledGroup {
    QString channelId;
    QString name;
    std::vector<contracts::ControlScenarioSummary> scenarios;
};

// The control channels among a server's channels, in their order.
std::vector<contracts::ChannelPayload> serverControls(const json::List<contracts::ChannelPayload>& channels);
// The control channels of the open server (none without one).
std::vector<contracts::ChannelPayload> serverControls(state::ProviderContainer& container);
// Starts the loads of every control record and scenario list of the open server that is neither loaded nor
// loading; awaits none of them.
void readServerControls(state::ProviderContainer& container);

// The protocol of the control's first RCON connection: "source" only for exactly "source", else "battleye";
// none without an RCON connection.
std::optional<QString> controlRconProtocol(const contracts::ControlPayload& control);
QString workshopProtocolWords(const i18n::Translator& tr, const std::optional<QString>& protocol);
QString workshopProtocolShort(const i18n::Translator& tr, const QString& protocol);
// «A», «B»
QString quotedNames(const QStringList& names);

// The scenarios of the listed controls that came from the item, one group per control that has any.
std::vector<WorkshopInstalledGroup> workshopInstalled(
    const std::vector<contracts::ChannelPayload>& controls,
    const std::map<QString, std::vector<contracts::ControlScenarioSummary>>& lists, const QString& itemId);

// Enables the scenarios one at a time, in order; never fails because of a scenario.
QCoro::Task<std::vector<WorkshopEnableFailure>> enableEach(ControlScenariosController& scenarios,
                                                           i18n::Translator tr, QString channelId,
                                                           std::vector<WorkshopScenarioRef> refs);
QString enabledWords(const i18n::Translator& tr, int total,
                     const std::vector<WorkshopEnableFailure>& failures);

// "RCON", "WebSocket", "HTTP", or the kind itself.
QString workshopKindLabel(const QString& kind);

}  // namespace talemo::control

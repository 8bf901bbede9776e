#pragma once

// The scenarios of one account's control channels: lists, the latest runs, the node catalog, and the
// scenario operations over the gateway. One per account container (controlScenariosControllerProvider).
//
//   auto& scenarios = container.read(control::controlScenariosControllerProvider.notifier());
//   scenarios.load(channelId);   // the list; watched through controlScenariosControllerProvider

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/control/control_run.gen.h"
#include "core/json/value.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/control/control_scenarios_state.h"

namespace talemo::control {

class ScenarioGraph;

class ControlScenariosController : public state::Notifier<ControlScenariosState> {
public:
    ControlScenariosController();
    ~ControlScenariosController() override;

    ControlScenariosState build() override;

    // The channel's list; never fails (a failure keeps the last good list and records the code). Only the
    // newest of overlapping loads of a channel applies.
    QCoro::Task<> load(QString channelId);
    // The catalog, read once; none when it could not be read.
    QCoro::Task<std::shared_ptr<const contracts::ControlCatalog>> catalog();
    // The run id ("" when the answer names none); the run arrives by event.
    // `inputs`: an object of input values by name; `eventOutputs` goes out only when given.
    QCoro::Task<QString> run(QString channelId, QString scenarioId, Json inputs,
                             std::optional<Json> eventOutputs);
    QCoro::Task<> stopRun(QString channelId, std::optional<QString> runId, QString scenarioId);
    QCoro::Task<std::optional<contracts::ControlRunPayload>> lastRun(QString channelId, QString scenarioId);

    // True when a run of the scenario is reported before `within` has passed.
    QCoro::Task<bool> awaitRunReport(QString channelId, QString scenarioId, std::chrono::milliseconds within);
    // Applies a run (a late progress report of a finished run is ignored).
    void applyRun(const QString& channelId, const contracts::ControlRunPayload& run);

    // ---- scenarios (gateway failures reach the caller)
    QCoro::Task<std::vector<contracts::ControlValidationIssue>> validate(QString channelId,
                                                                         ScenarioGraph graph,
                                                                         std::optional<QString> scenarioId);
    // Refused locally (nothing sent) when the graph is over the catalog's size limit; an existing
    // scenario's row is replaced in place, a new one reloads the list.
    QCoro::Task<contracts::ControlScenarioSaveResult> save(QString channelId, bool enabled,
                                                           ScenarioGraph graph,
                                                           std::optional<std::int64_t> baseVersion,
                                                           std::optional<QString> scenarioId);
    // A text that is not JSON is refused with the JSON issue and nothing is sent.
    QCoro::Task<contracts::ControlScenarioSaveResult> upload(QString channelId, QString text);
    QCoro::Task<> deleteScenario(QString channelId, QString scenarioId);
    QCoro::Task<contracts::ControlScenarioSaveResult> duplicate(QString channelId, QString scenarioId);
    QCoro::Task<contracts::ControlScenarioSaveResult> setEnabled(QString channelId, QString scenarioId,
                                                                 bool enabled);
    // Reorders at once; a refusal reloads the server's order and reaches the caller.
    QCoro::Task<> orderScenarios(QString channelId, QStringList ids);
    QCoro::Task<> orderButtons(QString channelId, QStringList ids);
    // Saves a new enabled scenario and lists it at once.
    QCoro::Task<contracts::ControlScenarioSaveResult> addButton(QString channelId, ScenarioGraph graph);
    // None, and nothing sent, when the gateway does not announce "controlNodeInputs".
    QCoro::Task<std::optional<contracts::ControlNodeInputs>> nodeInputs(QString channelId,
                                                                        ScenarioGraph graph, Json known,
                                                                        QString nodeId,
                                                                        std::optional<QString> scenarioId);

    QCoro::Task<contracts::ControlScenarioDetail> get(QString channelId, QString scenarioId);
    QCoro::Task<std::vector<contracts::ControlScenarioRef>> refs(QString channelId);
    QCoro::Task<contracts::ControlNodeRunResult> runNode(QString channelId, ScenarioGraph graph, Json known,
                                                         QString nodeId, std::optional<QString> scenarioId);

    // The size issue of a graph over the catalog's limit (none without a catalog or a limit).
    static std::optional<contracts::ControlValidationIssue> tooBig(const Json& graph,
                                                                   const contracts::ControlCatalog* catalog,
                                                                   const QString& text);

private:
    struct Private;
    void onConnection(bool served);
    void replaceSummary(const QString& channelId, const contracts::ControlScenarioSaveResult& result);
    contracts::ControlScenarioSaveResult refused(contracts::ControlValidationIssue issue) const;
    QString tooBigText(const contracts::ControlCatalog& catalog) const;
    void change(ControlScenariosState next);

    net::GatewayFeature gateway_{QStringLiteral("control.scenarios")};
    std::unique_ptr<Private> d_;
};

extern const state::NotifierProvider<ControlScenariosController> controlScenariosControllerProvider;

}  // namespace talemo::control

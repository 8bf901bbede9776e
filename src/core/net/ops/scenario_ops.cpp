// Scenario operations of a control: scenarios, runs, node tests and the node catalog.
#include "core/net/ops/scenario_ops.h"

#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

namespace {

Json scenarioKeys(const QString& channelId, const QString& scenarioId) {
    return Payload().put("channelId", channelId).put("scenarioId", scenarioId);
}

}  // namespace

const state::Provider<ScenarioOps> scenarioOpsProvider =
    ops::areaProvider<ScenarioOps>("scenarioOpsProvider");

QCoro::Task<std::vector<ControlScenarioSummary>> ScenarioOps::controlScenarios(QString channelId) const {
    return request(QStringLiteral("control:scenario:list"), Payload().put("channelId", channelId),
                   &ops::readTolerantListAt<ControlScenarioSummary, "scenarios">);
}

QCoro::Task<ControlScenarioDetail> ScenarioOps::controlScenario(QString channelId, QString scenarioId) const {
    return request(QStringLiteral("control:scenario:get"), scenarioKeys(channelId, scenarioId),
                   &ops::readRecord<ControlScenarioDetail>);
}

QCoro::Task<std::vector<ControlScenarioRef>> ScenarioOps::controlScenarioRefs(QString channelId) const {
    return request(QStringLiteral("control:scenario:refs"), Payload().put("channelId", channelId),
                   &ops::readTolerantListAt<ControlScenarioRef, "scenarios">);
}

QCoro::Task<ControlScenarioSaveResult> ScenarioOps::saveControlScenario(
    QString channelId, std::optional<QString> scenarioId, Json graph, std::optional<std::int64_t> baseVersion,
    bool enabled) const {
    return request(QStringLiteral("control:scenario:save"),
                   Payload()
                       .put("channelId", channelId)
                       .putIfGiven("scenarioId", scenarioId)
                       .put("graph", graph)
                       .putIfGiven("baseVersion", baseVersion)
                       .put("enabled", enabled),
                   &ops::readRecord<ControlScenarioSaveResult>);
}

QCoro::Task<ControlScenarioSaveResult> ScenarioOps::uploadControlScenario(QString channelId,
                                                                          Json graph) const {
    return request(QStringLiteral("control:scenario:upload"),
                   Payload().put("channelId", channelId).put("graph", graph),
                   &ops::readRecord<ControlScenarioSaveResult>);
}

QCoro::Task<std::vector<ControlValidationIssue>> ScenarioOps::validateControlScenario(
    QString channelId, std::optional<QString> scenarioId, Json graph) const {
    return request(
        QStringLiteral("control:scenario:validate"),
        Payload().put("channelId", channelId).putIfGiven("scenarioId", scenarioId).put("graph", graph),
        &ops::readTolerantListAt<ControlValidationIssue, "issues">);
}

QCoro::Task<ControlScenarioSaveResult> ScenarioOps::duplicateControlScenario(QString channelId,
                                                                             QString scenarioId) const {
    return request(QStringLiteral("control:scenario:duplicate"), scenarioKeys(channelId, scenarioId),
                   &ops::readRecord<ControlScenarioSaveResult>);
}

QCoro::Task<ControlScenarioSaveResult> ScenarioOps::enableControlScenario(QString channelId,
                                                                          QString scenarioId,
                                                                          bool enabled) const {
    return request(
        QStringLiteral("control:scenario:enable"),
        Payload().put("channelId", channelId).put("scenarioId", scenarioId).put("enabled", enabled),
        &ops::readRecord<ControlScenarioSaveResult>);
}

QCoro::Task<Json> ScenarioOps::deleteControlScenario(QString channelId, QString scenarioId) const {
    return request(QStringLiteral("control:scenario:delete"), scenarioKeys(channelId, scenarioId),
                   &ops::readAsIs);
}

QCoro::Task<> ScenarioOps::setControlScenarioOrder(QString channelId, QStringList scenarioIds) const {
    return requestNone(QStringLiteral("control:scenario:order"),
                       Payload().put("channelId", channelId).put("scenarioIds", scenarioIds));
}

QCoro::Task<> ScenarioOps::setControlButtonOrder(QString channelId, QStringList scenarioIds) const {
    return requestNone(QStringLiteral("control:buttons:order"),
                       Payload().put("channelId", channelId).put("scenarioIds", scenarioIds));
}

QCoro::Task<Json> ScenarioOps::controlCatalog() const {
    return request(QStringLiteral("control:catalog"), Payload(), &ops::readMap);
}

QCoro::Task<QString> ScenarioOps::runControlScenario(QString channelId, QString scenarioId, Json inputs,
                                                     std::optional<Json> eventOutputs) const {
    return request(QStringLiteral("control:scenario:run"),
                   Payload()
                       .put("channelId", channelId)
                       .put("scenarioId", scenarioId)
                       .put("inputs", inputs)
                       .putIfGiven("eventOutputs", eventOutputs),
                   &ops::textFormAt<"runId">, 15s);
}

QCoro::Task<> ScenarioOps::stopControlRun(QString channelId, QString scenarioId,
                                          std::optional<QString> runId) const {
    return requestNone(
        QStringLiteral("control:run:stop"),
        Payload().put("channelId", channelId).put("scenarioId", scenarioId).putIfGiven("runId", runId));
}

QCoro::Task<std::optional<ControlRunPayload>> ScenarioOps::controlRun(QString channelId,
                                                                      QString scenarioId) const {
    return request(QStringLiteral("control:run:get"), scenarioKeys(channelId, scenarioId),
                   &ops::recordIfAnyAt<ControlRunPayload, "run">);
}

QCoro::Task<std::vector<ControlRunSummary>> ScenarioOps::controlRuns(QString channelId,
                                                                     QString scenarioId) const {
    return request(QStringLiteral("control:runs:list"), scenarioKeys(channelId, scenarioId),
                   &ops::readFilteredListAt<ControlRunSummary, "runs">);
}

QCoro::Task<ControlNodeRunResult> ScenarioOps::runControlNode(QString channelId,
                                                              std::optional<QString> scenarioId, Json graph,
                                                              QString nodeId, Json known) const {
    // A test run takes no input values of its own: the server works them out, the rest comes from `known`.
    return request(QStringLiteral("control:node:run"),
                   Payload()
                       .put("channelId", channelId)
                       .putIfGiven("scenarioId", scenarioId)
                       .put("graph", graph)
                       .put("nodeId", nodeId)
                       .put("inputs", Json::object())
                       .put("known", known),
                   &ops::readRecord<ControlNodeRunResult>, 35s);
}

QCoro::Task<ControlNodeInputs> ScenarioOps::controlNodeInputs(QString channelId,
                                                              std::optional<QString> scenarioId, Json graph,
                                                              QString nodeId, Json known) const {
    return request(QStringLiteral("control:node:inputs"),
                   Payload()
                       .put("channelId", channelId)
                       .putIfGiven("scenarioId", scenarioId)
                       .put("graph", graph)
                       .put("nodeId", nodeId)
                       .put("known", known),
                   &ops::readRecord<ControlNodeInputs>, 8s);
}

}  // namespace talemo::net

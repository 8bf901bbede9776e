#pragma once

// The scenario operations of a control: listing, reading, saving, uploading, validating, duplicating,
// enabling, deleting and ordering scenarios, running them and stopping runs, the last run and the run
// history, single-node tests of a graph being edited, and the node catalog. Every call is checked against
// the gateway's frame limit before it is sent, so a graph too large for one frame fails with
// "control_payload_too_large" and nothing goes out.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct ControlScenarioSummary;
struct ControlScenarioDetail;
struct ControlScenarioRef;
struct ControlScenarioSaveResult;
struct ControlValidationIssue;
struct ControlRunPayload;
struct ControlRunSummary;
struct ControlNodeRunResult;
struct ControlNodeInputs;
}  // namespace talemo::contracts

namespace talemo::net {

class ScenarioOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- scenarios
    QCoro::Task<std::vector<contracts::ControlScenarioSummary>> controlScenarios(QString channelId) const;
    QCoro::Task<contracts::ControlScenarioDetail> controlScenario(QString channelId,
                                                                  QString scenarioId) const;
    // The scenarios that "call scenario" nodes may target.
    QCoro::Task<std::vector<contracts::ControlScenarioRef>> controlScenarioRefs(QString channelId) const;
    // Without `scenarioId` the save creates a scenario; `baseVersion` is the version the edit started from.
    QCoro::Task<contracts::ControlScenarioSaveResult> saveControlScenario(
        QString channelId, std::optional<QString> scenarioId, Json graph,
        std::optional<std::int64_t> baseVersion, bool enabled) const;
    // `graph` is whatever JSON value the user's file held, sent as it is.
    QCoro::Task<contracts::ControlScenarioSaveResult> uploadControlScenario(QString channelId,
                                                                            Json graph) const;
    QCoro::Task<std::vector<contracts::ControlValidationIssue>> validateControlScenario(
        QString channelId, std::optional<QString> scenarioId, Json graph) const;
    QCoro::Task<contracts::ControlScenarioSaveResult> duplicateControlScenario(QString channelId,
                                                                               QString scenarioId) const;
    QCoro::Task<contracts::ControlScenarioSaveResult> enableControlScenario(QString channelId,
                                                                            QString scenarioId,
                                                                            bool enabled) const;
    // The acknowledged data as it came; callers ignore it.
    QCoro::Task<Json> deleteControlScenario(QString channelId, QString scenarioId) const;
    // The scenario list's new order.
    QCoro::Task<> setControlScenarioOrder(QString channelId, QStringList scenarioIds) const;
    // The new order of the scenarios' buttons.
    QCoro::Task<> setControlButtonOrder(QString channelId, QStringList scenarioIds) const;
    // The acknowledged catalog object, unread (ControlCatalog::fromAnswer reads it); data that is not an
    // object fails the call.
    QCoro::Task<Json> controlCatalog() const;

    // ---- runs and node tests
    // `inputs`: input values by name (an empty object when there are none); `eventOutputs` (an object) goes
    // out only when given. The run's id, empty when the reply names none. 15 s.
    QCoro::Task<QString> runControlScenario(QString channelId, QString scenarioId, Json inputs,
                                            std::optional<Json> eventOutputs) const;
    QCoro::Task<> stopControlRun(QString channelId, QString scenarioId,
                                 std::optional<QString> runId = std::nullopt) const;
    // The last run; none when the reply holds no run object.
    QCoro::Task<std::optional<contracts::ControlRunPayload>> controlRun(QString channelId,
                                                                        QString scenarioId) const;
    // The run history; a reply whose "runs" is not a list gives none, elements that are not objects are
    // skipped.
    QCoro::Task<std::vector<contracts::ControlRunSummary>> controlRuns(QString channelId,
                                                                       QString scenarioId) const;
    // Runs one node of `graph` alone. `known`: node id -> output name -> the value the test assumes for
    // outputs it cannot compute. 35 s.
    QCoro::Task<contracts::ControlNodeRunResult> runControlNode(QString channelId,
                                                                std::optional<QString> scenarioId, Json graph,
                                                                QString nodeId, Json known) const;
    // Which inputs of a node the server can supply before a single-node run. 8 s.
    QCoro::Task<contracts::ControlNodeInputs> controlNodeInputs(QString channelId,
                                                                std::optional<QString> scenarioId, Json graph,
                                                                QString nodeId, Json known) const;
};

// The area on the container's gateway port.
extern const state::Provider<ScenarioOps> scenarioOpsProvider;

}  // namespace talemo::net

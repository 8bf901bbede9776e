#pragma once

// The scenarios of one account's control channels: lists, the latest runs, the node catalog, and the
// scenario operations over the gateway. One per account container (controlScenariosControllerProvider).
//
//   auto& scenarios = container.read(control::controlScenariosControllerProvider.notifier());
//   scenarios.load(channelId);   // the list; watched through controlScenariosControllerProvider

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/json/value.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/control/control_scenarios_state.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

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

    // Applies a run (a late progress report of a finished run is ignored).
    void applyRun(const QString& channelId, const contracts::ControlRunPayload& run);

private:
    struct Private;
    void onConnection(bool served);
    void change(ControlScenariosState next);

    net::GatewayFeature gateway_{QStringLiteral("control.scenarios")};
    std::unique_ptr<Private> d_;
};

extern const state::NotifierProvider<ControlScenariosController> controlScenariosControllerProvider;

// The workshop's one-shot request to show a control's scenarios tab (least form).
struct ScenariosAsk {
    QString channelId;
    std::uint64_t seq = 0;
    bool operator==(const ScenariosAsk&) const = default;
};
class WorkshopController : public state::Notifier<std::optional<ScenariosAsk>> {
public:
    std::optional<ScenariosAsk> build() override { return std::nullopt; }
    void askScenarios(const QString& channelId);
    // True once for a pending request that names this channel (which it clears).
    bool takeScenariosAsk(const QString& channelId);

private:
    std::uint64_t seq_ = 0;
};
extern const state::NotifierProvider<WorkshopController> workshopControllerProvider;

}  // namespace talemo::control

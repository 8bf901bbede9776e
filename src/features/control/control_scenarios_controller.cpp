#include "features/control/control_scenarios_controller.h"

namespace talemo::control {

struct ControlScenariosController::Private {};

ControlScenariosController::ControlScenariosController() : d_(std::make_unique<Private>()) {}
ControlScenariosController::~ControlScenariosController() = default;

ControlScenariosState ControlScenariosController::build() {
    return {};
}

QCoro::Task<> ControlScenariosController::load(QString channelId) {
    (void)channelId;
    co_return;
}
QCoro::Task<std::shared_ptr<const contracts::ControlCatalog>> ControlScenariosController::catalog() {
    co_return std::shared_ptr<const contracts::ControlCatalog>();
}
QCoro::Task<QString> ControlScenariosController::run(QString channelId, QString scenarioId, Json inputs,
                                                     std::optional<Json> eventOutputs) {
    (void)channelId;
    (void)scenarioId;
    (void)inputs;
    (void)eventOutputs;
    co_return QString();
}
QCoro::Task<> ControlScenariosController::stopRun(QString channelId, std::optional<QString> runId,
                                                  QString scenarioId) {
    (void)channelId;
    (void)runId;
    (void)scenarioId;
    co_return;
}
QCoro::Task<std::optional<contracts::ControlRunPayload>> ControlScenariosController::lastRun(
    QString channelId, QString scenarioId) {
    (void)channelId;
    (void)scenarioId;
    co_return std::nullopt;
}
void ControlScenariosController::applyRun(const QString& channelId, const contracts::ControlRunPayload& run) {
    (void)channelId;
    (void)run;
}
void ControlScenariosController::onConnection(bool served) {
    (void)served;
}
void ControlScenariosController::change(ControlScenariosState next) {
    next.revision = state().revision + 1;
    setState(std::move(next));
}

void WorkshopController::askScenarios(const QString& channelId) {
    setState(ScenariosAsk{channelId, ++seq_});
}

bool WorkshopController::takeScenariosAsk(const QString& channelId) {
    if (!mounted()) return false;
    const auto& ask = state();
    if (!ask || ask->channelId != channelId) return false;
    setState(std::nullopt);
    return true;
}

const state::NotifierProvider<ControlScenariosController> controlScenariosControllerProvider(
    "controlScenariosControllerProvider");
const state::NotifierProvider<WorkshopController> workshopControllerProvider("workshopControllerProvider");

}  // namespace talemo::control

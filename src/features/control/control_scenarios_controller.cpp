#include "features/control/control_scenarios_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/net/net_providers.h"
#include "core/net/ops/scenario_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/control/errors/control_error_text.h"
#include "features/control/feed_time.h"

namespace talemo::control {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

using CatalogPtr = std::shared_ptr<const contracts::ControlCatalog>;

}  // namespace

struct ControlScenariosController::Private {
    // Per channel, the number of the newest list load: only its answer applies.
    std::map<QString, std::uint64_t> loads;
    std::uint64_t loadCounter = 0;
    bool catalogReading = false;
    bool catalogWasRead = false;
    std::vector<std::shared_ptr<net::Completer<CatalogPtr>>> catalogWaiters;
    std::shared_ptr<net::GatewayPort> port;
};

ControlScenariosController::ControlScenariosController() : d_(std::make_unique<Private>()) {}
ControlScenariosController::~ControlScenariosController() {
    for (auto& w : d_->catalogWaiters) w->complete(nullptr);
}

ControlScenariosState ControlScenariosController::build() {
    gateway_.attach(ref());
    d_->port = ref().watch(net::gatewayPortProvider);
    gateway_.on("control:scenario:updated", [this](const Json& p) {
        if (!p.is_object() || !p.contains("channelId") || !p["channelId"].is_string()) return;
        const QString channelId = QString::fromStdString(p["channelId"].get<std::string>());
        if (state().hasList(channelId))
            state::spawn(load(channelId), QStringLiteral("control.scenarios load"));
    });
    gateway_.on("control:run", [this](const Json& p) {
        if (!p.is_object() || !p.contains("channelId") || !p["channelId"].is_string()) return;
        const auto run = p.find("run");
        if (run == p.end() || !run->is_object()) return;
        applyRun(QString::fromStdString(p["channelId"].get<std::string>()),
                 contracts::ControlRunPayload::fromJson(*run));
    });
    bootstrap::listenBootstrap(
        ref(), [this] { onConnection(true); }, [] {},
        [this](const contracts::ReadySnapshot&) { onConnection(true); });
    ControlScenariosState initial;
    initial.served = d_->port && d_->port->hasFeature(QStringLiteral("controlScenarios"));
    return initial;
}

void ControlScenariosController::change(ControlScenariosState next) {
    next.revision = state().revision + 1;
    setState(std::move(next));
}

void ControlScenariosController::onConnection(bool ready) {
    const bool served = d_->port && d_->port->hasFeature(QStringLiteral("controlScenarios"));
    if (served != state().served) {
        ControlScenariosState next = state();
        next.served = served;
        change(std::move(next));
    }
    if (!served || !ready) return;
    std::vector<QString> ids;
    for (const auto& [id, list] : state().lists) ids.push_back(id);
    for (const QString& id : ids) state::spawn(load(id), QStringLiteral("control.scenarios load"));
    if (d_->catalogWasRead && !d_->catalogReading) {
        // A catalog read before is read again.
        ControlScenariosState next = state();
        next.catalog = nullptr;
        change(std::move(next));
        state::spawn(catalog(), QStringLiteral("control.catalog"));
    }
}

QCoro::Task<> ControlScenariosController::load(QString channelId) {
    if (!state().served) co_return;
    const state::AliveToken alive = aliveToken();
    const std::uint64_t number = ++d_->loadCounter;
    d_->loads[channelId] = number;
    {
        ControlScenariosState next = state();
        next.loading[channelId] = true;
        change(std::move(next));
    }
    std::exception_ptr failure;
    std::vector<contracts::ControlScenarioSummary> list;
    try {
        net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
        auto got = ops.controlScenarios(channelId);
        list = co_await std::move(got);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // An older load that answers after a newer one started changes nothing.
    if (d_->loads[channelId] != number) co_return;
    ControlScenariosState next = state();
    if (failure) {
        log().warning(QStringLiteral("control.scenarios.load: ") + net::errorText(failure));
        // The last good list stays; the code tells what went wrong.
        next.errors[channelId] = controlErrorCode(failure);
        if (!next.lists.contains(channelId)) next.lists[channelId] = {};
    } else {
        next.lists[channelId] = std::move(list);
        next.errors.erase(channelId);
    }
    next.loading[channelId] = false;
    change(std::move(next));
}

QCoro::Task<CatalogPtr> ControlScenariosController::catalog() {
    if (state().catalog) co_return state().catalog;
    const state::AliveToken alive = aliveToken();
    if (d_->catalogReading) {
        auto waiter = std::make_shared<net::Completer<CatalogPtr>>();
        d_->catalogWaiters.push_back(waiter);
        CatalogPtr got = co_await *waiter;
        co_return got;
    }
    d_->catalogReading = true;
    CatalogPtr result;
    try {
        net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
        auto read = ops.controlCatalog();
        const Json answer = co_await std::move(read);
        if (!alive) co_return CatalogPtr();
        result =
            std::make_shared<const contracts::ControlCatalog>(contracts::ControlCatalog::fromAnswer(answer));
        ControlScenariosState next = state();
        next.catalog = result;
        change(std::move(next));
    } catch (...) {
        if (!alive) co_return CatalogPtr();
        log().warning(QStringLiteral("control.catalog: ") + net::errorText(std::current_exception()));
        result = state().catalog;
    }
    d_->catalogReading = false;
    d_->catalogWasRead = true;
    for (auto& w : std::exchange(d_->catalogWaiters, {})) w->complete(result);
    co_return result;
}

QCoro::Task<QString> ControlScenariosController::run(QString channelId, QString scenarioId, Json inputs,
                                                     std::optional<Json> eventOutputs) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto started = ops.runControlScenario(channelId, scenarioId, std::move(inputs), std::move(eventOutputs));
    const QString runId = co_await std::move(started);
    co_return runId;
}

QCoro::Task<> ControlScenariosController::stopRun(QString channelId, std::optional<QString> runId,
                                                  QString scenarioId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto stopped = ops.stopControlRun(channelId, scenarioId, runId);
    co_await std::move(stopped);
}

QCoro::Task<std::optional<contracts::ControlRunPayload>> ControlScenariosController::lastRun(
    QString channelId, QString scenarioId) {
    const state::AliveToken alive = aliveToken();
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto got = ops.controlRun(channelId, scenarioId);
    std::optional<contracts::ControlRunPayload> run = co_await std::move(got);
    if (alive && run) applyRun(channelId, *run);
    co_return run;
}

void ControlScenariosController::applyRun(const QString& channelId, const contracts::ControlRunPayload& run) {
    const QString key = ControlScenariosState::runKey(channelId, run.scenarioId);
    if (const contracts::ControlRunPayload* held = state().runOf(channelId, run.scenarioId)) {
        // A late progress report of a run already finished.
        if (held->startedAt == run.startedAt && held->finishedAt && !run.finishedAt) return;
    }
    ControlScenariosState next = state();
    next.runs.insert_or_assign(key, run);
    if (auto it = next.lists.find(channelId); it != next.lists.end()) {
        for (auto& s : it->second)
            if (s.id == run.scenarioId) s.lastRun = run;
    }
    change(std::move(next));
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

#include "features/control/control_scenarios_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/net/net_providers.h"
#include "core/net/ops/scenario_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/control/scenario_graph.h"
#include "shared/card_format/feed_time.h"
#include "shared/error_texts/control_error_text.h"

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
    // Those waiting for the next run report of a scenario, by run key.
    std::vector<std::pair<QString, std::shared_ptr<net::Completer<bool>>>> runWaiters;
};

ControlScenariosController::ControlScenariosController() : d_(std::make_unique<Private>()) {}
ControlScenariosController::~ControlScenariosController() {
    for (auto& w : d_->catalogWaiters) w->complete(nullptr);
    for (auto& [key, w] : d_->runWaiters) w->complete(false);
}

ControlScenariosState ControlScenariosController::build() {
    gateway_.attach(ref());
    d_->port = ref().watch(net::gatewayPortProvider);
    gateway_.on("control:scenario:updated", [this](const Json& p) {
        if (!p.is_object() || !p.contains("channelId") || !p["channelId"].is_string()) return;
        const QString channelId = QString::fromStdString(p["channelId"].get<std::string>());
        if (state().hasList(channelId)) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(load(channelId), QStringLiteral("control.scenarios load"));
        }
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
    for (const QString& id : ids)
        state::spawnFor(aliveToken())(load(id), QStringLiteral("control.scenarios load"));
    if (d_->catalogWasRead && !d_->catalogReading) {
        // A catalog read before is read again.
        ControlScenariosState next = state();
        next.catalog = nullptr;
        change(std::move(next));
        state::spawnFor(aliveToken())(catalog(), QStringLiteral("control.catalog"));
    }
}

QCoro::Task<> ControlScenariosController::load(QString channelId) {
    if (!state().served) co_return;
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
        auto got = state::owned(aliveToken(), ops.controlScenarios(channelId));
        list = co_await got;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // An older load that answers after a newer one started changes nothing.
    if (d_->loads[channelId] != number) co_return;
    ControlScenariosState next = state();
    if (failure) {
        log().warning(QStringLiteral("control.scenarios.load: ") + state::errorText(failure));
        // The last good list stays; the code tells what went wrong.
        next.errors[channelId] = error_texts::controlErrorCode(failure);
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
    if (d_->catalogReading) {
        auto waiter = std::make_shared<net::Completer<CatalogPtr>>();
        d_->catalogWaiters.push_back(waiter);
        auto waiting = state::owned(aliveToken(), *waiter);
        CatalogPtr got = co_await waiting;
        co_return got;
    }
    d_->catalogReading = true;
    CatalogPtr result;
    try {
        net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
        auto read = state::owned(aliveToken(), ops.controlCatalog());
        const Json answer = co_await read;
        result =
            std::make_shared<const contracts::ControlCatalog>(contracts::ControlCatalog::fromAnswer(answer));
        ControlScenariosState next = state();
        next.catalog = result;
        change(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("control.catalog: ") + state::errorText(std::current_exception()));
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
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto got = state::owned(aliveToken(), ops.controlRun(channelId, scenarioId));
    std::optional<contracts::ControlRunPayload> run = co_await got;
    if (run) applyRun(channelId, *run);
    co_return run;
}

QCoro::Task<bool> ControlScenariosController::awaitRunReport(QString channelId, QString scenarioId,
                                                             std::chrono::milliseconds within) {
    auto waiter = std::make_shared<net::Completer<bool>>();
    d_->runWaiters.emplace_back(ControlScenariosState::runKey(channelId, scenarioId), waiter);
    std::unique_ptr<state::ClockTimer> timer =
        ref().read(state::clockProvider)->createTimer([waiter] { waiter->complete(false); });
    timer->start(within);
    auto waiting = state::owned(aliveToken(), *waiter);
    const bool reported = co_await waiting;
    std::erase_if(d_->runWaiters, [&](const auto& w) { return w.second == waiter; });
    co_return reported;
}

void ControlScenariosController::applyRun(const QString& channelId, const contracts::ControlRunPayload& run) {
    const QString key = ControlScenariosState::runKey(channelId, run.scenarioId);
    for (auto& [waited, w] : d_->runWaiters)
        if (waited == key) w->complete(true);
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

// ---- scenarios

std::optional<contracts::ControlValidationIssue> ControlScenariosController::tooBig(
    const Json& graph, const contracts::ControlCatalog* catalog, const QString& text) {
    const std::int64_t limit = catalog ? catalog->maxBytes : 0;
    if (limit < 1) return std::nullopt;
    const auto size = static_cast<std::int64_t>(graph.dump().size());
    if (size <= limit) return std::nullopt;
    return contracts::ControlValidationIssue{
        .rule = "too_big", .severity = "error", .scope = "format", .text = text};
}

QString ControlScenariosController::tooBigText(const contracts::ControlCatalog& catalog) const {
    const i18n::Translator& tr = ref().read(i18n::translatorProvider);
    return tr.t("control.scenarios.tooBig", {{QStringLiteral("kb"), catalog.maxBytes / 1024}});
}

contracts::ControlScenarioSaveResult ControlScenariosController::refused(
    contracts::ControlValidationIssue issue) const {
    contracts::ControlScenarioSaveResult r;
    r.saved = false;
    r.issues =
        json::List<contracts::ControlValidationIssue>(std::vector<contracts::ControlValidationIssue>{issue});
    return r;
}

void ControlScenariosController::replaceSummary(const QString& channelId,
                                                const contracts::ControlScenarioSaveResult& result) {
    if (!result.scenario) return;
    const auto it = state().lists.find(channelId);
    if (it == state().lists.end()) return;
    ControlScenariosState next = state();
    for (auto& s : next.lists[channelId])
        if (s.id == result.scenario->summary.id) s = result.scenario->summary;
    change(std::move(next));
}

QCoro::Task<std::vector<contracts::ControlValidationIssue>> ControlScenariosController::validate(
    QString channelId, ScenarioGraph graph, std::optional<QString> scenarioId) {
    const Json json = graph.toJson();
    if (state().catalog) {
        if (auto issue = tooBig(json, state().catalog.get(), tooBigText(*state().catalog)))
            co_return std::vector<contracts::ControlValidationIssue>{*issue};
    }
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto checked = ops.validateControlScenario(channelId, scenarioId, json);
    std::vector<contracts::ControlValidationIssue> issues = co_await std::move(checked);
    co_return issues;
}

QCoro::Task<contracts::ControlScenarioSaveResult> ControlScenariosController::save(
    QString channelId, bool enabled, ScenarioGraph graph, std::optional<std::int64_t> baseVersion,
    std::optional<QString> scenarioId) {
    const Json json = graph.toJson();
    if (state().catalog) {
        if (auto issue = tooBig(json, state().catalog.get(), tooBigText(*state().catalog)))
            co_return refused(*issue);
    }
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto saving = state::owned(aliveToken(),
                               ops.saveControlScenario(channelId, scenarioId, json, baseVersion, enabled));
    contracts::ControlScenarioSaveResult result = co_await saving;
    if (!result.saved) co_return result;
    bool listed = false;
    if (result.scenario && state().hasList(channelId))
        for (const auto& s : state().of(channelId))
            if (s.id == result.scenario->summary.id) listed = true;
    if (listed) {
        replaceSummary(channelId, result);
    } else {
        state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control.scenarios load"));
    }
    co_return result;
}

QCoro::Task<contracts::ControlScenarioSaveResult> ControlScenariosController::upload(QString channelId,
                                                                                     QString text) {
    const std::string bytes = text.toStdString();
    Json value;
    bool parsed = true;
    try {
        // The client's one JSON reader: refuses NUL bytes, out-of-range numbers and deep nesting too.
        value = json::parseJson(bytes);
    } catch (...) {
        parsed = false;
    }
    if (!parsed) {
        const i18n::Translator& tr = ref().read(i18n::translatorProvider);
        co_return refused(contracts::ControlValidationIssue{.rule = "bad_shape",
                                                            .severity = "error",
                                                            .scope = "format",
                                                            .text = tr.t("control.scenarios.notJson")});
    }
    auto reading = catalog();
    CatalogPtr known = co_await std::move(reading);
    if (known) {
        if (auto issue = tooBig(value, known.get(), tooBigText(*known))) co_return refused(*issue);
    }
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto sent = state::owned(aliveToken(), ops.uploadControlScenario(channelId, value));
    contracts::ControlScenarioSaveResult result = co_await sent;
    if (result.saved)
        state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control.scenarios load"));
    co_return result;
}

QCoro::Task<> ControlScenariosController::deleteScenario(QString channelId, QString scenarioId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto deleted = state::owned(aliveToken(), ops.deleteControlScenario(channelId, scenarioId));
    co_await deleted;
    if (!state().hasList(channelId)) co_return;
    ControlScenariosState next = state();
    std::erase_if(next.lists[channelId], [&](const auto& s) { return s.id == scenarioId; });
    change(std::move(next));
}

QCoro::Task<contracts::ControlScenarioSaveResult> ControlScenariosController::duplicate(QString channelId,
                                                                                        QString scenarioId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto made = state::owned(aliveToken(), ops.duplicateControlScenario(channelId, scenarioId));
    contracts::ControlScenarioSaveResult result = co_await made;
    if (result.saved)
        state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control.scenarios load"));
    co_return result;
}

QCoro::Task<contracts::ControlScenarioSaveResult> ControlScenariosController::setEnabled(QString channelId,
                                                                                         QString scenarioId,
                                                                                         bool enabled) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto set = state::owned(aliveToken(), ops.enableControlScenario(channelId, scenarioId, enabled));
    contracts::ControlScenarioSaveResult result = co_await set;
    if (result.saved) replaceSummary(channelId, result);
    co_return result;
}

QCoro::Task<> ControlScenariosController::orderScenarios(QString channelId, QStringList ids) {
    if (state().hasList(channelId)) {
        ControlScenariosState next = state();
        auto& list = next.lists[channelId];
        const auto place = [&](const contracts::ControlScenarioSummary& s) {
            const qsizetype at = ids.indexOf(s.id);
            return at < 0 ? ids.size() : at;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto& a, const auto& b) { return place(a) < place(b); });
        change(std::move(next));
    }
    std::exception_ptr failure;
    try {
        net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
        auto sent = state::owned(aliveToken(), ops.setControlScenarioOrder(channelId, ids));
        co_await sent;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control.scenarios load"));
    std::rethrow_exception(failure);
}

QCoro::Task<> ControlScenariosController::orderButtons(QString channelId, QStringList ids) {
    if (state().hasList(channelId)) {
        ControlScenariosState next = state();
        for (auto& s : next.lists[channelId]) {
            if (!s.button) continue;
            contracts::ControlScenarioButton b = *s.button;
            const qsizetype at = ids.lastIndexOf(s.id);
            b.order = at < 0 ? std::nullopt : std::optional<std::int64_t>(at);
            s.button = b;
        }
        change(std::move(next));
    }
    std::exception_ptr failure;
    try {
        net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
        auto sent = state::owned(aliveToken(), ops.setControlButtonOrder(channelId, ids));
        co_await sent;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control.scenarios load"));
    std::rethrow_exception(failure);
}

QCoro::Task<contracts::ControlScenarioSaveResult> ControlScenariosController::addButton(QString channelId,
                                                                                        ScenarioGraph graph) {
    auto saving = save(channelId, true, std::move(graph), std::nullopt, std::nullopt);
    contracts::ControlScenarioSaveResult result = co_await std::move(saving);
    if (!result.saved || !result.scenario || !state().hasList(channelId)) co_return result;
    for (const auto& s : state().of(channelId))
        if (s.id == result.scenario->summary.id) co_return result;
    ControlScenariosState next = state();
    next.lists[channelId].push_back(result.scenario->summary);
    change(std::move(next));
    co_return result;
}

QCoro::Task<std::optional<contracts::ControlNodeInputs>> ControlScenariosController::nodeInputs(
    QString channelId, ScenarioGraph graph, Json known, QString nodeId, std::optional<QString> scenarioId) {
    if (!d_->port || !d_->port->hasFeature(QStringLiteral("controlNodeInputs")))
        co_return std::optional<contracts::ControlNodeInputs>();
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto asked = ops.controlNodeInputs(channelId, scenarioId, graph.toJson(), nodeId, std::move(known));
    contracts::ControlNodeInputs inputs = co_await std::move(asked);
    co_return inputs;
}

QCoro::Task<contracts::ControlScenarioDetail> ControlScenariosController::get(QString channelId,
                                                                              QString scenarioId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto got = ops.controlScenario(channelId, scenarioId);
    contracts::ControlScenarioDetail detail = co_await std::move(got);
    co_return detail;
}

QCoro::Task<std::vector<contracts::ControlScenarioRef>> ControlScenariosController::refs(QString channelId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto got = ops.controlScenarioRefs(channelId);
    std::vector<contracts::ControlScenarioRef> out = co_await std::move(got);
    co_return out;
}

QCoro::Task<contracts::ControlNodeRunResult> ControlScenariosController::runNode(
    QString channelId, ScenarioGraph graph, Json known, QString nodeId, std::optional<QString> scenarioId) {
    net::ScenarioOps ops = ref().read(net::scenarioOpsProvider);
    auto ran = ops.runControlNode(channelId, scenarioId, graph.toJson(), nodeId, std::move(known));
    contracts::ControlNodeRunResult result = co_await std::move(ran);
    co_return result;
}

const state::NotifierProvider<ControlScenariosController> controlScenariosControllerProvider(
    "controlScenariosControllerProvider");

}  // namespace talemo::control

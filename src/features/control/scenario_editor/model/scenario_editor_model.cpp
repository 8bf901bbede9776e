#include "features/control/scenario_editor/model/scenario_editor_model.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/scenario_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {
const QString kNotFound = QStringLiteral("control_scenario_not_found");
}

ScenarioEditorModel::ScenarioEditorModel(state::ProviderContainer& graph, EditorInputs inputs, Hooks hooks)
    : container_(graph),
      inputs_(std::move(inputs)),
      hooks_(std::move(hooks)),
      clock_(graph.read(state::clockProvider)) {
    scenarioId = inputs_.scenarioId;
    // The runs of the control arrive as run updates; the marks, the output and the stop button follow them.
    runsWatch_ = container_.listen(
        controlScenariosControllerProvider,
        [this](const ControlScenariosState*, const ControlScenariosState&) { onRunUpdate(); });
}

void ScenarioEditorModel::onRunUpdate() {
    if (scenarioId) {
        const ControlScenariosState& st =
            container_.read(controlScenariosControllerProvider.notifier()).state();
        const auto* run = st.runOf(inputs_.channelId, *scenarioId);
        if (run && (!seenRun_ || !(*seenRun_ == *run))) {
            seenRun_ = *run;
            const i18n::Translator tr = container_.read(i18n::translatorProvider);
            if (run->status == u"running" && !run->trace) {
                // Progress without a trace: only the current node's mark moves.
                runState.running = *run;
                runState.trail = runTrail(*run);
            } else {
                runState.showRun(tr, *run);
            }
        }
    }
    redraw();
}

std::optional<bool> ScenarioEditorModel::nodeRunnable(const GraphNode& node) const {
    if (!catalog) return std::nullopt;
    const contracts::ControlPayload& c = control();
    return runnable(node, *catalog, c, [&c](const QString& kind) { return connectionUp(c, kind); });
}

std::optional<ScenarioEditorModel::TestAsk> ScenarioEditorModel::testAsk(const QString& id) const {
    if (!graph || !catalog) return std::nullopt;
    const GraphNode* node = graph->node(id);
    const contracts::CatalogNode* cn = node ? catalog->node(node->type) : nullptr;
    if (!cn) return std::nullopt;
    TestAsk ask;
    ask.catalogNode = *cn;
    ask.title = nodeTitle(*node, *catalog, name);
    ask.inputs =
        runInputs(*node, *graph, *catalog, inputs_.channelId, runState.known, refs, name, scenarioId);
    ask.known = runState.known;
    ask.form = cn->effect;
    for (const RunInput& i : ask.inputs)
        if (i.asked()) ask.form = true;
    if (cn->effect) {
        const i18n::Translator tr = container_.read(i18n::translatorProvider);
        ask.warning =
            tr.t(QStringLiteral("control.node.warn.") + cn->type, {{"control", inputs_.controlName}});
    }
    return ask;
}

QCoro::Task<> ScenarioEditorModel::sendTest(QString id, KnownValues known) {
    if (!graph || !catalog) co_return;
    const GraphNode* node = graph->node(id);
    const contracts::CatalogNode* found = node ? catalog->node(node->type) : nullptr;
    if (!found) co_return;
    const contracts::CatalogNode cn = *found;
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    const int seq = runState.startTest(id);
    const ScenarioGraph sent = *graph;
    try {
        auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
        auto ran = state::owned(lifetime_.token(),
                                scenarios.runNode(inputs_.channelId, sent, knownJson(known), id, scenarioId));
        const contracts::ControlNodeRunResult result = co_await ran;
        if (!graph) co_return;
        const GraphNode* now = graph->node(id);
        const QString title = now ? nodeTitle(*now, *catalog, name) : QString();
        const QDateTime at =
            QDateTime::fromMSecsSinceEpoch(clock_->wallNowMs()).toTimeZone(QTimeZone::systemTimeZone());
        if (runState.applyTest(id, seq, result, at, tr, title, cn, *graph)) {
            tab = 0;
            redraw();
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (hooks_.toast) hooks_.toast(error_texts::controlErrorText(tr, std::current_exception()));
    }
}

QCoro::Task<std::optional<contracts::ControlNodeInputs>> ScenarioEditorModel::previewInputs(
    QString id, KnownValues known) {
    if (!graph) co_return std::nullopt;
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    auto asked = scenarios.nodeInputs(inputs_.channelId, *graph, knownJson(known), id, scenarioId);
    std::optional<contracts::ControlNodeInputs> got = co_await std::move(asked);
    co_return got;
}

QCoro::Task<std::optional<contracts::ControlScenarioSummary>> ScenarioEditorModel::summary() {
    if (!scenarioId) co_return std::nullopt;
    const QString id = *scenarioId;
    const ControlScenariosState& st = container_.read(controlScenariosControllerProvider.notifier()).state();
    for (const auto& s : st.of(inputs_.channelId))
        if (s.id == id) co_return s;
    // Not in a loaded list (the editor was opened from the console): the server's own summary.
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    try {
        auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
        auto got = state::owned(lifetime_.token(), scenarios.get(inputs_.channelId, id));
        const contracts::ControlScenarioDetail detail = co_await got;
        co_return detail.summary;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (hooks_.toast) hooks_.toast(error_texts::controlErrorText(tr, std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> ScenarioEditorModel::stop() {
    const auto run = running();
    if (!run || !scenarioId || stopping) co_return;
    stopping = true;
    redraw();
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    try {
        auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
        auto stopped =
            state::owned(lifetime_.token(), scenarios.stopRun(inputs_.channelId, run->runId, *scenarioId));
        co_await stopped;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (hooks_.toast) hooks_.toast(error_texts::controlErrorText(tr, std::current_exception()));
    }
    stopping = false;
    redraw();
}

ScenarioEditorModel::~ScenarioEditorModel() {
    runsWatch_.close();
    lifetime_.end();
    checkTimer_.reset();
}

void ScenarioEditorModel::redraw() const {
    if (hooks_.redraw) hooks_.redraw();
}

const contracts::ControlPayload& ScenarioEditorModel::control() const {
    const ControlState& st = container_.read(controlControllerProvider.notifier()).state();
    const auto it = st.controls.find(inputs_.channelId);
    return it == st.controls.end() ? inputs_.control : it->second;
}

bool ScenarioEditorModel::readOnly() const {
    const contracts::ControlPayload& c = control();
    if (!scenarioId) return !c.canAny({QStringLiteral("control_create"), QStringLiteral("control_edit")});
    if (mine) return !mine->edit;
    return !c.can(u"control_edit");
}

bool ScenarioEditorModel::mayAddConnections() const {
    return !readOnly() && control().can(u"control_manage");
}

QString ScenarioEditorModel::snapshot() const {
    return graph ? QString::fromStdString(graph->toJson().dump()) : QString();
}

bool ScenarioEditorModel::gone(const std::exception_ptr& failure) const {
    return ControlController::errorCode(failure) == kNotFound;
}

void ScenarioEditorModel::applyDetail(const contracts::ControlScenarioDetail& detail, bool takeGraph) {
    const auto& s = detail.summary;
    if (takeGraph) {
        graph = ScenarioGraph::fromJson(detail.graph.json());
        ++graphEpoch_;
    }
    version = s.version;
    enabled = s.enabled;
    savedAt = s.savedAt;
    card = s.card;
    mine = s.mine;
    locked.clear();
    for (const QString& id : detail.locked) locked.insert(id);
    issues = detail.issues.toVector();
}

QCoro::Task<> ScenarioEditorModel::load() {
    const auto alive = lifetime_.token();
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    const QString channelId = inputs_.channelId;
    // The reads end when the account's scenarios go; the editor is tested on its own.
    const state::Owner owner(scenarios.aliveToken());
    try {
        auto catalogTask = state::owned(owner, scenarios.catalog());
        std::shared_ptr<const contracts::ControlCatalog> cat = co_await catalogTask;
        if (!alive) co_return;
        if (!cat) throw std::runtime_error(tr.t("control.editor.noCatalog").toStdString());
        std::vector<contracts::ControlScenarioRef> found;
        try {
            auto refsTask = state::owned(owner, scenarios.refs(channelId));
            found = co_await refsTask;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            found.clear();
        }
        if (!alive) co_return;
        std::optional<ScenarioGraph> opened;
        if (!scenarioId) {
            ScenarioGraph g;
            g.name = tr.t("control.editor.newName");
            if (inputs_.withButton) {
                g.name = tr.t("control.editor.newButton");
                g.nodes.push_back(GraphNode{
                    .id = QStringLiteral("n1"), .type = QStringLiteral("on_button"), .x = 40, .y = 60});
            }
            opened = std::move(g);
            dirty = true;
        } else {
            auto getTask = state::owned(owner, scenarios.get(channelId, *scenarioId));
            const contracts::ControlScenarioDetail detail = co_await getTask;
            if (!alive) co_return;
            applyDetail(detail, true);
            opened = graph;
            std::optional<contracts::ControlRunPayload> run;
            try {
                auto runTask = state::owned(owner, scenarios.lastRun(channelId, *scenarioId));
                run = co_await runTask;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                run.reset();
            }
            if (!alive) co_return;
            lastRun = run;
            // The state's run as it stands now is seen: only later updates replace the one just read.
            const ControlScenariosState& st = scenarios.state();
            if (const auto* held = st.runOf(channelId, *scenarioId)) seenRun_ = *held;
            if (run) runState.showRun(tr, *run);
        }
        catalog = cat;
        refs = std::move(found);
        graph = std::move(opened);
        ++graphEpoch_;
        name = graph->name;
        history.emplace(snapshot(), [clock = clock_] { return clock->monotonicNow(); });
        redraw();
        scheduleCheck();
        if (inputs_.focusNode) goTo(*inputs_.focusNode);
        state::spawnFor(lifetime_.token())(loadCards(), QStringLiteral("control.editor.cards"));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!alive) co_return;
        error = error_texts::controlErrorText(tr, std::current_exception());
        redraw();
    }
}

QCoro::Task<> ScenarioEditorModel::loadCards() {
    NamedIds names;
    try {
        net::ControlCardOps ops = container_.read(net::controlCardOpsProvider);
        auto listing = state::owned(lifetime_.token(), ops.listControlCards(inputs_.channelId));
        const auto listed = co_await listing;
        for (const auto& c : listed) names.emplace_back(c.card.id, c.card.name);
    } catch (...) {
        co_return;  // the card properties then read "card gone" for other cards than this one
    }
    if (names == cards) co_return;
    cards = std::move(names);
    redraw();
}

void ScenarioEditorModel::scheduleCheck() {
    if (!checkTimer_) {
        const auto alive = lifetime_.token();
        checkTimer_ = clock_->createTimer([this, alive] {
            if (!alive) return;
            {
                const state::Owner owner(lifetime_.token());
                state::spawnFor(owner)(runCheck(), QStringLiteral("control.editor.check"));
            }
        });
    }
    checkTimer_->stop();
    checkTimer_->start(std::chrono::milliseconds(300));
}

QCoro::Task<> ScenarioEditorModel::runCheck() {
    if (!graph) co_return;
    const int seq = ++checkSeq_;
    const int epoch = checkEpoch_;
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    try {
        auto task =
            state::owned(lifetime_.token(), scenarios.validate(inputs_.channelId, *graph, scenarioId));
        std::vector<contracts::ControlValidationIssue> answer = co_await task;
        if (seq != checkSeq_ || epoch != checkEpoch_) co_return;
        issues = std::move(answer);
        redraw();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (gone(std::current_exception())) scenarioGone();
    }
}

void ScenarioEditorModel::changed(std::optional<QString> coalesce) {
    if (graph && history) history->push(snapshot(), coalesce);
    dirty = true;
    redraw();
    scheduleCheck();
}

QCoro::Task<> ScenarioEditorModel::save() {
    if (!graph || saving || readOnly()) co_return;
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) graph->name = trimmed;
    saving = true;
    redraw();
    // What is sent; edits made while the save is in flight keep the page unsaved.
    const QString sent = snapshot();
    const bool sentEnabled = enabled;
    const bool wasNew = !scenarioId;
    ++checkEpoch_;
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    try {
        auto task = state::owned(lifetime_.token(),
                                 scenarios.save(inputs_.channelId, enabled, *graph, version, scenarioId));
        const contracts::ControlScenarioSaveResult result = co_await task;
        ++checkEpoch_;
        if (!result.saved) {
            issues = result.issues.toVector();
            showTab(1);
        } else {
            const auto features = container_.read(net::gatewayConnectionProvider.notifier()).state().features;
            if (result.scenario) {
                const auto& s = result.scenario->summary;
                if (wasNew && features.contains(QStringLiteral("controlScenarioRights")))
                    mine = s.mine
                               ? *s.mine
                               : contracts::ControlScenarioMine{.run = false, .edit = true, .delete_ = false};
                scenarioId = s.id;
                version = s.version;
                savedAt = s.savedAt.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)
                                              : s.savedAt;
                card = s.card;
            } else {
                if (wasNew && features.contains(QStringLiteral("controlScenarioRights")))
                    mine = contracts::ControlScenarioMine{.run = false, .edit = true, .delete_ = false};
                savedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            }
            issues = result.issues.toVector();
            dirty = snapshot() != sent || enabled != sentEnabled;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (gone(std::current_exception()))
            scenarioGone();
        else if (hooks_.toast)
            hooks_.toast(error_texts::controlErrorText(tr, std::current_exception()));
    }
    saving = false;
    redraw();
}

QCoro::Task<> ScenarioEditorModel::toggleEnabled(bool value) {
    if (!scenarioId) {
        enabled = value;
        redraw();
        changed();
        co_return;
    }
    if (switching) co_return;
    const i18n::Translator tr = container_.read(i18n::translatorProvider);
    switching = true;
    auto& scenarios = container_.read(controlScenariosControllerProvider.notifier());
    try {
        auto task =
            state::owned(lifetime_.token(), scenarios.setEnabled(inputs_.channelId, *scenarioId, value));
        const contracts::ControlScenarioSaveResult result = co_await task;
        if (result.saved) {
            enabled = value;
            if (result.scenario) {
                const std::int64_t next = result.scenario->summary.version;
                // Only our own step: another member's save in between keeps the version we edit on.
                if (version && next == *version + 1)
                    version = next;
                else if (!version || next != *version) {
                    if (hooks_.toast) hooks_.toast(tr.t("control.editor.changedElsewhere"));
                }
            }
        } else {
            issues = result.issues.toVector();
            showTab(1);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (hooks_.toast) hooks_.toast(error_texts::controlErrorText(tr, std::current_exception()));
    }
    switching = false;
    redraw();
}

void ScenarioEditorModel::scenarioGone() {
    if (!scenarioId) return;
    scenarioId.reset();
    version.reset();
    savedAt.reset();
    dirty = true;
    redraw();
    if (hooks_.toast) hooks_.toast(container_.read(i18n::translatorProvider).t("control.editor.gone"));
    scheduleCheck();
}

void ScenarioEditorModel::showTab(int next) {
    tab = next;
    if (memory.bottomFolded) memory.keepBottom(false);
    redraw();
    if (next == 2 && historyServed() && scenarioId)
        state::spawnFor(lifetime_.token())(loadRuns(), QStringLiteral("control.editor.runs"));
}

bool ScenarioEditorModel::historyServed() const {
    return container_.read(net::gatewayConnectionProvider.notifier())
        .state()
        .features.contains(QStringLiteral("controlRunHistory"));
}

QCoro::Task<> ScenarioEditorModel::loadRuns() {
    if (!scenarioId) co_return;
    runsLoading = true;
    const net::ScenarioOps ops = container_.read(net::scenarioOpsProvider);
    std::vector<contracts::ControlRunSummary> found;
    bool failed = false;
    try {
        auto task = state::owned(lifetime_.token(), ops.controlRuns(inputs_.channelId, *scenarioId));
        found = co_await task;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failed = true;
    }
    runsLoading = false;
    runsFailed = failed;
    if (failed)
        runs.reset();
    else
        runs = std::move(found);
    redraw();
}

void ScenarioEditorModel::rename(const QString& text) {
    editingName = false;
    if (!graph) return;
    name = text;
    graph->name = text.trimmed();
    redraw();
    changed();
}

bool ScenarioEditorModel::travel(bool back) {
    if (!graph || !history || readOnly()) return false;
    const auto to = back ? history->undo() : history->redo();
    if (!to) return false;
    graph = ScenarioGraph::fromJson(Json::parse(to->toStdString()));
    ++graphEpoch_;
    name = graph->name;
    // The selection keeps, in its order, the ids the new graph holds.
    selected.removeIf([this](const QString& id) { return !graph->node(id); });
    ++checkEpoch_;
    dirty = true;
    redraw();
    scheduleCheck();
    return true;
}

// ---- the view

void ScenarioEditorModel::setView(const ViewTransform& next) {
    moveView(next);
    redraw();
}

const ViewTransform& ScenarioEditorModel::moveView(const ViewTransform& next) {
    view = ViewTransform{next.origin, clampZoom(next.zoom)};
    return view;
}

void ScenarioEditorModel::setViewSize(QSizeF size) {
    viewSize = size;
    if (pendingGoTo_ && !size.isEmpty()) goTo(*std::exchange(pendingGoTo_, std::nullopt));
}

void ScenarioEditorModel::goTo(const QString& id) {
    if (!graph || !catalog || !graph->node(id)) return;
    selected = {id};
    redraw();
    // Opened at a node before the canvas had a size: it is centred once the size is known.
    if (!viewSize || viewSize->isEmpty()) {
        pendingGoTo_ = id;
        return;
    }
    pendingGoTo_.reset();
    const GraphNode* node = graph->node(id);
    const auto& ls = layouts();
    const auto it = ls.constFind(id);
    const QSizeF size = it == ls.constEnd() ? QSizeF() : (*it)->size;
    view.origin = centreOn(QRectF(QPointF(node->x, node->y), size), *viewSize, view.zoom);
    redraw();
}

void ScenarioEditorModel::fit() {
    if (!graph || !catalog || !viewSize || graph->nodes.empty()) return;
    const CanvasScene scene(*graph, layouts(), catalog.get(), view.zoom);
    const auto box = scene.bounds(selected);
    if (!box) return;
    view = fitView(*box, *viewSize);
    redraw();
}

void ScenarioEditorModel::tapNode(const QString& id, Modifiers mods) {
    if (mods == Modifiers::ctrl) {
        if (selected.contains(id))
            selected.removeAll(id);
        else
            selected << id;
    } else if (mods == Modifiers::shift) {
        if (!selected.contains(id)) selected << id;
    } else {
        selected = {id};
    }
    redraw();
}

void ScenarioEditorModel::tapEmpty(Modifiers mods) {
    if (mods == Modifiers::none) selected.clear();
    redraw();
}

void ScenarioEditorModel::frame(const QStringList& ids, Modifiers mods) {
    if (mods == Modifiers::ctrl) {
        for (const QString& id : ids) selected.removeAll(id);
    } else if (mods == Modifiers::shift) {
        for (const QString& id : ids)
            if (!selected.contains(id)) selected << id;
    } else {
        selected = ids;
    }
    redraw();
}

void ScenarioEditorModel::moveNode(const QString& id, QPointF delta) {
    if (!graph || !graph->node(id)) return;
    // Dragging a selected node drags the selection; an unselected one is selected alone first.
    const bool quiet = selected.contains(id) && dirty;
    if (!selected.contains(id)) selected = {id};
    for (const QString& each : selected)
        if (GraphNode* n = graph->node(each)) {
            n->x = std::clamp(n->x + delta.x(), -kGraphCoordinateLimit, kGraphCoordinateLimit);
            n->y = std::clamp(n->y + delta.y(), -kGraphCoordinateLimit, kGraphCoordinateLimit);
        }
    ++moves;
    if (quiet) return;
    dirty = true;
    redraw();
}

namespace {

QString pinTypeAt(const LayoutMap& layouts, const QString& node, const QString& pin, bool output) {
    const auto l = layouts.constFind(node);
    if (l == layouts.constEnd()) return QStringLiteral("any");
    return (*l)->typeOf(pin, output);
}

}  // namespace

Json ScenarioEditorModel::startProps(const contracts::CatalogNode& cn) {
    Json props = Json::object();
    for (const auto& prop : cn.props) {
        const Json value = prop.defaultValue.json();
        if (value.is_null() || prop.kind == u"channel" || prop.kind == u"scenario") continue;
        props[prop.name.toStdString()] = value;
    }
    return props;
}

void ScenarioEditorModel::connect(const GraphWire& wire, std::optional<QString> coalesce) {
    if (!graph || !catalog || readOnly()) return;
    const LayoutMap& l = layouts();
    const QString toType = pinTypeAt(l, wire.toNode, wire.toPin, false);
    const QString fromType = pinTypeAt(l, wire.fromNode, wire.fromPin, true);
    if (!catalog->fits(fromType, toType)) return;
    if (castToArray(wire, fromType, toType, coalesce)) return;
    auto& wires = graph->wires;
    if (toType == u"exec")
        std::erase_if(wires, [&](const GraphWire& w) {
            return w.fromNode == wire.fromNode && w.fromPin == wire.fromPin;
        });
    else
        std::erase_if(wires,
                      [&](const GraphWire& w) { return w.toNode == wire.toNode && w.toPin == wire.toPin; });
    if (std::find(wires.begin(), wires.end(), wire) == wires.end()) wires.push_back(wire);
    changed(std::move(coalesce));
}

void ScenarioEditorModel::setValue(const QString& id, const QString& pin, std::optional<Json> value) {
    if (!graph || readOnly() || locked.contains(id)) return;
    GraphNode* node = graph->node(id);
    if (!node) return;
    if (!node->values.is_object()) node->values = Json::object();
    const std::string key = pin.toStdString();
    if (value)
        node->values[key] = *value;
    else
        node->values.erase(key);
    changed(QStringLiteral("value:%1:%2").arg(id, pin));
}

void ScenarioEditorModel::disconnect(const QString& node, const QString& pin, bool output) {
    if (!graph || readOnly()) return;
    std::erase_if(graph->wires, [&](const GraphWire& w) {
        return output ? (w.fromNode == node && w.fromPin == pin) : (w.toNode == node && w.toPin == pin);
    });
    changed();
}

std::optional<QString> ScenarioEditorModel::addNode(const QString& type, QPointF at,
                                                    std::optional<QString> coalesce, const Json& props) {
    if (!graph || !catalog || readOnly()) return std::nullopt;
    const auto* cn = catalog->node(type);
    if (!cn) return std::nullopt;
    GraphNode node{.id = graph->freshId(), .type = type, .x = at.x(), .y = at.y()};
    node.props = startProps(*cn);
    if (props.is_object())
        for (auto it = props.begin(); it != props.end(); ++it) node.props[it.key()] = it.value();
    graph->nodes.push_back(node);
    selected = {node.id};
    changed(std::move(coalesce));
    return node.id;
}

bool ScenarioEditorModel::promote(const WireDrag& drag) {
    if (!graph || !catalog || readOnly()) return false;
    QString type = drag.type;
    if (type == u"exec") return false;
    if (type == u"any") type = QStringLiteral("json");
    if (type == u"channel") type = QStringLiteral("string");
    static const QRegularExpression kBase(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]{0,35}$"));
    static const QStringList kReserved{"in", "then", "done", "failed", "default"};
    const QString base = kBase.match(drag.pin).hasMatch() && !kReserved.contains(drag.pin)
                             ? drag.pin
                             : QStringLiteral("value");
    const auto taken = [&](const QString& n) {
        const auto in = [&](const std::vector<GraphValue>& list) {
            return std::any_of(list.begin(), list.end(), [&](const GraphValue& v) { return v.name == n; });
        };
        return in(graph->variables) || in(graph->inputs);
    };
    QString name = base;
    for (int k = 2; taken(name); ++k) name = base + QString::number(k);
    const QString nodeType = drag.output ? QStringLiteral("set_variable") : QStringLiteral("get_variable");
    const auto* cn = catalog->node(nodeType);
    if (!cn) return false;
    GraphValue variable;
    variable.name = name;
    variable.setting = false;
    variable.type = type;
    graph->variables.push_back(variable);
    Json probeProps = Json::object();
    probeProps["variable"] = name.toStdString();
    const auto landing = this->landing(*cn, drag, false, probeProps);
    if (!landing) {
        graph->variables.pop_back();
        return false;
    }
    const QString tag = QStringLiteral("promote:%1").arg(clock_->monotonicNow().count());
    Json props = Json::object();
    props["variable"] = name.toStdString();
    const auto id = addNode(nodeType, drag.end - landing->at, tag, props);
    if (!id) {
        graph->variables.pop_back();
        return false;
    }
    connect(drag.output ? GraphWire{drag.node, drag.pin, *id, landing->pin.name}
                        : GraphWire{*id, landing->pin.name, drag.node, drag.pin},
            tag);
    return true;
}

QPointF ScenarioEditorModel::eventPlace() const {
    if (!viewSize || viewSize->isEmpty()) return {60, 60};
    const QPointF centre(viewSize->width() / 2, viewSize->height() / 2);
    return view.toField(centre) - QPointF(110, 40);
}

std::optional<QString> ScenarioEditorModel::single() const {
    if (selected.size() == 1) return selected.front();
    return std::nullopt;
}

// ---- derived

NodeMeasure& ScenarioEditorModel::measure() {
    if (!measure_) measure_ = std::make_unique<NodeMeasure>();
    return *measure_;
}

void ScenarioEditorModel::useMeasure(QFont base, double scale) {
    if (measure_ && measure_->fits(base, scale)) return;
    measure_ = std::make_unique<NodeMeasure>(std::move(base), scale);
}

const LayoutMap& ScenarioEditorModel::layouts() {
    if (!graph || !catalog) {
        layouts_.clear();
        return layouts_;
    }
    QHash<QString, QStringList> wired;
    for (const GraphWire& w : graph->wires) wired[w.toNode] << w.toPin;
    NodeMeasure& m = measure();
    QString refsText;
    for (const auto& r : refs) refsText += r.id + QLatin1Char('\x1f') + r.name + QLatin1Char('\x1f');
    LayoutKey key{catalog.get(), &m, refsText,
                  inputs_.channelId + QChar(0) + scenarioId.value_or(QString()) + QChar(0) + name,
                  graph->valueShape()};
    if (!layoutKey_ || !(*layoutKey_ == key)) {
        layoutCache_.clear();
        layoutKey_ = key;
    }
    const KnotTypes knots(*graph, *catalog, inputs_.channelId, refs, scenarioId);
    LayoutMap next;
    next.reserve(static_cast<qsizetype>(graph->nodes.size()));
    for (const GraphNode& node : graph->nodes) {
        QStringList pins = wired.value(node.id);
        pins.sort();
        std::optional<QString> signature;
        if (node.type != u"reroute") {
            Json list = Json::array({node.type.toStdString(), node.values, node.props, Json::array()});
            for (const QString& p : pins) list[3].push_back(p.toStdString());
            list.push_back(nullptr);
            list.push_back(nullptr);
            signature = QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
        const auto cached = layoutCache_.constFind(node.id);
        if (signature && cached != layoutCache_.constEnd() && cached->first == *signature) {
            next.insert(node.id, cached->second);
            continue;
        }
        QSet<QString> set(pins.begin(), pins.end());
        auto laid = std::make_shared<const NodeLayout>(NodeLayout::of(node, *graph, *catalog, m, set,
                                                                      {.controlId = inputs_.channelId,
                                                                       .refs = &refs,
                                                                       .scenarioName = name,
                                                                       .selfId = scenarioId,
                                                                       .knots = &knots}));
        next.insert(node.id, laid);
        if (signature) layoutCache_.insert(node.id, {*signature, laid});
    }
    if (layoutCache_.size() > static_cast<qsizetype>(graph->nodes.size())) {
        for (auto it = layoutCache_.begin(); it != layoutCache_.end();) {
            if (!graph->node(it.key()))
                it = layoutCache_.erase(it);
            else
                ++it;
        }
    }
    layouts_ = std::move(next);
    return layouts_;
}

QSet<QString> ScenarioEditorModel::errorNodes() const {
    QSet<QString> out;
    for (const auto& i : issues)
        if (i.node && i.severity == u"error") out.insert(*i.node);
    return out;
}

QSet<QString> ScenarioEditorModel::warningNodes() const {
    QSet<QString> out;
    for (const auto& i : issues)
        if (i.node && i.severity == u"warning") out.insert(*i.node);
    return out;
}

QHash<QString, MissingConnection> ScenarioEditorModel::missing() const {
    QHash<QString, MissingConnection> out;
    if (!graph || !catalog) return out;
    for (const auto& i : issues) {
        if (i.rule != u"connection_missing" || !i.node) continue;
        const GraphNode* node = graph->node(*i.node);
        if (!node) continue;
        const auto* cn = catalog->node(node->type);
        if (!cn || !cn->requires_) continue;
        out.insert(*i.node, MissingConnection{*cn->requires_, i.text});
    }
    return out;
}

}  // namespace talemo::control

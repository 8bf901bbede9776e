// The editor page's state on the fake gateway: new scenarios, loading, saves and their answers, the
// first save with rights, the scenario gone, the enable switch's version, out-of-order validations, edits
// made during a save, the page closed mid-request, and the cached node layouts.
#include "features/control/scenario_editor/model/scenario_editor_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/number_text.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/control_scenarios_controller.h"
#include "manual_clock.h"
#include "scenario_editor_world.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;
using test::FakeGateway;

namespace {

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = true,
                .features = {"controlScenarios", "controlScenarioRights"}};
    }
};

contracts::ControlPayload controlOf(const char* level) {
    return contracts::ControlPayload::fromJson(
        Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", level}});
}

Json graphJson(const char* name = "Greeter") {
    return Json{
        {"format_version", 1},
        {"name", name},
        {"inputs", Json::array()},
        {"outputs", Json::array()},
        {"variables", Json::array()},
        {"nodes",
         Json::array(
             {Json{{"id", "n1"}, {"type", "on_button"}, {"x", 0}, {"y", 0}},
              Json{{"id", "n2"}, {"type", "log"}, {"x", 300}, {"y", 0}, {"values", {{"text", "hi"}}}}})},
        {"wires", Json::array({Json{{"from", {{"node", "n1"}, {"pin", "exec"}}},
                                    {"to", {{"node", "n2"}, {"pin", "exec"}}}}})}};
}

Json detail(std::int64_t version, const char* id = "sc1") {
    return Json{{"id", id},
                {"name", "Greeter"},
                {"enabled", true},
                {"version", version},
                {"savedAt", "2026-12-31T10:00:00Z"},
                {"graph", graphJson()},
                {"issues", Json::array()},
                {"locked", Json::array({"n2"})}};
}

Json issue(const char* text, const char* node = "n2", const char* severity = "error") {
    return Json{{"rule", "x"}, {"severity", severity}, {"text", text}, {"node", node}};
}

class EditorModelTest : public ::testing::Test {
protected:
    EditorModelTest() {
        fake->setConnected(true);
        fake->setFeatures({"controlScenarios", "controlScenarioRights"});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
        });
        fake->reply("control:catalog", j(kCatalogAnswer), {.times = 0});
        fake->reply("control:scenario:refs", Json{{"scenarios", Json::array()}}, {.times = 0});
        fake->reply("control:run:get", Json{{"run", nullptr}}, {.times = 0});
    }
    ~EditorModelTest() override {
        model.reset();
        container.reset();
        state::drainMicrotasks();
    }
    void open(std::optional<QString> id, const char* level = "edit", bool withButton = false) {
        model = std::make_unique<ScenarioEditorModel>(
            *container,
            EditorInputs{.channelId = "c1",
                         .controlName = "Lab",
                         .control = controlOf(level),
                         .scenarioId = id,
                         .withButton = withButton},
            ScenarioEditorModel::Hooks{.redraw = [] {}, .toast = [this](const QString& t) { toasts << t; }});
        model->useMeasure(testFont(), 1);
        state::spawn(model->load(), "load");
        settle();
    }
    void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    QString tr(const char* key) { return container->read(i18n::translatorProvider).t(key); }
    // The badge of a 50 ms run in the interface language.
    QString badge50() const {
        const i18n::Translator t = container->read(i18n::translatorProvider);
        return t.t("control.node.badge", {{"s", i18n::decimalText(QStringLiteral("0.05"), t.language())}});
    }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<ScenarioEditorModel> model;
    QStringList toasts;
};

TEST_F(EditorModelTest, ANewScenarioWithAButtonIsUnsavedAndSendsNothing) {
    open(std::nullopt, "edit", true);
    ASSERT_TRUE(model->graph);
    EXPECT_EQ(model->graph->name, tr("control.editor.newButton"));
    ASSERT_EQ(model->graph->nodes.size(), 1u);
    EXPECT_EQ(model->graph->nodes[0].id, "n1");
    EXPECT_EQ(model->graph->nodes[0].x, 40);
    EXPECT_EQ(model->graph->nodes[0].y, 60);
    EXPECT_TRUE(model->dirty);
    EXPECT_TRUE(fake->payloads("control:scenario:save").empty());
    EXPECT_FALSE(model->travel(true));  // the history holds the new graph alone

    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(1, "sc9")}});
    state::spawn(model->save(), "save");
    settle();
    const auto sent = fake->payloads("control:scenario:save");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].contains("scenarioId"));
    EXPECT_FALSE(sent[0].contains("baseVersion"));
    EXPECT_EQ(model->scenarioId, "sc9");
    EXPECT_FALSE(model->dirty);
}

TEST_F(EditorModelTest, ANewScenarioWithoutTheRightsIsReadOnlyAndLeavesWithoutAsking) {
    open(std::nullopt, "console");
    EXPECT_EQ(model->graph->name, tr("control.editor.newName"));
    EXPECT_TRUE(model->readOnly());
    EXPECT_TRUE(model->dirty);
    EXPECT_FALSE(model->leaveAsks());
}

TEST_F(EditorModelTest, LoadingTakesTheSummaryAndTheLockedNodes) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->graph);
    EXPECT_EQ(model->version, 3);
    EXPECT_TRUE(model->locked.contains("n2"));
    EXPECT_FALSE(model->dirty);
    EXPECT_FALSE(model->travel(true));
    EXPECT_FALSE(model->readOnly());
}

TEST_F(EditorModelTest, AFailedLoadShowsItsText) {
    fake->refuse("control:scenario:get", "control:scenario:get: control_scenario_not_found");
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->error);
    EXPECT_FALSE(model->graph);
}

TEST_F(EditorModelTest, EditsMadeDuringASaveStayUnsaved) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(2)}}, {.delay = 200ms});
    model->rename("Before");
    state::spawn(model->save(), "save");
    settle();
    // The user goes on editing while the answer is under way.
    model->graph->nodes[0].x += 40;
    model->changed();
    advance(200ms);
    EXPECT_EQ(model->version, 2);
    EXPECT_TRUE(model->dirty) << "the moved node was never saved";
    EXPECT_FALSE(model->saving);

    // A save with nothing changed meanwhile ends saved.
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(3)}});
    state::spawn(model->save(), "save");
    settle();
    EXPECT_FALSE(model->dirty);
    EXPECT_EQ(fake->payloads("control:scenario:save").back()["baseVersion"], 2);
}

TEST_F(EditorModelTest, OnlyTheNewestValidationApplies) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    fake->reply("control:scenario:validate", Json{{"issues", Json::array({issue("old graph")})}},
                {.delay = 500ms});
    fake->reply("control:scenario:validate", Json{{"issues", Json::array()}}, {.delay = 10ms});
    // The load's own validation goes out first, with the slow answer.
    advance(300ms);
    model->graph->nodes[1].values["text"] = "fixed";
    model->changed();
    advance(300ms);
    advance(10ms);
    EXPECT_TRUE(model->issues.empty());
    advance(500ms);
    EXPECT_TRUE(model->issues.empty()) << "the old graph's issues came late and must not win";
}

TEST_F(EditorModelTest, AValidationSentBeforeASaveDoesNotDimTheSavedScenario) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    fake->reply("control:scenario:validate", Json{{"issues", Json::array({issue("stale")})}},
                {.delay = 400ms});
    model->changed();
    advance(300ms);  // the check is out
    fake->reply("control:scenario:save",
                Json{{"saved", true}, {"scenario", detail(2)}, {"issues", Json::array()}});
    state::spawn(model->save(), "save");
    settle();
    advance(400ms);
    EXPECT_TRUE(model->errorNodes().isEmpty());
    EXPECT_FALSE(model->dirty);
}

TEST_F(EditorModelTest, ARefusedSaveShowsItsIssuesAndStaysUnsaved) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    model->changed();
    fake->reply("control:scenario:save", Json{{"saved", false}, {"issues", Json::array({issue("broken")})}});
    state::spawn(model->save(), "save");
    settle();
    EXPECT_TRUE(model->dirty);
    EXPECT_EQ(model->tab, 1);
    EXPECT_TRUE(model->errorNodes().contains("n2"));
}

TEST_F(EditorModelTest, TheFirstSaveWithRightsKeepsTheAuthorEditing) {
    open(std::nullopt);
    Json saved = detail(1, "sc5");
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", saved}});
    state::spawn(model->save(), "save");
    settle();
    ASSERT_TRUE(model->mine);
    EXPECT_TRUE(model->mine->edit);
    EXPECT_FALSE(model->mine->run);
    EXPECT_FALSE(model->readOnly());
}

TEST_F(EditorModelTest, AScenarioGoneOnTheServerBecomesNew) {
    fake->reply("control:scenario:get", detail(4));
    open(QStringLiteral("sc1"));
    fake->refuse("control:scenario:save", "control:scenario:save: control_scenario_not_found");
    state::spawn(model->save(), "save");
    settle();
    EXPECT_FALSE(model->scenarioId);
    EXPECT_FALSE(model->version);
    EXPECT_TRUE(model->dirty);
    EXPECT_TRUE(toasts.contains(tr("control.editor.gone")));
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(1, "sc2")}});
    state::spawn(model->save(), "save");
    settle();
    EXPECT_FALSE(fake->payloads("control:scenario:save").back().contains("baseVersion"));
}

TEST_F(EditorModelTest, TheSwitchAdoptsOnlyItsOwnVersionStep) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    Json next = detail(4);
    next["enabled"] = false;
    fake->reply("control:scenario:enable", Json{{"saved", true}, {"scenario", next}});
    state::spawn(model->toggleEnabled(false), "enable");
    settle();
    EXPECT_EQ(model->version, 4);
    EXPECT_FALSE(model->enabled);
    EXPECT_FALSE(model->dirty);

    // Another member saved in between: the answer's version jumps; ours stays, and the user is told.
    fake->reply("control:scenario:enable", Json{{"saved", true}, {"scenario", detail(7)}});
    state::spawn(model->toggleEnabled(true), "enable");
    settle();
    EXPECT_EQ(model->version, 4);
    EXPECT_TRUE(toasts.contains(tr("control.editor.changedElsewhere")));
}

TEST_F(EditorModelTest, ThePageClosedMidRequestTouchesNothing) {
    fake->reply("control:scenario:get", detail(1), {.delay = 300ms});
    open(QStringLiteral("sc1"));
    model.reset();
    advance(300ms);  // the answer lands on a closed page
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(2)}}, {.delay = 200ms});
    fake->reply("control:scenario:validate", Json{{"issues", Json::array()}}, {.delay = 200ms});
    model->changed();
    advance(300ms);
    state::spawn(model->save(), "save");
    settle();
    model.reset();
    advance(300ms);
    SUCCEED();
}

// The account goes (switched away, signed out) while the editor's switch and save wait for the server:
// the answers that come after it are no failures of the editor, which says nothing.
TEST_F(EditorModelTest, AnswersAfterTheAccountWentAreNoFailures) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    fake->reply("control:scenario:enable", Json{{"saved", true}, {"scenario", detail(4)}}, {.delay = 300ms});
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", detail(5)}}, {.delay = 300ms});
    const state::Owner editor(model->alive());
    state::spawnFor(editor)(model->toggleEnabled(false), "enable");
    state::spawnFor(editor)(model->save(), "save");
    settle();
    ASSERT_EQ(fake->payloads("control:scenario:enable").size(), 1u);
    ASSERT_EQ(fake->payloads("control:scenario:save").size(), 1u);
    container->dispose();
    advance(300ms);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(model->version, 3);
}

TEST_F(EditorModelTest, MovesNeverLayANodeOutAgain) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    const LayoutMap first = model->layouts();
    ASSERT_EQ(first.size(), 2);
    model->moveNode("n1", {30, 10});
    const LayoutMap moved = model->layouts();
    EXPECT_EQ(moved["n1"].get(), first["n1"].get());
    EXPECT_EQ(moved["n2"].get(), first["n2"].get());
    // A value change lays out only its node; a rename all of them.
    model->graph->nodes[1].values["text"] = "a longer text for the field";
    const LayoutMap valued = model->layouts();
    EXPECT_EQ(valued["n1"].get(), first["n1"].get());
    EXPECT_NE(valued["n2"].get(), first["n2"].get());
    model->name = "Renamed";
    const LayoutMap renamed = model->layouts();
    EXPECT_NE(renamed["n1"].get(), first["n1"].get());
}

TEST_F(EditorModelTest, SelectionFitAndGoingToANode) {
    fake->reply("control:scenario:get", detail(1));
    open(QStringLiteral("sc1"));
    model->setViewSize({1000, 600});
    model->tapNode("n1", Modifiers::none);
    model->tapNode("n2", Modifiers::shift);
    EXPECT_EQ(model->selected, (QStringList{"n1", "n2"}));
    model->tapNode("n1", Modifiers::ctrl);
    EXPECT_EQ(model->selected, QStringList{"n2"});
    model->tapEmpty(Modifiers::shift);
    EXPECT_EQ(model->selected, QStringList{"n2"});
    model->tapEmpty(Modifiers::none);
    EXPECT_TRUE(model->selected.isEmpty());
    model->frame({"n1", "n2"}, Modifiers::none);
    model->frame({"n2"}, Modifiers::ctrl);
    EXPECT_EQ(model->selected, QStringList{"n1"});
    model->selected.clear();
    model->fit();
    EXPECT_LE(model->view.zoom, 1.0);
    EXPECT_FALSE(model->dirty);
    model->goTo("n2");
    EXPECT_EQ(model->selected, QStringList{"n2"});
    const QSizeF size = model->layouts()["n2"]->size;
    const QPointF centre =
        model->view.toScreen(QPointF(300, 0) + QPointF(size.width() / 2, size.height() / 2));
    EXPECT_NEAR(centre.x(), 500, 1e-6);
    EXPECT_NEAR(centre.y(), 300, 1e-6);
    model->goTo("nowhere");
    EXPECT_EQ(model->selected, QStringList{"n2"});
}

}  // namespace

TEST_F(EditorModelTest, WiresLandOnFittingPinsAndKeepOneWireWhereOneBelongs) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->graph);
    const auto has = [&](const GraphWire& w) {
        const auto& ws = model->graph->wires;
        return std::find(ws.begin(), ws.end(), w) != ws.end();
    };
    model->connect({"n1", "player", "n2", "text"});
    EXPECT_TRUE(has({"n1", "player", "n2", "text"}));
    EXPECT_TRUE(model->dirty);
    // A data input takes one wire: a new one replaces it.
    const auto number = model->addNode("number", {0, 200});
    ASSERT_EQ(number, "n3");
    EXPECT_EQ(model->selected, QStringList{"n3"});
    model->connect({"n3", "value", "n2", "text"});
    EXPECT_TRUE(has({"n3", "value", "n2", "text"}));
    EXPECT_FALSE(has({"n1", "player", "n2", "text"}));
    // A flow output leads to one place.
    const auto log = model->addNode("log", {600, 0});
    model->connect({"n1", "exec", *log, "exec"});
    EXPECT_TRUE(has({"n1", "exec", *log, "exec"}));
    EXPECT_FALSE(has({"n1", "exec", "n2", "exec"}));
    // A text does not fit a toggle.
    const auto toggle = model->addNode("toggle", {600, 200});
    const auto before = model->graph->wires.size();
    model->connect({"n1", "player", *toggle, "on"});
    EXPECT_EQ(model->graph->wires.size(), before);
    // Alt on a pin drops its wires.
    model->disconnect("n2", "text", false);
    EXPECT_FALSE(has({"n3", "value", "n2", "text"}));
    EXPECT_FALSE(model->addNode("no_such_type", {0, 0}));
}

TEST_F(EditorModelTest, AWireLetGoOnTheFieldIsKeptInANewVariableAndUndoneInOneStep) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->graph);
    const auto number = model->addNode("number", {0, 200});
    ASSERT_TRUE(number);
    const QString before = model->snapshot();
    const WireDrag drag{*number, "value", true, "number", QPointF(500, 300), QPointF(120, 220)};
    ASSERT_TRUE(model->promote(drag));
    ASSERT_EQ(model->graph->variables.size(), 1u);
    EXPECT_EQ(model->graph->variables[0].name, "value");
    EXPECT_EQ(model->graph->variables[0].type, "number");
    const GraphNode& set = model->graph->nodes.back();
    EXPECT_EQ(set.type, "set_variable");
    EXPECT_EQ(set.propString("variable"), "value");
    const auto& wires = model->graph->wires;
    EXPECT_NE(std::find(wires.begin(), wires.end(), GraphWire{*number, "value", set.id, "value"}),
              wires.end());
    // The "value" pin of the new node lies under the drop point.
    const auto& l = model->layouts();
    const auto at = l.value(set.id)->inputAt("value");
    ASSERT_TRUE(at);
    EXPECT_EQ(QPointF(set.x, set.y) + *at, QPointF(500, 300));
    // A second promote of the same pin, later, takes the next free name.
    advance(3s);
    ASSERT_TRUE(model->promote(drag));
    EXPECT_EQ(model->graph->variables.back().name, "value2");
    // Node and wire go back together.
    model->travel(true);
    model->travel(true);
    EXPECT_EQ(model->snapshot(), before);
    // A flow wire has no value to keep.
    EXPECT_FALSE(model->promote(WireDrag{"n1", "exec", true, "exec", QPointF(0, 0), QPointF(0, 0)}));
}

TEST_F(EditorModelTest, TheFirstEventGoesToTheMiddleOfTheView) {
    open(std::nullopt);
    EXPECT_EQ(model->eventPlace(), QPointF(60, 60));
    model->setViewSize(QSizeF(800, 600));
    model->view = ViewTransform{{100, 50}, 0.5};
    EXPECT_EQ(model->eventPlace(), QPointF((400 - 100) / 0.5 - 110, (300 - 50) / 0.5 - 40));
}

TEST_F(EditorModelTest, ARunningRunCanBeStoppedFromTheEditor) {
    fake->reply("control:scenario:get", detail(3));
    fake->reply("control:run:get",
                Json{{"run",
                      {{"scenarioId", "sc1"},
                       {"trigger", "manual"},
                       {"actor", {{"kind", "user"}, {"id", "u1"}, {"name", "Anna"}}},
                       {"status", "running"},
                       {"startedAt", "2026-12-31T10:00:00Z"},
                       {"runId", "r7"}}}},
                {.first = true});
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->running());
    fake->reply("control:run:stop", Json::object(), {.delay = 200ms});
    state::spawn(model->stop(), "stop");
    settle();
    EXPECT_TRUE(model->stopping);  // the stop button shows it busy
    advance(300ms);
    const auto sent = fake->payloads("control:run:stop");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("runId", ""), "r7");
    EXPECT_EQ(sent[0].value("scenarioId", ""), "sc1");
    EXPECT_FALSE(model->stopping);
    // A failed stop is told.
    fake->refuse("control:run:stop", "control_busy");
    state::spawn(model->stop(), "stop");
    settle();
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_FALSE(model->stopping);
}

TEST_F(EditorModelTest, AFinishedRunOffersNoStop) {
    fake->reply("control:scenario:get", detail(3));
    fake->reply("control:run:get",
                Json{{"run",
                      {{"scenarioId", "sc1"},
                       {"trigger", "manual"},
                       {"actor", {{"kind", "user"}}},
                       {"status", "done"},
                       {"startedAt", "2026-12-31T10:00:00Z"}}}},
                {.first = true});
    open(QStringLiteral("sc1"));
    ASSERT_TRUE(model->lastRun);
    EXPECT_FALSE(model->running());
}

namespace {
Json nodeRun(bool ok, std::int64_t ms, const char* error = nullptr) {
    Json r{{"ok", ok},
           {"outputs", ok ? Json{{"answer", "done"}} : Json::object()},
           {"trace", Json::array({Json{{"at", "2026-12-31T10:00:00Z"}, {"text", "Log"}, {"node", "n2"}}})},
           {"ms", ms}};
    if (error) r["error"] = error;
    return r;
}
}  // namespace

TEST_F(EditorModelTest, ATestRunAsksOnlyWhenAnInputIsUnknownAndOffersTheAnswersAgain) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    // The log's text is its own literal: no form.
    auto ask = model->testAsk(QStringLiteral("n2"));
    ASSERT_TRUE(ask);
    EXPECT_FALSE(ask->form);
    EXPECT_FALSE(ask->warning);
    // Fed by the event, it must be asked; the answer typed is offered again and sent as a known value.
    model->graph->wires.push_back(GraphWire{"n1", "player", "n2", "text"});
    ask = model->testAsk(QStringLiteral("n2"));
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->form);
    const QString key = ask->inputs[0].key();
    const KnownValues known =
        model->runState.takeAnswers(ask->inputs, {{key, QStringLiteral("Bob")}}, ask->known);
    EXPECT_EQ(fieldStart(model->testAsk(QStringLiteral("n2"))->inputs[0], model->runState.answers),
              QStringLiteral("Bob"));
    fake->reply("control:node:run", nodeRun(true, 50));
    state::spawn(model->sendTest(QStringLiteral("n2"), known), "test");
    settle();
    const auto sent = fake->payloads("control:node:run");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["known"]["n1"]["player"], "Bob");
    EXPECT_EQ(sent[0]["nodeId"], "n2");
    EXPECT_EQ(sent[0]["scenarioId"], "sc1");
    EXPECT_EQ(model->runState.badges.value("n2"), badge50());
    EXPECT_EQ(model->runState.traceNode, QStringLiteral("n2"));
    EXPECT_EQ(model->tab, 0);
    // A failed request is toasted and changes nothing.
    fake->refuse("control:node:run", "control_down");
    state::spawn(model->sendTest(QStringLiteral("n2"), known), "test");
    settle();
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(model->runState.badges.value("n2"), badge50());
}

TEST_F(EditorModelTest, AnOlderTestRunOrOneForADeletedNodeChangesNothing) {
    fake->reply("control:scenario:get", Json{{"id", "sc1"},
                                             {"name", "Greeter"},
                                             {"enabled", true},
                                             {"version", 3},
                                             {"savedAt", "2026-12-31T10:00:00Z"},
                                             {"graph", graphJson()},
                                             {"issues", Json::array()},
                                             {"locked", Json::array()}});
    open(QStringLiteral("sc1"));
    // The first run answers after the second: its failure never overwrites the newer badge.
    fake->reply("control:node:run", nodeRun(false, 10, "late"), {.delay = 300ms});
    fake->reply("control:node:run", nodeRun(true, 1234), {.delay = 100ms});
    state::spawn(model->sendTest(QStringLiteral("n2"), {}), "first");
    state::spawn(model->sendTest(QStringLiteral("n2"), {}), "second");
    advance(150ms);
    EXPECT_EQ(model->runState.badges.value("n2"), QStringLiteral("1.23 s"));
    advance(300ms);
    EXPECT_EQ(model->runState.badges.value("n2"), QStringLiteral("1.23 s"));
    EXPECT_FALSE(model->runState.failed.value("n2"));
    EXPECT_EQ(model->runState.known.value("n2").value("answer"), Json("done"));
    // The node is deleted while its run is on its way: nothing of it comes back.
    fake->reply("control:node:run", nodeRun(true, 50), {.delay = 100ms});
    state::spawn(model->sendTest(QStringLiteral("n2"), {}), "third");
    model->selected = {QStringLiteral("n2")};
    model->deleteSelected();
    advance(200ms);
    EXPECT_FALSE(model->runState.badges.contains("n2"));
    EXPECT_FALSE(model->runState.known.contains("n2"));
    EXPECT_FALSE(model->runState.gaveValues.contains("n2"));
}

TEST_F(EditorModelTest, RunUpdatesMoveTheMarksAndTheScenarioIsFoundWithoutTheList) {
    fake->reply("control:scenario:get", detail(3));
    open(QStringLiteral("sc1"));
    // Opened without the channel's list (from the console): the summary comes from the server.
    fake->reply("control:scenario:get", detail(3));
    std::optional<contracts::ControlScenarioSummary> found;
    state::spawn(
        [](ScenarioEditorModel* m, std::optional<contracts::ControlScenarioSummary>* out) -> QCoro::Task<> {
            auto s = m->summary();
            *out = co_await std::move(s);
        }(model.get(), &found),
        "summary");
    settle();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("sc1"));
    fake->refuse("control:scenario:get", "control_scenario_not_found");
    state::spawn(model->summary(), "summary");
    settle();
    EXPECT_EQ(toasts.size(), 1);

    // A running run without a trace marks its current node; the finished run marks what it passed.
    auto& scenarios = container->read(controlScenariosControllerProvider.notifier());
    const auto run = [](const char* status, Json extra) {
        Json r{{"scenarioId", "sc1"},
               {"trigger", "button"},
               {"actor", {{"kind", "user"}, {"name", "Anna"}}},
               {"status", status},
               {"startedAt", "2026-12-31T10:00:00Z"},
               {"runId", "r1"}};
        r.update(extra);
        return contracts::ControlRunPayload::fromJson(r);
    };
    scenarios.applyRun(QStringLiteral("c1"), run("running", {{"currentNode", "n2"}}));
    settle();
    EXPECT_EQ(model->runState.trail, (RunTrail{{"n2", "current"}}));
    EXPECT_TRUE(model->running());
    scenarios.applyRun(
        QStringLiteral("c1"),
        run("failed",
            {{"finishedAt", "2026-12-31T10:00:02Z"},
             {"error", "boom"},
             {"trace",
              Json::array({Json{{"at", "2026-12-31T10:00:01Z"}, {"text", "On Button"}, {"node", "n1"}},
                           Json{{"at", "2026-12-31T10:00:02Z"},
                                {"text", "boom"},
                                {"node", "n2"},
                                {"level", "error"}}})}}));
    settle();
    EXPECT_EQ(model->runState.trail.value("n1"), QStringLiteral("visited"));
    EXPECT_EQ(model->runState.trail.value("n2"), QStringLiteral("failed:boom"));
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->runState.trace->size(), 2u);
    ASSERT_TRUE(model->runState.summary);
    EXPECT_FALSE(model->runState.summary->ok);
}

TEST_F(EditorModelTest, OpenedAtANodeBeforeTheCanvasHasASizeItIsCentredOnceItHasOne) {
    fake->reply("control:scenario:get", detail(3));
    model = std::make_unique<ScenarioEditorModel>(
        *container,
        EditorInputs{.channelId = "c1",
                     .controlName = "Lab",
                     .control = controlOf("edit"),
                     .scenarioId = QStringLiteral("sc1"),
                     .focusNode = QStringLiteral("n2")},
        ScenarioEditorModel::Hooks{.redraw = [] {}, .toast = [](const QString&) {}});
    model->useMeasure(testFont(), 1);
    state::spawn(model->load(), "load");
    settle();
    EXPECT_EQ(model->selected, QStringList{"n2"});
    EXPECT_EQ(model->view.origin, QPointF(40, 40));
    model->setViewSize(QSizeF(800, 600));
    // The node (at 300, 0) now stands in the middle of the canvas.
    const QSizeF size = model->layouts().value("n2")->size;
    EXPECT_NEAR(model->view.origin.x() + (300 + size.width() / 2), 400, 1);
    EXPECT_NEAR(model->view.origin.y() + size.height() / 2, 300, 1);
    model->setViewSize(QSizeF(900, 600));
    EXPECT_NEAR(model->view.origin.x() + (300 + size.width() / 2), 400, 1);  // only once
}

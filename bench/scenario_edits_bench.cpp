// The scenario editor's edits at their size: a paste of 200 nodes into a graph of 500, and the node palette
// over a catalog of 300 nodes: opening it (the panel built and laid out) and one keystroke in its search
// field (the result list filtered and painted again); on an editor holding 500 nodes, a connect (with the
// pruning and the layouts it redoes), an undo and a redo of whole graph snapshots, and a keystroke in a value
// chip (the literal set, the node laid out again, the canvas given its inputs and the part it changed
// painted); and the runs in the editor: a test run without a form from the request to the painted badge (on
// the in-process gateway), one step of a scenario run reaching the canvas's marks, and a run's output of
// 20,000 lines cut into flow lines and blocks, opened and scrolled; the editor's panels: a keystroke in a pin
// of a node of 30 properties and 20 pins (committed and the page refreshed, no editor made), and a left panel
// of 200 values following a committed starting value.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/output_items.h"
#include "features/control/editor/output_panel.h"
#include "features/control/scenario_editor/left_panel.h"
#include "features/control/scenario_editor/model/editor_clipboard.h"
#include "features/control/scenario_editor/node_search.h"
#include "scenario_editor_world.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

#ifdef TALEMO_BENCH_EDITOR
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "manual_clock.h"
#include "shared/widgets/kit/layers.h"
#endif
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

ScenarioGraph graphOf(int count, int firstId) {
    ScenarioGraph g;
    const char* types[] = {"log", "math", "rcon_command", "format_text", "number", "sink"};
    for (int i = 0; i < count; ++i) {
        GraphNode n{.id = QStringLiteral("n%1").arg(firstId + i),
                    .type = QLatin1String(types[i % 6]),
                    .x = (i % 25) * 300.0,
                    .y = (i / 25) * 210.0};
        if (i % 6 == 0) n.values = Json{{"text", "hello"}};
        g.nodes.push_back(n);
    }
    for (int i = 0; i + 1 < count; ++i)
        g.wires.push_back(GraphWire{g.nodes[i].id, "exec", g.nodes[i + 1].id, "exec"});
    return g;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[static_cast<std::size_t>(ms.size() * 0.95)];
    state.counters["worst_ms"] = ms.back();
}

// Widgets made under a parent while it watches (its own children's children included).
struct WidgetsMade : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded)
            if (auto* c = static_cast<QChildEvent*>(e)->child(); c && c->isWidgetType()) ++count;
        return false;
    }
};

void BM_Paste200Into500(benchmark::State& state) {
    const ScenarioGraph source = graphOf(200, 1);
    QStringList ids;
    for (const auto& n : source.nodes) ids << n.id;
    const QString text = copyNodes(source, ids);
    const ScenarioGraph base = graphOf(500, 1);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        ScenarioGraph g = base;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        auto pasted = pasteNodes(g, text, {300, 200}, [](const QString&) { return true; });
        ms.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(pasted);
    }
    report(state, ms);
}
BENCHMARK(BM_Paste200Into500)->Iterations(50)->Unit(benchmark::kMillisecond);

// A catalog of 300 nodes in 10 groups, with titles that share words.
std::shared_ptr<const contracts::ControlCatalog> bigCatalog() {
    Json groups = Json::array(), nodes = Json::array();
    for (int g = 0; g < 10; ++g)
        groups.push_back(Json{{"id", QStringLiteral("g%1").arg(g).toStdString()},
                              {"title", QStringLiteral("Group %1").arg(g).toStdString()}});
    for (int i = 0; i < 300; ++i)
        nodes.push_back(Json{{"type", QStringLiteral("node_%1").arg(i).toStdString()},
                             {"title", QStringLiteral("Node %1 of json and text").arg(i).toStdString()},
                             {"group", QStringLiteral("g%1").arg(i % 10).toStdString()},
                             {"inputs", Json::array({Json{{"name", "in"}, {"type", "string"}}})},
                             {"outputs", Json::array({Json{{"name", "out"}, {"type", "string"}}})}});
    return std::make_shared<const contracts::ControlCatalog>(contracts::ControlCatalog::fromAnswer(
        Json{{"nodes",
              Json{{"compatible", Json{{"string", {"string"}}}}, {"groups", groups}, {"nodes", nodes}}}}));
}

struct Stage {
    std::unique_ptr<QWidget> window;
    std::shared_ptr<const contracts::ControlCatalog> catalog = bigCatalog();
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en")};
    Stage() {
        window = std::make_unique<QWidget>();
        ui::installEnv(window.get());
        window->resize(1400, 900);
        window->show();
        QApplication::processEvents();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        state::drainMicrotasks();
    }
    void open() {
        state::spawn(
            [](QWidget* at, std::shared_ptr<const contracts::ControlCatalog> c,
               i18n::Translator t) -> QCoro::Task<> {
                auto shown = showNodeSearch(at, c, {"rcon"}, at->mapToGlobal(QPoint(200, 100)), {}, t);
                co_await std::move(shown);
            }(window.get(), catalog, tr),
            "bench.palette");
    }
    QLineEdit* field() const {
        return window->findChild<QLineEdit*>(QStringLiteral("control-palette-search"));
    }
    void close() {
        if (QLineEdit* f = field()) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(f, &esc);
        }
        settle();
    }
};

std::unique_ptr<Stage>& stageSlot() {
    static std::unique_ptr<Stage> s;
    return s;
}

Stage& stage() {
    auto& s = stageSlot();
    if (!s) s = std::make_unique<Stage>();
    return *s;
}

void BM_PaletteOpen(benchmark::State& state) {
    Stage& s = stage();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s.open();
        QWidget* panel = s.window->findChild<QWidget*>(QStringLiteral("control-palette"));
        if (panel) panel->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        s.close();
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_PaletteOpen)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_PaletteKeystroke(benchmark::State& state) {
    Stage& s = stage();
    s.open();
    s.settle();
    QLineEdit* f = s.field();
    QWidget* panel = s.window->findChild<QWidget*>(QStringLiteral("control-palette"));
    if (!f || !panel) {
        state.SkipWithError("no palette");
        return;
    }
    const QString words[] = {QStringLiteral("j"), QStringLiteral("js"), QStringLiteral("jso"),
                             QStringLiteral("json"), QStringLiteral("node 1")};
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f->setText(words[k++ % 5]);
        panel->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
    s.close();
}
BENCHMARK(BM_PaletteKeystroke)->Iterations(100)->Unit(benchmark::kMillisecond);

#ifdef TALEMO_BENCH_EDITOR
// An editor on the in-process gateway, its graph the 500 nodes of graphOf.
struct Editor : EditorWorld {
    Editor() : EditorWorld(kCatalogAnswer) {
        const ScenarioGraph g = graphOf(500, 1);
        model->graph->nodes = g.nodes;
        model->graph->wires = g.wires;
        model->history.emplace(model->snapshot(), [this] { return clock.monotonicNow(); });
        (void)model->layouts();
    }
};

// A data wire into a log's text, then taken back (untimed): each connect replaces nothing and prunes all.
void BM_Connect500(benchmark::State& state) {
    Editor e;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        e.model->connect(GraphWire{"n2", "result", "n7", "text"});
        (void)e.model->layouts();
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        e.model->travel(true);
        (void)e.model->layouts();
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_Connect500)->Iterations(50)->Unit(benchmark::kMillisecond);

// Undo and redo of a nudge on the 500-node graph, each with its layouts.
void BM_UndoRedo500(benchmark::State& state) {
    Editor e;
    e.model->selected = {"n1"};
    e.model->nudge({16, 0});
    std::vector<double> ms;
    for (auto _ : state) {
        for (const bool back : {true, false}) {
            QElapsedTimer t;
            t.start();
            e.model->travel(back);
            (void)e.model->layouts();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    report(state, ms);
}
BENCHMARK(BM_UndoRedo500)->Iterations(25)->Unit(benchmark::kMillisecond);

// The editor's canvas in a window, given the model's graph, layouts and run marks as the page gives them.
struct Shown {
    ScenarioEditorModel& m;
    QWidget window;
    GraphCanvas* canvas = nullptr;
    explicit Shown(ScenarioEditorModel& model) : m(model) {
        ui::installEnv(&window);
        window.resize(1400, 900);
        canvas = new GraphCanvas(&window);
        canvas->setGeometry(0, 0, 1400, 900);
        window.show();
        give();
        canvas->repaint();
        Editor::settle();
    }
    void give() {
        CanvasInputs in;
        in.graph = &*m.graph;
        in.catalog = m.catalog.get();
        in.layouts = &m.layouts();
        in.measure = &m.measure();
        in.view = m.view;
        in.gaveValues = m.runState.gaveValues;
        in.badges = m.runState.badges;
        in.failed = m.runState.failed;
        in.trail = m.runState.trail;
        CanvasCallbacks cb;
        cb.onSetValue = [](const QString&, const QString&, std::optional<Json>) {};
        canvas->set(std::move(in), std::move(cb));
    }
};

// A keystroke in the text chip of a log node on the 500-node graph shown by the canvas: the literal set (one
// merged undo step), the layouts made again, the canvas's new inputs and the paint of what they changed.
void BM_ChipKeystroke500(benchmark::State& state) {
    Editor e;
    ScenarioEditorModel& m = *e.model;
    Shown shown(m);
    GraphCanvas* canvas = shown.canvas;
    const auto give = [&] { shown.give(); };
    QString typed = QStringLiteral("hello");
    // Each keystroke must reach the screen: a paint of the canvas counted for it.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    canvas->installEventFilter(&paints);
    std::vector<double> ms;
    for (auto _ : state) {
        typed += QLatin1Char('a' + static_cast<char>(ms.size() % 26));
        QElapsedTimer t;
        t.start();
        m.setValue(QStringLiteral("n1"), QStringLiteral("text"), Json(typed.toStdString()));
        give();
        // The paint the canvas asked for, as the window's next frame paints it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (typed.size() > 40) typed = QStringLiteral("hello");
    }
    canvas->removeEventFilter(&paints);
    if (paints.count < static_cast<int>(ms.size())) state.SkipWithError("a keystroke was not painted");
    report(state, ms);
}
BENCHMARK(BM_ChipKeystroke500)->Iterations(100)->Unit(benchmark::kMillisecond);

// A test run of a log node whose input is its own literal (no form): the request, the answer applied and the
// canvas painted with the badge. The gateway is in-process and answers at once: what remains is the editor's.
void BM_FormlessTestRunToBadge(benchmark::State& state) {
    Editor e;
    ScenarioEditorModel& m = *e.model;
    Shown shown(m);
    e.fake->reply("control:node:run",
                  Json{{"ok", true}, {"outputs", Json::object()}, {"trace", Json::array()}, {"ms", 12}},
                  {.times = 0});
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        m.runState.badges.clear();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const auto ask = m.testAsk(QStringLiteral("n1"));
        state::spawn(m.sendTest(QStringLiteral("n1"), ask->known), "bench.test");
        while (!m.runState.badges.contains(QStringLiteral("n1"))) Editor::settle();
        shown.give();
        shown.canvas->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
}
BENCHMARK(BM_FormlessTestRunToBadge)->Iterations(50)->Unit(benchmark::kMillisecond);

// One progress report of a scenario run on the 500-node graph: the run applied to the control's state, the
// editor's listener moving the current mark, and the canvas given its marks and painted.
void BM_RunStep500(benchmark::State& state) {
    Editor e;
    ScenarioEditorModel& m = *e.model;
    m.scenarioId = QStringLiteral("sc1");
    Shown shown(m);
    auto& scenarios = e.container->read(controlScenariosControllerProvider.notifier());
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        const Json run{{"scenarioId", "sc1"},
                       {"trigger", "button"},
                       {"actor", {{"kind", "user"}, {"name", "Anna"}}},
                       {"status", "running"},
                       {"startedAt", "2026-12-31T10:00:00Z"},
                       {"runId", "r1"},
                       {"currentNode", QStringLiteral("n%1").arg(1 + step++ % 500).toStdString()}};
        const auto payload = contracts::ControlRunPayload::fromJson(run);
        QElapsedTimer t;
        t.start();
        scenarios.applyRun(QStringLiteral("c1"), payload);
        shown.give();
        shown.canvas->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
}
BENCHMARK(BM_RunStep500)->Iterations(100)->Unit(benchmark::kMillisecond);

// A node type of 30 properties (texts, numbers with a unit, short choices, switches) and 20 text pins.
const char* kWideCatalog = R"({"nodes": {
  "compatible": {"string": ["string", "any"], "exec": ["exec"], "any": ["any", "string"]},
  "groups": [{"id": "data", "title": "Data"}],
  "nodes": [{"type": "wide", "title": "Wide", "group": "data", "run": true,
             "inputs": [{"name": "exec", "type": "exec"}, @PINS@],
             "outputs": [{"name": "exec", "type": "exec"}], "props": [@PROPS@]}]}})";

std::string wideCatalog() {
    QStringList pins, props;
    for (int i = 0; i < 20; ++i)
        pins << QStringLiteral(R"({"name": "p%1", "title": "Pin %1", "type": "string"})").arg(i);
    for (int i = 0; i < 30; ++i) {
        switch (i % 4) {
            case 0:
                props << QStringLiteral(R"({"name": "t%1", "title": "Text %1", "kind": "string"})").arg(i);
                break;
            case 1:
                props << QStringLiteral(
                             R"({"name": "t%1", "title": "Number %1", "kind": "int", "unit": "s"})")
                             .arg(i);
                break;
            case 2:
                props
                    << QStringLiteral(
                           R"({"name": "t%1", "title": "Choice %1", "kind": "enum", "options": ["a", "b"]})")
                           .arg(i);
                break;
            default:
                props << QStringLiteral(R"({"name": "t%1", "title": "Switch %1", "kind": "bool"})").arg(i);
        }
    }
    QString text = QString::fromUtf8(kWideCatalog);
    text.replace(QStringLiteral("@PINS@"), pins.join(u','));
    text.replace(QStringLiteral("@PROPS@"), props.join(u','));
    return text.toStdString();
}

// The editor page of control "c1" of `w` in `window` at `size`, loaded; null when it did not open.
ScenarioEditorPage* showEditorPage(QWidget& window, EditorWorld& w, QSize size) {
    ui::installEnv(&window);
    window.resize(size);
    window.show();
    openScenarioEditor(&window, *w.container,
                       EditorInputs{.channelId = "c1",
                                    .controlName = "Lab",
                                    .control = contracts::ControlPayload::fromJson(
                                        Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}})});
    Editor::settle();
    ScenarioEditorPage* page = openEditorPage(&window);
    return page && page->model().graph ? page : nullptr;
}

// The editor page over the node of 30 properties and 20 pins, selected; one keystroke in its first pin
// (focused): from the key press to the value committed (a merged undo step) and the page refreshed (its
// panels, head and canvas given their inputs, the layouts they ask for). Nothing is made again.
void BM_PropertiesKeystroke(benchmark::State& state) {
    const std::string catalog = wideCatalog();
    EditorWorld w(catalog.c_str());
    QWidget window;
    ScenarioEditorPage* page = showEditorPage(window, w, QSize(1400, 900));
    if (!page) {
        state.SkipWithError("the editor did not open");
        return;
    }
    ScenarioEditorModel& m = page->model();
    m.graph->nodes.push_back(GraphNode{.id = "w1", .type = "wide", .x = 200, .y = 200});
    m.goTo(QStringLiteral("w1"));
    for (int i = 0; i < 6; ++i) Editor::settle();
    auto* field = page->findChild<QWidget*>(QStringLiteral("control-editor-pin-field:p0"));
    if (!field) {
        state.SkipWithError("the pin field is not there");
        return;
    }
    field->setFocus();
    Editor::settle();
    WidgetsMade made;
    const auto watchAll = [&](bool on) {
        for (QWidget* c : page->findChildren<QWidget*>()) {
            if (on)
                c->installEventFilter(&made);
            else
                c->removeEventFilter(&made);
        }
    };
    watchAll(true);
    std::vector<double> ms;
    int typed = 0;
    for (auto _ : state) {
        const QString letter(QChar(u'a' + typed++ % 26));
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, letter);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, letter);
        QApplication::sendEvent(field, &release);
        // The page's queued refresh and the layouts it asks for; the paint that follows is not counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    watchAll(false);
    const QString stored = m.graph->node(QStringLiteral("w1"))->values.value("p0", std::string()).c_str();
    if (stored.size() != typed) state.SkipWithError("a keystroke was not committed");
    if (page->findChild<QWidget*>(QStringLiteral("control-editor-pin-field:p0")) != field)
        state.SkipWithError("the field was made again");
    state.counters["widgets_made"] = made.count;
    report(state, ms);
}
BENCHMARK(BM_PropertiesKeystroke)->Iterations(200)->Unit(benchmark::kMillisecond);

// The editor page (head bar, panels and canvas, 1600 × 1000) over the 500-node graph: one touchpad pan step
// sent to the canvas as a user's two-finger scroll, from the event to the frame painted, with whatever the
// page does for it. Nothing but the view changed: no panel or head widget is made again.
void BM_PagePanFrame500(benchmark::State& state) {
    EditorWorld w(kCatalogAnswer);
    QWidget window;
    ScenarioEditorPage* page = showEditorPage(window, w, QSize(1600, 1000));
    if (!page) {
        state.SkipWithError("the editor did not open");
        return;
    }
    ScenarioEditorModel& m = page->model();
    const ScenarioGraph g = graphOf(500, 1);
    m.graph->nodes = g.nodes;
    m.graph->wires = g.wires;
    m.setView(ViewTransform{{-200, -100}, 1});
    for (int i = 0; i < 6; ++i) Editor::settle();
    auto* canvas = page->findChild<QWidget*>(QStringLiteral("control-editor-canvas"));
    if (!canvas) {
        state.SkipWithError("the canvas is not there");
        return;
    }
    canvas->repaint();
    Editor::settle();
    WidgetsMade made;
    for (QWidget* c : page->findChildren<QWidget*>()) c->installEventFilter(&made);
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    std::vector<double> ms;
    int step = 0, moved = 0;
    QPointF before = m.view.origin;
    for (auto _ : state) {
        const int at = step++;
        const QPoint delta((at % 40 < 20) ? 9 : -9, (at % 10 < 5) ? 5 : -5);
        QElapsedTimer t;
        t.start();
        QWheelEvent wheel(centre, canvas->mapToGlobal(centre), delta, delta * 8, Qt::NoButton, Qt::NoModifier,
                          Qt::ScrollUpdate, false);
        QApplication::sendEvent(canvas, &wheel);
        // What the page queued for the step, then the frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        canvas->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
        moved += m.view.origin != before;
        before = m.view.origin;
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    for (QWidget* c : page->findChildren<QWidget*>()) c->removeEventFilter(&made);
    if (moved < step) state.SkipWithError("a step did not move the view");
    state.counters["widgets_made"] = made.count;
    report(state, ms);
}
BENCHMARK(BM_PagePanFrame500)->Iterations(200)->Unit(benchmark::kMillisecond);
#endif

// The output of a run of 20,000 trace lines: cut into flow lines and shell blocks, the feed opened on it
// (painted) and scrolled a wheel step per frame. Every fifth line belongs to a shell node: its request, its
// output and its exit code.
struct ShellTrace {
    OutputLines lines;
    ScenarioGraph graph;
    contracts::ControlCatalog catalog;
};

ShellTrace shellTrace(int count) {
    ShellTrace w;
    w.catalog = contracts::ControlCatalog::fromAnswer(Json::parse(R"({"nodes": {"nodes": [
      {"type": "shell_run", "title": "Run a command", "group": "machine", "run": true,
       "inputs": [{"name": "exec", "type": "exec"}, {"name": "command", "type": "string"}],
       "outputs": [{"name": "exec", "type": "exec"}, {"name": "stdout", "type": "string"}]},
      {"type": "log", "title": "Log", "group": "flow", "run": true,
       "inputs": [{"name": "exec", "type": "exec"}], "outputs": [{"name": "exec", "type": "exec"}]}]}})"));
    for (int i = 0; i < 50; ++i)
        w.graph.nodes.push_back(GraphNode{.id = QStringLiteral("n%1").arg(i),
                                          .type = i % 2 ? QStringLiteral("shell_run") : QStringLiteral("log"),
                                          .values = Json{{"machine", "This computer"}}});
    std::vector<contracts::ControlTraceLine> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        contracts::ControlTraceLine l;
        l.at = QStringLiteral("2026-12-31T10:%1:%2.%3Z")
                   .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 1000, 3, 10, QLatin1Char('0'));
        const int k = i % 10;
        if (k < 5) {
            l.text = QStringLiteral("step %1: the server answered with a line of ordinary length").arg(i);
            l.node = QStringLiteral("n%1").arg((i / 10 % 25) * 2);
        } else {
            l.node = QStringLiteral("n%1").arg((i / 10 % 25) * 2 + 1);
            l.text = k == 5   ? QStringLiteral("Run a command ls -la")
                     : k == 9 ? QStringLiteral("Shell · exit code 0")
                              : QStringLiteral("drwxr-xr-x 2 demo demo 4096 backups-%1").arg(i);
        }
        lines.push_back(std::move(l));
    }
    w.lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>(std::move(lines));
    return w;
}

void BM_OutputPieces20k(benchmark::State& state) {
    const ShellTrace w = shellTrace(20000);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto pieces = outputPieces(*w.lines, w.graph, w.catalog);
        ms.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(pieces);
    }
    report(state, ms);
}
BENCHMARK(BM_OutputPieces20k)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_FeedOpen20k(benchmark::State& state) {
    Stage& s = stage();
    const ShellTrace w = shellTrace(20000);
    auto* feed = new OutputFeedView(s.window.get());
    feed->setGeometry(0, 0, 900, 300);
    feed->show();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        OutputLines lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>(*w.lines);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        feed->set(s.tr, lines, &w.graph, &w.catalog, std::nullopt, {}, {});
        feed->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
    delete feed;
}
BENCHMARK(BM_FeedOpen20k)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_FeedScroll20k(benchmark::State& state) {
    Stage& s = stage();
    const ShellTrace w = shellTrace(20000);
    auto* feed = new OutputFeedView(s.window.get());
    feed->setGeometry(0, 0, 900, 300);
    feed->show();
    feed->set(s.tr, w.lines, &w.graph, &w.catalog, std::nullopt, {}, {});
    feed->repaint();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        feed->list()->scrollBy(-120);
        feed->list()->viewport()->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
    delete feed;
}
BENCHMARK(BM_FeedScroll20k)->Iterations(300)->Unit(benchmark::kMillisecond);

// 200 declared values in the left panel (100 number inputs, 50 outputs, 50 variables; the first input's form
// open), one of them given a new starting value as its form commits it: the panel's inputs, its signature,
// the kept rows following the graph, and the layouts they ask for. No row is made again.
void BM_LeftPanel200Refresh(benchmark::State& state) {
    Stage& s = stage();
    ScenarioGraph g;
    for (int i = 0; i < 100; ++i)
        g.inputs.push_back(
            GraphValue{.name = QStringLiteral("input%1").arg(i), .type = "number", .defaultValue = Json(i)});
    for (int i = 0; i < 50; ++i) g.outputs.push_back(GraphValue{.name = QStringLiteral("output%1").arg(i)});
    for (int i = 0; i < 50; ++i)
        g.variables.push_back(
            GraphValue{.name = QStringLiteral("value%1").arg(i),
                       .defaultValue = Json(QStringLiteral("text %1").arg(i).toStdString())});
    auto* rows = new PanelRows(s.window.get());
    rows->setGeometry(0, 0, 240, 900);
    rows->show();
    const auto inputs = [&] {
        LeftPanelInputs in;
        in.tr = s.tr;
        in.graph = &g;
        in.catalog = s.catalog.get();
        in.selectedValue = QStringLiteral("input:input0");
        in.add = [](const QString&) {};
        in.update = [](const QString&, const QString&, const GraphValue&, int) { return true; };
        in.remove = [](const QString&, const QString&) {};
        in.selectValue = [](std::optional<QString>) {};
        in.toggleFold = [](const QString&) {};
        in.menu = [](const QString&, const QString&, QPoint) {};
        in.drag = [](QWidget*, QPoint, const QString&, const QString&) {};
        return in;
    };
    const auto refresh = [&] {
        const LeftPanelInputs in = inputs();
        rows->fill(leftPanelSignature(in), [&] { return leftPanelRows(in); });
        followLeftPanel(rows, in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    refresh();
    s.settle();
    WidgetsMade made;
    for (QWidget* c : rows->findChildren<QWidget*>()) c->installEventFilter(&made);
    std::vector<double> ms;
    int k = 1000;
    for (auto _ : state) {
        g.inputs[50].defaultValue = Json(++k);
        QElapsedTimer t;
        t.start();
        refresh();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    auto* starts = rows->findChild<ui::TextBox*>(QStringLiteral("control-value-starts:input:input50"));
    if (!starts || starts->text() != QStringLiteral("= %1").arg(k))
        state.SkipWithError("the row did not follow");
    state.counters["widgets_made"] = made.count;
    report(state, ms);
    delete rows;
}
BENCHMARK(BM_LeftPanel200Refresh)->Iterations(200)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    talemo::ui::loadAppFonts();
    talemo::ui::setReducedMotion(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stageSlot().reset();
    return 0;
}

// The scenario editor's canvas at its size: 500 nodes and 800 wires on a 1920 × 1080 canvas. Pan and zoom
// frames at zoom 0.25, 1 and 1.6 (p95 and worst), opening (graph JSON, layouts, first frame), one drag step
// through the moves notifier, a hover hit test, a redraw without content changes, and the pictures' bytes.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/state/application.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "scenario_editor_world.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

std::string idOf(int n) {
    return QStringLiteral("n%1").arg(n).toStdString();
}

Json bigGraph() {
    Json nodes = Json::array(), wires = Json::array();
    const char* types[] = {"log",         "math",   "rcon_command", "get_variable",
                           "format_text", "number", "sink",         "reroute"};
    for (int i = 0; i < 500; ++i) {
        const int col = i % 25, row = i / 25;
        Json n{{"id", idOf(i + 1)}, {"type", types[i % 8]}, {"x", col * 300}, {"y", row * 210}};
        if (i % 8 == 0)
            n["values"] =
                Json{{"text", QStringLiteral("line one\nline two of node %1").arg(i).toStdString()}};
        if (i % 8 == 2) n["values"] = Json{{"command", "status"}};
        if (i % 8 == 4) n["props"] = Json{{"args", 2}}, n["values"] = Json{{"format", "Hello {0} and {1}"}};
        nodes.push_back(n);
    }
    // 800 wires between neighbours: exec chains and data.
    for (int i = 0; i + 1 < 500 && wires.size() < 800; ++i) {
        const std::string a = idOf(i + 1), b = idOf(i + 2);
        wires.push_back(
            Json{{"from", {{"node", a}, {"pin", "exec"}}}, {"to", {{"node", b}, {"pin", "exec"}}}});
        if (i + 26 <= 500)
            wires.push_back(Json{{"from", {{"node", a}, {"pin", "value"}}},
                                 {"to", {{"node", idOf(i + 26)}, {"pin", "n"}}}});
    }
    while (wires.size() > 800) wires.erase(wires.end() - 1);
    return Json{{"format_version", 1},
                {"name", "Bench"},
                {"inputs", Json::array()},
                {"outputs", Json::array()},
                {"variables", Json::array()},
                {"nodes", nodes},
                {"wires", wires}};
}

struct Stage {
    std::unique_ptr<QWidget> window;
    GraphCanvas* canvas = nullptr;
    ScenarioGraph graph;
    LayoutMap layouts;
    NodeMeasure measure{ui::fontFor(ui::TextStyle::of(14))};
    ViewTransform view{{40, 40}, 1};

    Stage() {
        window = std::make_unique<QWidget>();
        ui::installEnv(window.get());
        window->resize(1920, 1080);
        canvas = new GraphCanvas(window.get());
        canvas->setGeometry(0, 0, 1920, 1080);
        window->show();
        load(bigGraph().dump());
    }
    void load(const std::string& text) {
        graph = ScenarioGraph::fromJson(Json::parse(text));
        layouts.clear();
        QHash<QString, QSet<QString>> wired;
        for (const auto& w : graph.wires) wired[w.toNode].insert(w.toPin);
        const KnotTypes knots(graph, catalog(), QString(), {}, std::nullopt);
        for (const auto& n : graph.nodes)
            layouts.insert(n.id, std::make_shared<const NodeLayout>(NodeLayout::of(
                                     n, graph, catalog(), measure, wired.value(n.id), {.knots = &knots})));
        apply();
    }
    void apply() {
        CanvasInputs in;
        in.graph = &graph;
        in.catalog = &catalog();
        in.layouts = &layouts;
        in.measure = &measure;
        in.view = view;
        CanvasCallbacks cb;
        cb.onView = [this](const ViewTransform& v) { view = v; };
        canvas->set(std::move(in), std::move(cb));
    }
    // One frame: the canvas painted now.
    void frame() {
        canvas->repaint();
        QCoreApplication::processEvents();
    }
    // A zoom that came before rests and is painted sharp (the frames measured after it start from rest).
    void rest() {
        frame();
        QElapsedTimer waited;
        waited.start();
        while (!canvas->settled() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        frame();
    }
};

// The stage holds widgets, so it is made on first use and freed in main, before the application object goes.
std::unique_ptr<Stage>& stageSlot() {
    static std::unique_ptr<Stage> s;
    return s;
}

Stage& stage() {
    auto& s = stageSlot();
    if (!s) s = std::make_unique<Stage>();
    return *s;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p95_ms"] = ms[static_cast<std::size_t>(ms.size() * 0.95)];
    state.counters["worst_ms"] = ms.back();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["pictures_MB"] = stage().canvas->pictureBytes() / 1048576.0;
}

void BM_PanFrame(benchmark::State& state) {
    Stage& s = stage();
    const double zoom = state.range(0) / 100.0;
    s.view = {{-200, -100}, zoom};
    s.apply();
    s.rest();
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int at = step++;
        s.view.origin += QPointF((at % 40 < 20) ? 9 : -9, (at % 10 < 5) ? 5 : -5);
        s.apply();
        s.frame();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, ms);
}
BENCHMARK(BM_PanFrame)->Arg(25)->Arg(100)->Arg(160)->Iterations(120)->Unit(benchmark::kMillisecond);

// One zoom step by the factor about the centre and its frame, in ms. The re-rendering of pictures at the new
// zoom runs from the event loop as it would.
double zoomStep(Stage& s, QPointF centre, double factor) {
    QElapsedTimer t;
    t.start();
    s.view = zoomAt(s.view, centre, s.view.zoom * factor);
    s.apply();
    s.frame();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

void BM_ZoomFrame(benchmark::State& state) {
    Stage& s = stage();
    const double zoom = state.range(0) / 100.0;
    s.view = {{-200, -100}, zoom};
    s.apply();
    s.rest();
    std::vector<double> ms;
    int step = 0;
    const QPointF centre(960, 540);
    for (auto _ : state) {
        ms.push_back(zoomStep(s, centre, (step++ % 6 < 3) ? 1.03 : 1 / 1.03));
    }
    report(state, ms);
}
BENCHMARK(BM_ZoomFrame)->Arg(25)->Arg(100)->Arg(160)->Iterations(60)->Unit(benchmark::kMillisecond);

// A zoom out that keeps going (a long pinch): each step uncovers an edge the last frame does not reach.
void BM_ZoomOutFrame(benchmark::State& state) {
    Stage& s = stage();
    const double zoom = state.range(0) / 100.0;
    std::vector<double> ms;
    const QPointF centre(960, 540);
    int step = 0;
    for (auto _ : state) {
        if (step++ % 10 == 0) {
            state.PauseTiming();
            s.view = {{-200, -100}, zoom};
            s.apply();
            s.rest();
            state.ResumeTiming();
        }
        ms.push_back(zoomStep(s, centre, 1 / 1.03));
    }
    report(state, ms);
}
BENCHMARK(BM_ZoomOutFrame)->Arg(50)->Arg(100)->Arg(160)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    Stage& s = stage();
    const std::string text = bigGraph().dump();
    for (auto _ : state) {
        s.measure = NodeMeasure(ui::fontFor(ui::TextStyle::of(14)));
        s.view = {{40, 40}, 1};
        s.load(text);
        s.frame();
    }
}
BENCHMARK(BM_Open)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state) {
    Stage& s = stage();
    s.view = {{40, 40}, 1};
    s.apply();
    s.rest();
    // A drag by the header of a node, as the pointer moves it: each step moves the node and paints.
    QPoint at;
    for (const auto& part : s.canvas->paintedParts())
        if (part.key == u"control-node-head:n8") at = part.rect.center();
    GraphNode* n = s.graph.node("n8");
    CanvasInputs in;
    const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), QPointF(s.canvas->mapToGlobal(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(s.canvas, &e);
    };
    CanvasCallbacks cb;
    cb.onMoveNode = [&](const QString&, QPointF d) {
        n->x += d.x();
        n->y += d.y();
        s.canvas->moved();
    };
    in.graph = &s.graph;
    in.catalog = &catalog();
    in.layouts = &s.layouts;
    in.measure = &s.measure;
    in.view = s.view;
    s.canvas->set(std::move(in), std::move(cb));
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        at += QPoint((step++ % 20 < 10) ? 3 : -3, 1);
        send(QEvent::MouseMove, at, Qt::LeftButton);
        s.frame();
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
}
BENCHMARK(BM_DragStep)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_HoverHit(benchmark::State& state) {
    Stage& s = stage();
    const CanvasScene scene(s.graph, s.layouts, &catalog(), 1);
    int i = 0;
    for (auto _ : state) {
        const QPointF p(37.0 * (i % 200), 23.0 * (i % 180));
        ++i;
        benchmark::DoNotOptimize(scene.pinNear(p));
        benchmark::DoNotOptimize(scene.nodeAt(p));
    }
}
BENCHMARK(BM_HoverHit)->Unit(benchmark::kMicrosecond);

void BM_RedrawSame(benchmark::State& state) {
    Stage& s = stage();
    s.view = {{40, 40}, 1};
    s.apply();
    s.rest();
    for (auto _ : state) {
        s.apply();
        s.frame();
    }
}
BENCHMARK(BM_RedrawSame)->Iterations(100)->Unit(benchmark::kMillisecond);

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

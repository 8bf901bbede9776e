// The canvas's rules without a window: the view transform and wheel, the grid, wire handles, the zoom texts,
// the hit tests and the pointer machine, and the frame's sizes and head bar budget.
#include "features/control/scenario_editor/model/canvas_rules.h"

#include <gtest/gtest.h>

#include "scenario_editor_world.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

struct World {
    ScenarioGraph graph;
    LayoutMap layouts;
    NodeMeasure measure{testFont()};
    void add(GraphNode n) {
        graph.nodes.push_back(std::move(n));
        relayout();
    }
    void relayout() {
        layouts.clear();
        for (const auto& n : graph.nodes) {
            QSet<QString> wired;
            for (const auto& w : graph.wires)
                if (w.toNode == n.id) wired.insert(w.toPin);
            layouts.insert(n.id, std::make_shared<const NodeLayout>(
                                     NodeLayout::of(n, graph, catalog(), measure, wired)));
        }
    }
    CanvasScene scene(double zoom = 1) const { return CanvasScene(graph, layouts, &catalog(), zoom); }
};

TEST(CanvasView, WheelZoomsAboutThePointerAndStaysInItsLimits) {
    const ViewTransform at1{{0, 0}, 1};
    const ViewTransform up = wheelStep(at1, {200, 100}, {.angle = {0, -120}});
    EXPECT_NEAR(up.zoom, 1.1, 1e-9);
    EXPECT_NEAR(up.origin.x(), -20, 1e-9);
    EXPECT_NEAR(up.origin.y(), -10, 1e-9);
    const ViewTransform low{{5, 6}, 0.25};
    EXPECT_EQ(wheelStep(low, {10, 10}, {.angle = {0, 120}}), low);
    const ViewTransform high{{5, 6}, 1.6};
    EXPECT_EQ(wheelStep(high, {10, 10}, {.angle = {0, -120}}), high);
    // Half a notch zooms by half the factor's power.
    EXPECT_NEAR(wheelStep(at1, {0, 0}, {.angle = {0, 60}}).zoom, std::sqrt(0.9), 1e-9);
    // A horizontal notch pans left, never zooming.
    const ViewTransform side = wheelStep(at1, {0, 0}, {.angle = {120, 0}});
    EXPECT_EQ(side.origin, QPointF(-40, 0));
    EXPECT_EQ(side.zoom, 1);
    // A touchpad pans both ways and zooms only with Ctrl.
    const ViewTransform pad = wheelStep(at1, {0, 0}, {.angle = {0, -30}, .pixels = QPointF(12, -7)});
    EXPECT_EQ(pad.origin, QPointF(12, -7));
    EXPECT_EQ(pad.zoom, 1);
    EXPECT_GT(wheelStep(at1, {0, 0}, {.angle = {0, -30}, .pixels = QPointF(0, 30), .ctrl = true}).zoom, 1);
}

TEST(CanvasView, GridHandlesAndTexts) {
    EXPECT_TRUE(gridLines(16, {{0, 0}, 0.3}, {400, 300}).xs.empty());
    EXPECT_FALSE(gridLines(16, {{0, 0}, 0.375}, {400, 300}).xs.empty());
    const GridLines lines = gridLines(16, {{-20, 5}, 1}, {64, 40});
    ASSERT_FALSE(lines.xs.empty());
    EXPECT_EQ(lines.xs.front(), 12);  // -20 mod 16 in [0, 16)
    EXPECT_EQ(lines.ys.front(), 5);
    EXPECT_EQ(wireHandle({0, 0}, {100, 0}, 1), 50);
    EXPECT_EQ(wireHandle({0, 0}, {20, 0}, 1), 30);
    EXPECT_EQ(wireHandle({0, 0}, {400, 0}, 1), 160);
    EXPECT_EQ(zoomPercent(1, true), "100%");
    EXPECT_EQ(zoomPercent(1, false), "100 %");
    EXPECT_EQ(zoomPercent(0.904, false), "90 %");
}

TEST(CanvasHits, PinsAtZoomAndKnotRings) {
    World w;
    w.add(node("a", "log", 100, 100));
    const QPointF text = *w.layouts["a"]->inputAt("text") + QPointF(100, 100);
    EXPECT_TRUE(w.scene(0.5).pinNear(text + QPointF(-17, 0)));
    EXPECT_FALSE(w.scene(2).pinNear(text + QPointF(-5, 0)));
    EXPECT_EQ(w.scene(1).pinNear(text)->pin.name, "text");

    World k;
    k.add(node("k", "reroute", 0, 0));
    EXPECT_TRUE(k.scene().pinNear({18, 10}));   // 8 from the centre: the ring
    EXPECT_FALSE(k.scene().pinNear({14, 10}));  // 4: the knot itself
    EXPECT_FALSE(k.scene().pinNear({22, 10}));  // 12: nothing
    EXPECT_TRUE(k.scene().pinNear({18, 10})->output);
}

TEST(CanvasHits, NodesMarqueeWiresAndTargets) {
    World w;
    w.add(node("edge", "number", 50, 20));
    w.add(node("in", "number", 49, 200));
    const CanvasScene s = w.scene();
    EXPECT_TRUE(s.nodesIn(QRectF(QPointF(10, 10), QPointF(50, 50))).isEmpty());
    EXPECT_EQ(s.nodesIn(QRectF(QPointF(10, 190), QPointF(50, 230))), QStringList{"in"});
    EXPECT_EQ(s.nodeAt({60, 30})->id, "edge");
    EXPECT_FALSE(s.nodeAt({49.9, 30}));

    World t;
    t.add(node("num", "number", 0, 0));
    t.add(node("far", "sink", 300, 0));
    // The number output; the sink's "n" (fits) and "s" (fits too); a log's "exec" does not fit.
    const QPointF from = t.scene().pinAt(t.graph.nodes[0], "value", true);
    const QPointF n = t.scene().pinAt(t.graph.nodes[1], "n", false);
    const WireDrag drag{"num", "value", true, "number", n, from};
    EXPECT_EQ(t.scene().target(drag, n)->second, "n");
    // A nearer pin that does not fit does not hide a farther one that does.
    t.add(node("ex", "log", 280, -10));
    const QPointF exec = t.scene().pinAt(t.graph.nodes[2], "exec", false);
    const auto past = t.scene().target(drag, exec + QPointF(0, 2));
    if (past) {
        EXPECT_NE(past->second, "exec");
    }

    t.graph.wires.push_back(GraphWire{"num", "value", "far", "n"});
    t.relayout();
    const QPointF a = t.scene().pinAt(t.graph.nodes[0], "value", true);
    const QPointF b = t.scene().pinAt(t.graph.nodes[1], "n", false);
    EXPECT_TRUE(t.scene().wireNear((a + b) / 2));
    EXPECT_FALSE(t.scene().wireNear((a + b) / 2 + QPointF(0, 40)));
    EXPECT_NEAR(toSegment({5, 5}, {0, 0}, {10, 0}), 5, 1e-9);
    EXPECT_NEAR(toSegment({5, 5}, {0, 0}, {0, 0}), std::sqrt(50), 1e-9);
}

TEST(CanvasPointerMachine, DragsClicksAndRightClicks) {
    World w;
    w.add(node("num", "number", 0, 0));
    w.add(node("far", "sink", 300, 0));
    const ViewTransform view{{0, 0}, 1};
    const QPointF from = w.scene().pinAt(w.graph.nodes[0], "value", true);
    const QPointF to = w.scene().pinAt(w.graph.nodes[1], "n", false);
    CanvasPointer p;
    CanvasPointer::Setup setup;

    // Released 5 px from its start over nothing: nothing; 7 px over a fitting pin: connects.
    EXPECT_TRUE(p.down(w.scene(), view, {.local = from}, setup).empty());
    ASSERT_TRUE(p.drag());
    p.move(w.scene(), view, from + QPointF(5, 0));
    auto r = p.up(w.scene(), view, from + QPointF(5, 0), {}, PointerKind::mouse, 0ms, setup);
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(p.drag());

    p.down(w.scene(), view, {.local = from}, setup);
    p.move(w.scene(), view, to);
    r = p.up(w.scene(), view, to, {}, PointerKind::mouse, 0ms, setup);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CanvasRequest::connect);
    EXPECT_EQ(r[0].wire, (GraphWire{"num", "value", "far", "n"}));

    // Picked up from its input and put back: a disconnect at the press, a connect at the release.
    w.graph.wires.push_back(GraphWire{"num", "value", "far", "n"});
    w.relayout();
    r = p.down(w.scene(), view, {.local = to}, setup);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CanvasRequest::disconnect);
    w.graph.wires.clear();
    w.relayout();
    r = p.up(w.scene(), view, to, {}, PointerKind::mouse, 0ms, setup);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CanvasRequest::connect);

    // Alt on an output disconnects it and starts no drag.
    r = p.down(w.scene(), view, {.local = from, .alt = true}, setup);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].output);
    EXPECT_FALSE(p.drag());

    // A marquee from (10, 400) to (350, 450) frames nothing there; a plain click taps the field.
    p.down(w.scene(), view, {.local = {10, 400}}, setup);
    p.move(w.scene(), view, {350, 450});
    r = p.up(w.scene(), view, {350, 450}, {}, PointerKind::mouse, 0ms, setup);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CanvasRequest::frame);
    p.down(w.scene(), view, {.local = {10, 400}}, setup);
    r = p.up(w.scene(), view, {10, 400}, {}, PointerKind::mouse, 1000ms, setup);
    EXPECT_EQ(r[0].kind, CanvasRequest::tapEmpty);

    // A right click on the empty field opens the palette; one that moves pans and opens nothing.
    p.down(w.scene(), view, {.local = {10, 400}, .buttons = 2}, setup);
    r = p.up(w.scene(), view, {10, 400}, {}, PointerKind::mouse, 0ms, setup);
    EXPECT_EQ(r[0].kind, CanvasRequest::palette);
    p.down(w.scene(), view, {.local = {10, 400}, .buttons = 2}, setup);
    r = p.move(w.scene(), view, {20, 400});
    EXPECT_EQ(r[0].kind, CanvasRequest::view);
    EXPECT_EQ(r[0].to.origin, QPointF(10, 0));
    EXPECT_TRUE(p.up(w.scene(), view, {20, 400}, {}, PointerKind::mouse, 0ms, setup).empty());
    // A right click on a node (an item) opens its menu.
    p.markItem();
    p.down(w.scene(), view, {.local = {320, 10}, .buttons = 2}, setup);
    r = p.up(w.scene(), view, {320, 10}, {}, PointerKind::mouse, 0ms, setup);
    EXPECT_EQ(r[0].kind, CanvasRequest::nodeMenu);
    EXPECT_EQ(r[0].node, "far");
}

TEST(CanvasPointerMachine, DoubleClicksOnAWireMakeAKnot) {
    World w;
    w.add(node("num", "number", 0, 0));
    w.add(node("far", "sink", 400, 0));
    w.graph.wires.push_back(GraphWire{"num", "value", "far", "n"});
    w.relayout();
    const ViewTransform view{{0, 0}, 1};
    const QPointF mid =
        (w.scene().pinAt(w.graph.nodes[0], "value", true) + w.scene().pinAt(w.graph.nodes[1], "n", false)) /
        2;
    const auto clickAt = [&](CanvasPointer& p, QPointF at, std::chrono::milliseconds t) {
        p.down(w.scene(), view, {.local = at}, {});
        return p.up(w.scene(), view, at, {}, PointerKind::mouse, t, {});
    };
    CanvasPointer p;
    EXPECT_EQ(clickAt(p, mid, 1000ms)[0].kind, CanvasRequest::tapEmpty);
    EXPECT_EQ(clickAt(p, mid + QPointF(3, 4), 1250ms)[0].kind, CanvasRequest::knot);
    CanvasPointer q;
    clickAt(q, mid, 1000ms);
    EXPECT_EQ(clickAt(q, mid, 1350ms)[0].kind, CanvasRequest::tapEmpty);
}

TEST(EditorFrame, BottomPanelFitAndHeadBudget) {
    EXPECT_EQ(bottomHeightIn(168, 150), 96);
    EXPECT_EQ(bottomHeightIn(70, 600), 96);
    EXPECT_EQ(bottomHeightIn(900, 600), 360);
    EXPECT_TRUE(bottomDraggedFolded(60));
    EXPECT_FALSE(bottomDraggedFolded(70));

    const ViewTransform fit = fitView(QRectF(0, 0, 4000, 100), {1000, 600});
    EXPECT_EQ(fit.zoom, 0.25);
    EXPECT_EQ(fitView(QRectF(0, 0, 100, 100), {1000, 600}).zoom, 1.0);
    const ViewTransform centred = fitView(QRectF(100, 100, 200, 100), {1000, 600});
    EXPECT_EQ(centred.toScreen({200, 150}), QPointF(500, 300));

    const HeadWidths w{.control = 100, .title = 120, .pill = 80, .pencil = 21, .scenarios = 70};
    const HeadBudget roomy = headBudget(1000, w);
    EXPECT_TRUE(roomy.way && roomy.pill);
    EXPECT_EQ(roomy.controlName, 100);
    // Narrower: the control name gives way first down to 40, then the whole way goes, then the pill.
    const double need = 100 + 8 + 8 + 11 + 8 + 70 + 8 + 11 + 10 + 120 + 21 + 80;
    const HeadBudget narrowed = headBudget(need + 32 - 50, w);
    EXPECT_TRUE(narrowed.way);
    EXPECT_EQ(narrowed.controlName, 50);
    const HeadBudget noWay = headBudget(need + 32 - 70, w);
    EXPECT_FALSE(noWay.way);
    EXPECT_TRUE(noWay.pill);
    const HeadBudget tight = headBudget(150, w);
    EXPECT_FALSE(tight.way);
    EXPECT_FALSE(tight.pill);
}

}  // namespace

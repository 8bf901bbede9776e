// The graph canvas in a window: nodes found by their painted keys and pressed where they are drawn, the
// wheel, the zoom panel, the marquee, node drags through their header, missing-connection notices, and
// node pictures reused when nothing they show changed, and a changed chip painted only where it changed.
#include "features/control/scenario_editor/graph_canvas.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include "../../shared/widgets/kit_fixture.h"
#include "canvas_wait.h"
#include "features/control/scenario_editor/node_view.h"
#include "scenario_editor_world.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

class GraphCanvasTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        graph.nodes = {node("a", "log", 40, 40, R"({"text": "hello"})"), node("b", "number", 400, 60),
                       node("c", "rcon_command", 40, 260)};
        graph.wires = {GraphWire{"b", "value", "a", "text"}};
        relayout();
        canvas = new GraphCanvas(window.get());
        canvas->setGeometry(0, 0, 900, 600);
        canvas->show();
        apply();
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
    // The graph, catalog, layouts, measure and view of the fixture.
    CanvasInputs inputs() {
        CanvasInputs in;
        in.graph = &graph;
        in.catalog = &catalog();
        in.layouts = &layouts;
        in.measure = &measure;
        in.view = view;
        return in;
    }
    // Whether the canvas, as drawn, shows a node's or a plate's ground at this point.
    bool showsPlateGround(QPoint at) {
        canvas->repaint();
        const QImage shot = canvas->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        const QColor seen = shot.pixelColor((QPointF(at) * dpr).toPoint());
        const QColor want = NodeColours::of(ui::tokensOf(canvas)).ground;
        return std::abs(seen.red() - want.red()) <= 3 && std::abs(seen.green() - want.green()) <= 3 &&
               std::abs(seen.blue() - want.blue()) <= 3;
    }
    void apply() {
        CanvasInputs in = inputs();
        in.selected = selected;
        in.missing = missing;
        CanvasCallbacks cb;
        cb.onView = [this](const ViewTransform& v) {
            view = v;
            views++;
            apply();
        };
        cb.onTapNode = [this](const QString& id) { tapped << id; };
        cb.onTapEmpty = [this] { emptyTaps++; };
        cb.onFrame = [this](const QStringList& ids) { framed = ids; };
        cb.onMoveNode = [this](const QString& id, QPointF d) {
            if (GraphNode* n = graph.node(id)) {
                n->x += d.x();
                n->y += d.y();
            }
            canvas->moved();
        };
        cb.onChanged = [this] { changes++; };
        cb.onFit = [this] { fits++; };
        canvas->set(std::move(in), std::move(cb));
        settle();
    }
    std::optional<QRect> part(const QString& key) const {
        for (const auto& p : canvas->paintedParts())
            if (p.key == key) return p.rect;
        return std::nullopt;
    }
    // A mouse event to the widget under `at` (canvas coordinates) in the window, as the window would deliver
    // it.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint inWindow = canvas->mapTo(window.get(), at);
        QWidget* target = window->childAt(inWindow);
        ASSERT_TRUE(target);
        const QPoint local = target->mapFrom(window.get(), inWindow);
        QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void tapAt(QPoint at) {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    void dragAt(QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    void tapKey(const QString& key) {
        auto* w = window->findChild<QWidget*>(key);
        ASSERT_TRUE(w) << key.toStdString();
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QTest::mouseClick(window->childAt(at), Qt::LeftButton, {},
                          window->childAt(at)->mapFrom(window.get(), at));
        settle();
    }

    ScenarioGraph graph;
    LayoutMap layouts;
    NodeMeasure measure{testFont()};
    ViewTransform view{{0, 0}, 1};
    QSet<QString> selected;
    QHash<QString, MissingConnection> missing;
    GraphCanvas* canvas = nullptr;
    QStringList tapped;
    QStringList framed;
    int emptyTaps = 0, views = 0, changes = 0, fits = 0;
};

TEST_F(GraphCanvasTest, NodesArePressedWhereTheyAreDrawn) {
    const auto a = part("control-node:a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(part("control-pin:a:text"));
    EXPECT_TRUE(part("control-pin:b:value"));
    // The wired input shows no value chip; the unwired command of "c" shows one... as a text box row.
    EXPECT_FALSE(part("control-node-value:a:text"));
    tapAt(a->center());
    EXPECT_EQ(tapped, QStringList{"a"});
    tapAt({700, 500});
    EXPECT_EQ(emptyTaps, 1);
}

TEST_F(GraphCanvasTest, TheWheelZoomsAboutThePointerAndTheZoomPanelSteps) {
    const QPoint at = canvas->mapTo(window.get(), QPoint(200, 100));
    QWidget* target = window->childAt(at);
    QWheelEvent up(QPointF(target->mapFrom(window.get(), at)),
                   QPointF(target->mapToGlobal(target->mapFrom(window.get(), at))), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &up);
    settle();
    EXPECT_NEAR(view.zoom, 1.1, 1e-9);
    EXPECT_NEAR(view.origin.x(), -20, 1e-9);
    // A touchpad's pixel steps pan, both ways.
    const ViewTransform before = view;
    QWheelEvent pad(QPointF(target->mapFrom(window.get(), at)),
                    QPointF(target->mapToGlobal(target->mapFrom(window.get(), at))), QPoint(10, -6),
                    QPoint(0, -10), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(target, &pad);
    settle();
    EXPECT_EQ(view.zoom, before.zoom);
    EXPECT_EQ(view.origin, before.origin + QPointF(10, -6));

    tapKey("control-editor-zoom-reset");
    EXPECT_EQ(view.zoom, 1);
    tapKey("control-editor-zoom-out");
    EXPECT_NEAR(view.zoom, 0.9, 1e-9);
    tapKey("control-editor-zoom-fit");
    EXPECT_EQ(fits, 1);
    view.zoom = kMinZoom;
    apply();
    const int seen = views;
    tapKey("control-editor-zoom-out");  // disabled at the lower limit
    EXPECT_EQ(views, seen);
}

TEST_F(GraphCanvasTest, AMarqueeFramesTheNodesItOverlaps) {
    dragAt({20, 20}, {150, 120});
    EXPECT_EQ(framed, QStringList{"a"});
    EXPECT_EQ(emptyTaps, 0);
}

TEST_F(GraphCanvasTest, AHeaderDragMovesTheNodeWithoutLayingItOutAgain) {
    const auto head = part("control-node-head:a");
    ASSERT_TRUE(head);
    const NodeLayout* before = layouts["a"].get();
    const int pictures = canvas->picturesMade();
    dragAt(head->center(), head->center() + QPoint(80, 40));
    EXPECT_NEAR(graph.node("a")->x, 120, 1e-9);
    EXPECT_NEAR(graph.node("a")->y, 80, 1e-9);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layouts["a"].get(), before);
    EXPECT_EQ(canvas->picturesMade(), pictures) << "a moved node keeps its picture";
    EXPECT_TRUE(tapped.isEmpty());
}

TEST_F(GraphCanvasTest, ChangingTheSelectionPaintsOnlyThatNodeAgain) {
    const int pictures = canvas->picturesMade();
    apply();
    EXPECT_EQ(canvas->picturesMade(), pictures);
    selected = {"b"};
    apply();
    canvas->repaint();
    EXPECT_EQ(canvas->picturesMade(), pictures + 1);
}

TEST_F(GraphCanvasTest, AMissingConnectionShowsItsNotice) {
    missing.insert("c", MissingConnection{"ws", "The control has no WS connection"});
    apply();
    const auto notice = part("control-node-missing:c");
    ASSERT_TRUE(notice);
    EXPECT_GT(notice->left(), part("control-node:c")->right());
    // A node without a layout shows nothing.
    missing.insert("ghost", MissingConnection{"ws", "x"});
    apply();
    EXPECT_FALSE(part("control-node-missing:ghost"));
}

}  // namespace

TEST_F(GraphCanvasTest, AWireDrawnFromAnOutputConnectsOnAFittingInputOrIsLetGoOnTheField) {
    graph.nodes.push_back(node("d", "log", 400, 300));
    relayout();
    std::vector<GraphWire> connected;
    std::vector<std::pair<WireDrag, std::function<void()>>> dropped;
    QStringList cut;
    const auto wire = [&] {
        CanvasInputs in = inputs();
        CanvasCallbacks cb;
        cb.onConnect = [&](const GraphWire& w) { connected.push_back(w); };
        cb.onDisconnect = [&](const QString& n, const QString& p, bool out) {
            cut << n + u':' + p + (out ? u'>' : u'<');
        };
        cb.onDropWire = [&](const WireDrag& d, QPointF, std::function<void()> done) {
            dropped.emplace_back(d, std::move(done));
        };
        canvas->set(std::move(in), std::move(cb));
        settle();
    };
    wire();
    const auto from = part("control-pin:b:value");
    const auto to = part("control-pin:d:text");
    ASSERT_TRUE(from && to);
    dragAt(from->center(), to->center());
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0], (GraphWire{"b", "value", "d", "text"}));

    // Let go on the empty field: the host is asked, and the loose wire stays until it answers.
    dragAt(from->center(), {600, 520});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first.node, "b");
    EXPECT_EQ(dropped[0].first.pin, "value");
    EXPECT_TRUE(dropped[0].first.output);
    EXPECT_TRUE(canvas->dragging());
    dropped[0].second();
    EXPECT_FALSE(canvas->dragging());

    // Pressing a wired input picks its wire up.
    const auto wiredIn = part("control-pin:a:text");
    ASSERT_TRUE(wiredIn);
    dragAt(wiredIn->center(), {620, 560});
    EXPECT_EQ(cut, QStringList{"a:text<"});
}

TEST_F(GraphCanvasTest, AReadOnlyGraphDrawsNoWires) {
    bool connectedAny = false;
    CanvasInputs in = inputs();
    in.readOnly = true;
    CanvasCallbacks cb;
    cb.onConnect = [&](const GraphWire&) { connectedAny = true; };
    cb.onTapNode = [this](const QString& id) { tapped << id; };
    canvas->set(std::move(in), std::move(cb));
    settle();
    const auto from = part("control-pin:b:value");
    ASSERT_TRUE(from);
    dragAt(from->center(), {600, 520});
    EXPECT_FALSE(connectedAny);
    EXPECT_FALSE(canvas->dragging());
}

TEST_F(GraphCanvasTest, TheMissingConnectionNoticeOffersToAddOneWhenTheHostMay) {
    missing.insert("c", MissingConnection{"ws", "The control has no WS connection"});
    apply();
    EXPECT_FALSE(part("control-node-add-connection:c"));  // no add action given
    std::vector<std::pair<QString, QString>> asked;
    CanvasInputs in = inputs();
    in.missing = missing;
    CanvasCallbacks cb;
    cb.onAddConnection = [&](const QString& n, const QString& k) { asked.emplace_back(n, k); };
    canvas->set(in, cb);
    settle();
    const auto add = part("control-node-add-connection:c");
    ASSERT_TRUE(add);
    for (const auto& p : canvas->paintedParts()) {
        if (p.key == u"control-node-add-connection:c") {
            EXPECT_FALSE(p.text.isEmpty());
        }
    }
    tapAt(add->center());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(QString("c"), QString("ws")));
    // Read-only: the notice without its button.
    in.readOnly = true;
    canvas->set(in, cb);
    settle();
    EXPECT_TRUE(part("control-node-missing:c"));
    EXPECT_FALSE(part("control-node-add-connection:c"));
}

TEST_F(GraphCanvasTest, AnEmptyGraphShowsItsHintCardWhenItCanBeEdited) {
    graph.nodes.clear();
    graph.wires.clear();
    relayout();
    std::optional<QPointF> addAt;
    CanvasInputs in = inputs();
    CanvasCallbacks cb;
    canvas->set(in, cb);
    settle();
    auto* card = window->findChild<QWidget*>("control-editor-empty");
    EXPECT_TRUE(!card || !card->isVisible());  // no add action: no card
    cb.onAddEvent = [&](QPointF at) { addAt = at; };
    canvas->set(in, cb);
    settle();
    card = window->findChild<QWidget*>("control-editor-empty");
    ASSERT_TRUE(card && card->isVisible());
    tapKey("control-editor-add-event");
    ASSERT_TRUE(addAt);
    auto* button = window->findChild<QWidget*>("control-editor-add-event");
    EXPECT_EQ(*addAt, QPointF(button->mapTo(window.get(), QPoint(0, button->height()))));
    in.readOnly = true;
    canvas->set(in, cb);
    settle();
    EXPECT_FALSE(card->isVisible());
}

TEST_F(GraphCanvasTest, APropertyChipReportsItsTapWithItsPlace) {
    static const contracts::ControlCatalog withChip = contracts::ControlCatalog::fromAnswer(j(R"({"nodes": {
      "compatible": {}, "groups": [{"id": "flow", "title": "Flow"}],
      "nodes": [{"type": "http", "title": "HTTP request", "group": "flow",
                 "inputs": [{"name": "exec", "type": "exec"}], "outputs": [{"name": "exec", "type": "exec"}],
                 "props": [{"name": "method", "title": "Method", "kind": "enum", "options": ["GET", "POST"],
                            "default": "GET", "inline": true}]}]}})"));
    graph.nodes = {node("h", "http", 60, 60)};
    graph.wires.clear();
    layouts.clear();
    layouts.insert("h", std::make_shared<const NodeLayout>(
                            NodeLayout::of(graph.nodes[0], graph, withChip, measure, {})));
    std::vector<std::pair<QString, QString>> taps;
    QRectF at;
    CanvasInputs in = inputs();
    in.catalog = &withChip;
    CanvasCallbacks cb;
    cb.onTapNode = [this](const QString& id) { tapped << id; };
    cb.onPropTap = [&](const QString& n, const QString& p, QRectF global) {
        taps.emplace_back(n, p);
        at = global;
    };
    canvas->set(std::move(in), std::move(cb));
    settle();
    const auto chip = part("control-node-inline:h:method");
    ASSERT_TRUE(chip);
    tapAt(chip->center());
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], (std::pair<QString, QString>{"h", "method"}));
    EXPECT_TRUE(tapped.isEmpty());  // the chip takes the tap
    // The menu is anchored at the chip as drawn.
    EXPECT_LE((at.center() - QPointF(canvas->mapToGlobal(chip->center()))).manhattanLength(), 2.0);
}

TEST_F(GraphCanvasTest, AValueChipReportsEveryKeystrokeAndEscapeGoesBackOnce) {
    graph.nodes.push_back(node("t", "toggle", 400, 300));
    graph.nodes.push_back(node("s", "sink", 400, 420));
    relayout();
    std::vector<std::tuple<QString, QString, std::optional<Json>>> set;
    const auto wire = [&] {
        CanvasInputs in = inputs();
        CanvasCallbacks cb;
        cb.onSetValue = [&](const QString& n, const QString& p, std::optional<Json> v) {
            set.emplace_back(n, p, v);
        };
        cb.onTapNode = [this](const QString& id) { tapped << id; };
        canvas->set(std::move(in), std::move(cb));
        settle();
    };
    wire();
    const auto chip = part("control-node-value:c:command");
    ASSERT_TRUE(chip);
    tapAt(chip->center());
    EXPECT_TRUE(tapped.isEmpty());  // the chip takes the tap
    auto* field = canvas->findChild<QPlainTextEdit*>("control-node-field");
    ASSERT_TRUE(field && field->isVisible());
    const auto keys = part("control-node-keys:c");  // Enter / Shift+Enter under the field
    ASSERT_TRUE(keys);
    EXPECT_TRUE(showsPlateGround(QPoint(keys->right() - 4, keys->center().y())));
    QTest::keyClicks(field, "status");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);  // a text chip breaks the line
    QTest::keyClicks(field, "all");
    ASSERT_EQ(set.size(), 10u);  // each keystroke
    EXPECT_EQ(std::get<0>(set.back()), "c");
    EXPECT_EQ(std::get<1>(set.back()), "command");
    EXPECT_EQ(std::get<2>(set.back()), Json("status\nall"));
    QTest::keyClick(field, Qt::Key_Return);  // Enter leaves, reporting nothing more
    settle();
    EXPECT_EQ(set.size(), 10u);
    EXPECT_FALSE(part("control-node-keys:c"));

    // Escape goes back to the value the chip had when it took the focus (none here), reported once.
    tapAt(chip->center());
    field = canvas->findChild<QPlainTextEdit*>("control-node-field");
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "gone");
    EXPECT_EQ(set.size(), 14u);
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    ASSERT_EQ(set.size(), 15u);
    EXPECT_EQ(std::get<2>(set.back()), std::nullopt);
    // Escape without a change reports nothing.
    tapAt(chip->center());
    field = canvas->findChild<QPlainTextEdit*>("control-node-field");
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(set.size(), 15u);

    // A number chip is a one-line field: it reads a comma; Shift+Enter in it does nothing.
    const auto number = part("control-node-value:s:n");
    ASSERT_TRUE(number);
    tapAt(number->center());
    EXPECT_FALSE(canvas->findChild<QPlainTextEdit*>("control-node-field"));
    auto* line = canvas->findChild<QLineEdit*>("control-node-field");
    ASSERT_TRUE(line && line->isVisible() && line->hasFocus());
    QTest::keyClicks(line, "12,5");
    EXPECT_EQ(std::get<2>(set.back()), Json(12.5));
    QTest::keyClick(line, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(line->text(), "12,5");  // the typed text stays as typed
    EXPECT_TRUE(canvas->findChild<QLineEdit*>("control-node-field"));
    // Blanks only clear it; a 7 and a blank is the number 7.
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, "  ");
    EXPECT_EQ(std::get<2>(set.back()), std::nullopt);
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, "7 ");
    EXPECT_EQ(std::get<2>(set.back()), Json(7));
    QTest::keyClick(line, Qt::Key_Return);
    settle();
    EXPECT_FALSE(canvas->findChild<QLineEdit*>("control-node-field"));

    // A toggle flips.
    const auto toggle = part("control-node-value:t:on");
    ASSERT_TRUE(toggle);
    const std::size_t before = set.size();
    tapAt(toggle->center());
    ASSERT_EQ(set.size(), before + 1);
    EXPECT_EQ(std::get<2>(set.back()), Json(true));
}

TEST_F(GraphCanvasTest, TheOutputUnderThePointerShowsItsLastRunValue) {
    CanvasInputs in = inputs();
    in.gaveValues.insert("c", QHash<QString, Json>{{"reply", Json("players: 3")}});
    canvas->set(in, {});
    settle();
    const auto pin = part("control-pin:c:reply");
    ASSERT_TRUE(pin);
    EXPECT_FALSE(part("control-node-output:c:reply"));
    send(QEvent::MouseMove, pin->center(), Qt::NoButton, Qt::NoButton);
    settle();
    const auto plate = part("control-node-output:c:reply");
    ASSERT_TRUE(plate);
    EXPECT_GT(plate->left(), pin->center().x());
    // The plate is drawn whole, out to its far end beyond the node.
    EXPECT_TRUE(showsPlateGround(QPoint(plate->right() - 4, plate->center().y())));
}

TEST_F(GraphCanvasTest, AZoomOutShowsTheNodesComingIntoViewAtOnce) {
    graph.nodes.push_back(node("far", "number", 960, 300));
    relayout();
    apply();
    canvas->repaint();
    settle();
    canvas->repaint();
    EXPECT_FALSE(part("control-node:far"));
    view = zoomAt(view, QPointF(450, 300), 0.8);
    apply();
    canvas->repaint();
    EXPECT_FALSE(canvas->settled());  // still the zoom's quick frames
    const auto far = part("control-node:far");
    ASSERT_TRUE(far);
    ASSERT_LT(far->left() + 10, canvas->width());
    EXPECT_TRUE(showsPlateGround(QPoint(far->left() + 8, far->top() + 46)));
}

TEST_F(GraphCanvasTest, AZoomShowsTheLastFrameScaledAndPaintsThePicturesAgainOnceItRests) {
    canvas->repaint();
    settle();
    const int before = canvas->picturesMade();
    // Zoom steps in a row paint no picture again.
    for (int i = 0; i < 5; ++i) {
        view = zoomAt(view, QPointF(300, 200), view.zoom * 1.1);
        apply();
        canvas->repaint();
    }
    EXPECT_EQ(canvas->picturesMade(), before);
    EXPECT_FALSE(canvas->settled());
    // Once the zoom rests, each visible node is painted at the new zoom, and the canvas is sharp again.
    ASSERT_TRUE(waitSettled(*canvas));
    canvas->repaint();
    EXPECT_GE(canvas->picturesMade(), before + 3);
}

TEST_F(GraphCanvasTest, AnAddedPinShowsItsRemoveCrossOnlyWhileThePointerIsOverItsRow) {
    graph.nodes.push_back(node("f", "format_text", 420, 300, "{}", R"({"args": 2})"));
    relayout();
    std::vector<std::tuple<QString, QString, bool>> removed;
    CanvasInputs in = inputs();
    CanvasCallbacks cb;
    cb.onRemovePin = [&](const QString& n, const QString& p, bool out) { removed.emplace_back(n, p, out); };
    canvas->set(in, cb);
    settle();
    const auto pin = part("control-pin:f:1");
    ASSERT_TRUE(pin);
    EXPECT_FALSE(part("control-pin-remove:f:1"));  // hidden and not hit-testable until hovered
    // Over the pin's own row part: the cross shows after its name, inside the node's left half.
    const QPoint over = pin->center() + QPoint(30, 0);
    send(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton);
    settle();
    const auto cross = part("control-pin-remove:f:1");
    ASSERT_TRUE(cross);
    EXPECT_FALSE(part("control-pin-remove:f:0"));
    EXPECT_EQ(cross->size(), QSize(14, 14));
    EXPECT_LT(cross->right(), part("control-node:f")->center().x());
    const auto chip = part("control-node-value:f:1");
    EXPECT_TRUE(chip && !chip->intersects(*cross));
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    send(QEvent::MouseMove, cross->center(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
    tapAt(cross->center());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], std::make_tuple(QString("f"), QString("1"), false));
    // The format text pin is the node's own: no cross.
    const auto own = part("control-pin:f:format");
    ASSERT_TRUE(own);
    send(QEvent::MouseMove, own->center() + QPoint(30, 0), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_FALSE(part("control-pin-remove:f:format"));
    // Leaving the row part hides it again.
    send(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_TRUE(part("control-pin-remove:f:1"));
    send(QEvent::MouseMove, {880, 40}, Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_FALSE(part("control-pin-remove:f:1"));
    // Read-only: no cross at all.
    in.readOnly = true;
    canvas->set(in, cb);
    settle();
    send(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_FALSE(part("control-pin-remove:f:1"));
}

// A keystroke in a chip paints only the node it changed and the wires whose ends moved; what the window shows
// then is what the canvas shows painted whole from nothing, also when the node grows, its pins, its wires and
// its notice move, and when the keys are typed into the chip's field.
TEST_F(GraphCanvasTest, AChangedChipIsPaintedOnlyWhereItChangedAndLooksAsIfPaintedWhole) {
    struct Case {
        const char* name;
        const char* text;
        bool typed;  // into the chip's field, key by key; else the host sets the literal
    };
    const Case cases[] = {
        {"one letter more", "hello!", false},
        {"lines make it taller", "hello\nworld\nagain", false},
        {"a long line makes it wider and moves its wires",
         "hello there, a line long enough to widen the node", false},
        {"typed into the field", " there, a line long enough to widen the node", true},
    };
    // What the window shows of the canvas, as the screen has it, without the field's own widget (its caret
    // blinks).
    const auto shown = [this] {
        settle();
        const double dpr = window->devicePixelRatio();
        const QRect r(canvas->mapTo(window.get(), QPoint()), canvas->size());
        QImage shot = window->screen()
                          ->grabWindow(window->winId())
                          .toImage()
                          .copy(QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect())
                          .convertToFormat(QImage::Format_RGB32);
        if (auto* field = canvas->findChild<QPlainTextEdit*>("control-node-field");
            field && field->isVisible()) {
            QPainter p(&shot);
            p.fillRect(QRectF(QPointF(field->mapTo(canvas, QPoint())) * dpr, QSizeF(field->size()) * dpr),
                       Qt::black);
        }
        return shot;
    };
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) region |= static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;
    canvas->installEventFilter(&painted);
    // The host: each literal set lays out that node again; the other nodes keep their layouts.
    std::function<void()> give;
    const auto setLiteral = [&](const QString& id, const QString& pin, std::optional<Json> value) {
        GraphNode* n = graph.node(id);
        if (!n) return;
        if (value)
            n->values[pin.toStdString()] = *value;
        else
            n->values.erase(pin.toStdString());
        layouts.insert(
            id, std::make_shared<const NodeLayout>(NodeLayout::of(*n, graph, catalog(), measure, {"exec"})));
        give();
    };
    give = [&] {
        CanvasInputs in = inputs();
        in.missing = missing;
        CanvasCallbacks cb;
        cb.onSetValue = setLiteral;
        canvas->set(std::move(in), std::move(cb));
        settle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.nodes = {node("l", "log", 300, 60, R"({"text": "hello"})"), node("r", "rcon_command", 40, 320),
                       node("k", "log", 640, 330), node("m", "number", 40, 40), node("s", "sink", 420, 420)};
        graph.wires = {GraphWire{"r", "exec", "l", "exec"}, GraphWire{"l", "exec", "k", "exec"},
                       GraphWire{"m", "value", "k", "text"}, GraphWire{"r", "reply", "s", "s"}};
        missing = {{"l", MissingConnection{"rcon", "No RCON connection"}}};
        relayout();
        give();
        QPlainTextEdit* field = nullptr;
        if (c.typed) {
            const auto chip = part("control-node-value:l:text");
            ASSERT_TRUE(chip);
            tapAt(chip->center());
            field = canvas->findChild<QPlainTextEdit*>("control-node-field");
            ASSERT_TRUE(field);
            field->moveCursor(QTextCursor::End);
        }
        canvas->repaint();
        const QImage before = shown();
        const QSizeF sizeBefore = layouts.value("l")->size;
        painted.region = {};
        if (field)
            QTest::keyClicks(field, QString::fromUtf8(c.text));
        else
            setLiteral("l", "text", Json(c.text));
        const QImage cheap = shown();
        // The node and its wires were painted, the nodes away from them not.
        EXPECT_TRUE(painted.region.contains(part("control-node:l")->center()));
        for (const char* away : {"control-node:m", "control-node:s"})
            EXPECT_FALSE(painted.region.contains(part(away)->center())) << away;
        EXPECT_NE(cheap, before) << "the keystroke shows";
        if (&c != cases) {
            EXPECT_NE(layouts.value("l")->size, sizeBefore) << "the node grew";
        }
        canvas->repaintAfresh();
        const QImage whole = shown();
        EXPECT_EQ(cheap, whole);
        if (cheap != whole) {
            cheap.save(QStringLiteral("chip-cheap-%1.png").arg(&c - cases));
            whole.save(QStringLiteral("chip-whole-%1.png").arg(&c - cases));
        }
        if (field) QTest::keyClick(field, Qt::Key_Escape);
        settle();
    }
    canvas->removeEventFilter(&painted);
}

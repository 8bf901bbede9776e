#pragma once

// The graph canvas's rules without a window: the view transform and its wheel, pad and pinch steps, the
// grid and wire geometry, the hit tests over graph-unit layouts (bounding boxes first), the pointer
// machine that turns presses, moves and releases into the canvas's requests, and the editor frame's sizes.

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "features/control/scenario_editor/model/node_layout.h"

namespace talemo::control {

using LayoutMap = QHash<QString, std::shared_ptr<const NodeLayout>>;

inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 1.6;

struct ViewTransform {
    QPointF origin{40, 40};
    double zoom = 1;
    QPointF toField(QPointF q) const { return (q - origin) / zoom; }
    QPointF toScreen(QPointF p) const { return origin + p * zoom; }
    bool operator==(const ViewTransform&) const = default;
};

double clampZoom(double z);
// The graph point under `focal` stays there at the new (clamped) zoom.
ViewTransform zoomAt(const ViewTransform& view, QPointF focal, double z);

// One wheel event: `angle` in eighths of a degree (120 a notch) in scroll direction (positive: down or
// right), `pixels` the content motion of a touchpad (none for a plain wheel).
struct WheelInput {
    QPointF angle{};
    std::optional<QPointF> pixels{};
    bool ctrl = false;
};
// A notch zooms by 0.9 (down) or 1.1 (up), fractions of a notch in proportion; a touchpad pans both ways
// and zooms only with Ctrl; a horizontal notch pans 40 pixels.
ViewTransform wheelStep(const ViewTransform& view, QPointF focal, const WheelInput& input);
// A pinch or pad gesture from its start values: scale about the start's focal point, plus the pan.
ViewTransform pinchStep(const ViewTransform& start, QPointF startFocal, QPointF focal, double scale);

// The canvas-local positions of one grid level's lines (none when they would be closer than 6 pixels).
struct GridLines {
    std::vector<double> xs, ys;
};
GridLines gridLines(double step, const ViewTransform& view, QSizeF size);
// The length of a wire's Bézier handles in screen pixels.
double wireHandle(QPointF from, QPointF to, double zoom);
// The zoom texts: "100%" in the preview form, "100 %" in the zoom panel.
QString zoomPercent(double zoom, bool preview);

// ---- hit tests (graph units)
struct PinHit {
    QString node{};
    bool output = false;
    contracts::CatalogPin pin{};
};
struct PinRef {
    QString name{};
    bool output = false;
    bool operator==(const PinRef&) const = default;
};
struct WireDrag {
    QString node{};
    QString pin{};
    bool output = true;
    QString type{};
    QPointF end{};
    QPointF start{};
    bool operator==(const WireDrag&) const = default;
};

class CanvasScene {
public:
    CanvasScene(const ScenarioGraph& graph, const LayoutMap& layouts,
                const contracts::ControlCatalog* catalog, double zoom)
        : graph(graph), layouts(layouts), catalog(catalog), zoom(zoom) {}

    const NodeLayout* layoutOf(const QString& id) const;
    QRectF boxOf(const GraphNode& node) const;
    QPointF pinAt(const GraphNode& node, const QString& pin, bool output) const;
    QString typeOf(const GraphNode& node, const QString& pin, bool output) const;

    std::optional<PinHit> pinNear(QPointF p) const;
    std::optional<PinRef> pinIn(const GraphNode& node, QPointF p) const;
    const GraphNode* nodeAt(QPointF p) const;
    bool overNode(QPointF p) const;
    QStringList nodesIn(const QRectF& r) const;
    std::optional<GraphWire> wireNear(QPointF p) const;
    std::optional<std::pair<QString, QString>> target(const WireDrag& drag, QPointF e) const;
    // The bounds of the nodes (all when `ids` is empty) with their laid-out sizes; none for no node.
    std::optional<QRectF> bounds(const QStringList& ids) const;

    const ScenarioGraph& graph;
    const LayoutMap& layouts;
    const contracts::ControlCatalog* catalog;
    double zoom;
};

double toSegment(QPointF p, QPointF a, QPointF b);

// ---- the pointer machine
enum class PointerKind { mouse, touch, pen };
struct PointerPress {
    QPointF local{};
    QPointF window{};
    int buttons = 1;  // 1 primary, 2 secondary, 4 middle
    PointerKind kind = PointerKind::mouse;
    bool alt = false;
};

// What a pointer step asks of the canvas's host.
struct CanvasRequest {
    enum Kind {
        view,   // origin, zoom
        frame,  // ids
        tapEmpty,
        knot,        // wire, point
        nodeMenu,    // node, window, pin
        palette,     // window, point
        connect,     // wire
        disconnect,  // node, pin, output
        dropWire,    // drag, window
    } kind;
    ViewTransform to{};
    QStringList ids{};
    GraphWire wire{};
    QPointF point{};
    QPointF window{};
    QString node{};
    QString pin{};
    bool output = false;
    std::optional<PinRef> pinUnder{};
    WireDrag drag{};
};

class CanvasPointer {
public:
    enum class FieldKind { frame, pan };
    struct FieldGesture {
        FieldKind kind = FieldKind::frame;
        bool middle = false;
        QPointF start, current;
        QPointF startPan;
        bool onItem = false;
        bool moved = false;
    };
    struct Setup {
        bool readOnly = false;
        bool hasKnot = true;
        bool hasNodeMenu = true;
        bool hasDropWire = true;
    };

    void markItem() { pressedItem_ = true; }
    // Each gives the requests in order; `redraw` tells whether the canvas must paint again.
    std::vector<CanvasRequest> down(const CanvasScene& scene, const ViewTransform& view,
                                    const PointerPress& press, const Setup& setup);
    std::vector<CanvasRequest> move(const CanvasScene& scene, const ViewTransform& view, QPointF local);
    std::vector<CanvasRequest> up(const CanvasScene& scene, const ViewTransform& view, QPointF local,
                                  QPointF window, PointerKind kind, std::chrono::milliseconds now,
                                  const Setup& setup);
    void cancel();
    // Mouse hover: whether the hot pin changed (the canvas paints again).
    bool hover(const CanvasScene& scene, const ViewTransform& view, QPointF local, bool readOnly);
    bool leave();
    // The drop of a wire finished (its completion): the drag ends when it is still the same.
    bool dropDone(const WireDrag& drag);

    const std::optional<WireDrag>& drag() const { return drag_; }
    const std::optional<FieldGesture>& gesture() const { return gesture_; }
    std::optional<std::pair<QString, PinRef>> hotPin() const { return hotPin_; }
    bool pinHot() const { return pinHot_; }
    bool redraw = false;

private:
    bool pressPin(const CanvasScene& scene, const ViewTransform& view, const PointerPress& press,
                  const Setup& setup, std::vector<CanvasRequest>& out);
    std::optional<WireDrag> drag_;
    std::optional<FieldGesture> gesture_;
    bool pressedItem_ = false;
    std::optional<std::pair<QPointF, std::chrono::milliseconds>> lastClick_;
    std::optional<std::pair<QString, PinRef>> hotPin_;
    bool pinHot_ = false;
};

// ---- the editor frame
// The bottom panel's open height: wanted clamped to 96 .. max(96, 60 % of the column), rounded.
int bottomHeightIn(double wanted, double columnHeight);
// Folded while dragged below the midpoint between the folded strip and the lowest open height.
inline bool bottomDraggedFolded(double dragged) {
    return dragged < 68.5;
}
inline constexpr int kBottomFolded = 41;
inline constexpr double kBottomDefault = 168;

// The view that frames `bounds` with 48 pixels on each side, never above 100 %.
ViewTransform fitView(const QRectF& bounds, QSizeF canvas);
// The origin that puts the centre of `box` in the middle of the canvas.
QPointF centreOn(const QRectF& box, QSizeF canvas, double zoom);

// What the head bar's left part shows in width W.
struct HeadBudget {
    bool way = true;
    double controlName = 0;  // the control name's width when the way shows
    bool pill = true;
    double name = 0;
};
struct HeadWidths {
    double control = 0;    // a: the control name at 13
    double title = 0;      // b: the title at 15 semi-bold (220 while editing)
    double card = 0;       // c
    double pill = 0;       // d (0 without a pill)
    double pencil = 0;     // e
    double scenarios = 0;  // L
};
HeadBudget headBudget(double W, const HeadWidths& w);

}  // namespace talemo::control

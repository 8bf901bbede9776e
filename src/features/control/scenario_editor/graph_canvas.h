#pragma once

// The graph canvas: one painted widget for a whole scenario graph on an endless field. Grid, wires (cubic
// Béziers culled to the view), knots, nodes, missing-connection notices and the marquee are painted under
// one transform (origin, zoom); each node is a cached picture, so a pan only moves pictures and a zoom shows
// the old pictures scaled until the visible ones are painted again. The canvas owns no graph data: it draws
// what its host hands it and reports every gesture through callbacks. Its painted pieces are named
// (ui::PaintedParts) by the keys "control-node:<id>", "control-pin:<id>:<pin>" and the others of the node
// views.

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/canvas_rules.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_editor/node_view.h"
#include "shared/widgets/painted_parts.h"

class QNativeGestureEvent;
class QTouchEvent;

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

struct CanvasInputs {
    const ScenarioGraph* graph = nullptr;
    const contracts::ControlCatalog* catalog = nullptr;
    const LayoutMap* layouts = nullptr;
    NodeMeasure* measure = nullptr;
    ViewTransform view{};
    QSet<QString> selected{};
    QSet<QString> errorNodes{};
    QSet<QString> warningNodes{};
    QSet<QString> locked{};
    bool readOnly = false;
    // A small view (a preview): the zoom as a percentage in a corner instead of the zoom panel.
    bool compact = false;
    QString scenarioName{};
    QHash<QString, MissingConnection> missing{};
    const QHash<QString, QString>* labels = nullptr;
    std::uint64_t labelsRevision = 0;
    // Outputs of each node's last successful test run, by output pin name.
    QHash<QString, QHash<QString, Json>> gaveValues{};
    // Each test-run node's badge and whether its run failed; the marks of the shown scenario run.
    QHash<QString, QString> badges{};
    QHash<QString, bool> failed{};
    QHash<QString, QString> trail{};
};

struct CanvasCallbacks {
    std::function<std::optional<bool>(const GraphNode&)> canRun{};
    // The run button of a node that can be run now.
    std::function<void(const QString& node)> onRunNode{};
    std::function<void(const ViewTransform&)> onView{};
    std::function<void(const QString&)> onTapNode{};
    std::function<void()> onTapEmpty{};
    std::function<void(const QStringList&)> onFrame{};
    std::function<void(const QString&, QPointF)> onMoveNode{};
    std::function<void()> onChanged{};
    std::function<void()> onFit{};
    std::function<void(QPointF graphPoint, QPointF window)> onPointer{};
    // A wire let go on a fitting pin, always from the output side to the input side.
    std::function<void(const GraphWire&)> onConnect{};
    // Alt and a press on a pin, or the wire of an input picked up.
    std::function<void(const QString& node, const QString& pin, bool output)> onDisconnect{};
    // A wire let go on the empty field; the loose wire stays drawn until `done` is called.
    std::function<void(const WireDrag&, QPointF window, std::function<void()> done)> onDropWire{};
    // The add button of a missing-connection notice (absent: no button).
    std::function<void(const QString& node, const QString& kind)> onAddConnection{};
    // A literal typed into an inline field or a toggle flipped; none clears the value (absent: read-only
    // chips).
    std::function<void(const QString& node, const QString& pin, std::optional<Json> value)> onSetValue{};
    // The add-event button of the empty graph's hint card (absent: no card).
    std::function<void(QPointF window)> onAddEvent{};
    // A double click on a wire (absent: no knots).
    std::function<void(const GraphWire&, QPointF graphPoint)> onKnot{};
    // A right click on a node or pin, with the pin under the pointer (absent: no menu).
    std::function<void(const QString& node, QPointF window, std::optional<PinRef> pin)> onNodeMenu{};
    // The add-row control of a node with dynamic pins (absent: read-only).
    std::function<void(const QString& node)> onAddRow{};
    // A tap on a property chip of a node: the node, the property and the chip's global rectangle.
    std::function<void(const QString& node, const QString& prop, QRectF global)> onPropTap{};
    // The remove cross of a pin the node's props added (absent: read-only, no crosses).
    std::function<void(const QString& node, const QString& pin, bool output)> onRemovePin{};
    // A right click on the empty field: the palette for a node at that graph point.
    std::function<void(QPointF window, QPointF graphPoint)> onPalette{};
};

class ZoomPanel;
class EmptyFieldCard;
class InlineFieldEditor;

class GraphCanvas : public QWidget, public ui::PaintedParts {
public:
    explicit GraphCanvas(QWidget* parent = nullptr);
    ~GraphCanvas() override;

    // New inputs; nodes whose pictures show the same things keep them.
    void set(CanvasInputs inputs, CanvasCallbacks callbacks);
    // The same inputs seen from another place or zoom (a pan or zoom step).
    void setView(const ViewTransform& view);
    // The host moved nodes in place: paint again, nothing else.
    void moved();
    const ViewTransform& view() const { return in_.view; }

    std::vector<ui::ListItem::Part> paintedParts() const override;

    // ---- for benchmarks and tests
    std::int64_t pictureBytes() const { return pictureBytes_; }
    int picturesMade() const { return picturesMade_; }
    bool dragging() const { return pointer_.drag().has_value(); }
    // Paints the whole canvas at once from nothing: every picture and the wire layer made again.
    void repaintAfresh();
    static constexpr std::int64_t kPictureBudget = 64ll * 1024 * 1024;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void take(CanvasInputs inputs);
    struct Picture {
        QString key;
        double zoom = 0;
        QImage pixmap;
        std::int64_t bytes = 0;
        std::uint64_t used = 0;
        std::uint64_t epoch = 0;  // the inputs' epoch its key was last found equal in
    };
    struct ZoomShot {
        QImage image;
        ViewTransform view;
        std::size_t signature = 0;
    };
    NodeViewInputs viewInputs(const GraphNode& node, const NodeLayout& layout) const;
    const Picture* picture(const GraphNode& node, const NodeLayout& layout, bool renderNow);
    void trimPictures(const QSet<QString>& visible);
    void renderStale();
    void paintGrid(QPainter& p, const QRect& r);
    void paintContent(QPainter& p, const QRectF& area);
    void paintOverlays(QPainter& p);
    void paintUncovered(QPainter& p, const QRectF& all, const QRectF& covered);
    // What the pictures and wires show but the view, as one number.
    std::size_t contentSignature() const;
    // What the wire layer shows, as one number; the nodes a drag moves are left out of it.
    std::size_t wireLayerKey(const QSet<QString>& moving) const;
    // Where new inputs that differ from the last ones only in some nodes' places and layouts change the
    // canvas: the nodes' old and new boxes, and the wires whose ends moved (those also go into `wires`).
    // None when anything else changed and the canvas is painted whole.
    std::optional<QRegion> changedRegion(const CanvasInputs& before, std::size_t wiresBefore,
                                         std::vector<QRect>& wires);
    // The nodes' places and layouts as handed in, for the next set() to compare with.
    void rememberNodes();
    void settleZoom();
    enum class WireSet { none, still, moving };
    void paintWires(QPainter& p, const QRectF& area, QPointF shift, WireSet which,
                    const QSet<QString>& moving, bool loose);
    void paintKnot(QPainter& p, const GraphNode& node, const NodeLayout& layout, const NodeColours& c);
    void paintMissing(QPainter& p, const GraphNode& node, const NodeLayout& layout,
                      const MissingConnection& m, const NodeColours& c);
    QRectF screenBox(const GraphNode& node, const NodeLayout& layout) const;
    CanvasScene scene() const;
    void apply(const std::vector<CanvasRequest>& requests);
    // What a press on a node hits: the piece and its node, in canvas order (topmost node first).
    std::optional<std::pair<QString, NodePiece>> pieceAt(QPointF local) const;
    void placeZoomPanel();
    void placeEmptyCard();
    // The add button of a node's missing-connection notice, in canvas pixels.
    std::optional<QRectF> addConnectionRect(const GraphNode& node, const NodeLayout& layout,
                                            const MissingConnection& m) const;
    CanvasPointer::Setup setup() const;
    // A tap on a value chip: a toggle flips, a text chip opens its field over the chip.
    void editValue(const QString& node, const NodePiece& piece);
    void endEdit(bool commit);
    void placeEditor();
    void zoomBy(double factor);

    CanvasInputs in_;
    CanvasCallbacks cb_;
    i18n::Translator tr_;
    CanvasPointer pointer_;
    QHash<QString, Picture> pictures_;
    std::int64_t pictureBytes_ = 0;
    std::uint64_t useCount_ = 0;
    int picturesMade_ = 0;
    bool staleQueued_ = false;
    // Visible nodes shown scaled from another zoom, painted again a few at a time.
    QStringList stale_;
    // Per node: the inputs a wire enters and the outputs a wire leaves, found once per set().
    QHash<QString, std::pair<QSet<QString>, QSet<QString>>> wired_;
    std::optional<QString> hoverNode_;
    // The added pin whose row part the pointer is over: node id and pin.
    std::optional<std::pair<QString, PinRef>> hoverAdded_;
    // The inline field being edited: node id and pin.
    std::optional<std::pair<QString, QString>> focusField_;
    // A node drag from its header (or anywhere on a compact node).
    std::optional<QString> nodeDrag_;
    QPointF nodeDragLast_;
    bool nodeDragMoved_ = false;
    std::optional<QString> pressedNode_;
    std::optional<NodePiece> pressedPiece_;
    InlineFieldEditor* editor_ = nullptr;
    QElapsedTimer clicks_;
    // Start values of a pinch or pad gesture.
    ViewTransform gestureStart_{};
    QPointF gestureFocal_{};
    double gestureScale_ = 1;
    ZoomPanel* zoomPanel_ = nullptr;
    ui::TextBox* zoomLabel_ = nullptr;
    EmptyFieldCard* emptyCard_ = nullptr;
    QImage gridTile_;
    QImage wireLayer_;
    // Canvas rectangles whose wires changed since the inputs of key `wirePatchBase_` (none: no patch is
    // waiting): a layer drawn for those is drawn again only there.
    std::vector<QRect> wirePatch_;
    std::size_t wirePatchBase_ = 0;
    // The wire layer key of the inputs last handed in.
    std::size_t handedWireKey_ = 0;
    struct SeenNode {
        QString id;
        QPointF at;
        std::shared_ptr<const NodeLayout> layout;
    };
    std::vector<SeenNode> seen_;
    QRectF wireArea_;
    QPointF wireOrigin_;
    std::size_t wireKey_ = 0;
    QTimer tipTimer_;
    QString tipText_;
    QPoint tipAt_;
    QString gridKey_;
    // Bumped whenever something a picture shows may have changed; while it stays, keys are not made again.
    std::uint64_t epoch_ = 1;
    QRgb schemeKey_ = 0;
    std::size_t signature_ = 0;
    std::size_t wiresSignature_ = 0;
    // The view and content last painted whole, and the snapshot a zoom shows scaled until it rests.
    std::optional<ViewTransform> shownView_;
    std::size_t shownSignature_ = 0;
    std::optional<ZoomShot> zoomShot_;
    QTimer settleTimer_;
    bool settling_ = false;

public:
    // For tests and benchmarks: no zoom is waiting to be painted sharp.
    bool settled() const { return !zoomShot_ && !settling_ && !settleTimer_.isActive(); }
};

}  // namespace talemo::control

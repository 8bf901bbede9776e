#include "features/control/scenario_editor/model/canvas_rules.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace talemo::control {

double clampZoom(double z) {
    return std::clamp(z, kMinZoom, kMaxZoom);
}

ViewTransform zoomAt(const ViewTransform& view, QPointF focal, double z) {
    const double next = clampZoom(z);
    const QPointF g = view.toField(focal);
    return ViewTransform{focal - g * next, next};
}

ViewTransform wheelStep(const ViewTransform& view, QPointF focal, const WheelInput& input) {
    const auto zoomBy = [&](double notchesDown) {
        if (notchesDown == 0) return view;
        const double factor = notchesDown > 0 ? std::pow(0.9, notchesDown) : std::pow(1.1, -notchesDown);
        return zoomAt(view, focal, view.zoom * factor);
    };
    if (input.pixels && !input.pixels->isNull()) {
        if (input.ctrl) return zoomBy(-input.pixels->y() / 120.0);
        return ViewTransform{view.origin + *input.pixels, view.zoom};
    }
    if (input.angle.y() != 0) return zoomBy(input.angle.y() / 120.0);
    if (input.angle.x() != 0)
        return ViewTransform{view.origin - QPointF(input.angle.x() / 3.0, 0), view.zoom};
    return view;
}

ViewTransform pinchStep(const ViewTransform& start, QPointF startFocal, QPointF focal, double scale) {
    const double z = clampZoom(start.zoom * scale);
    const QPointF g = (startFocal - start.origin) / start.zoom;
    return ViewTransform{focal - g * z, z};
}

GridLines gridLines(double step, const ViewTransform& view, QSizeF size) {
    GridLines out;
    const double s = step * view.zoom;
    if (s < 6) return out;
    const auto from = [s](double o) {
        double r = std::fmod(o, s);
        if (r < 0) r += s;
        return r;
    };
    for (double x = from(view.origin.x()); x < size.width(); x += s) out.xs.push_back(x);
    for (double y = from(view.origin.y()); y < size.height(); y += s) out.ys.push_back(y);
    return out;
}

double wireHandle(QPointF from, QPointF to, double zoom) {
    return std::clamp(std::abs(to.x() - from.x()) / 2, 30 * zoom, 160 * zoom);
}

QString zoomPercent(double zoom, bool preview) {
    const auto n = static_cast<long long>(std::round(zoom * 100));
    return QString::number(n) + (preview ? QStringLiteral("%") : QStringLiteral(" %"));
}

// ---- hit tests

const NodeLayout* CanvasScene::layoutOf(const QString& id) const {
    const auto it = layouts.constFind(id);
    return it == layouts.constEnd() ? nullptr : it->get();
}

QRectF CanvasScene::boxOf(const GraphNode& node) const {
    const NodeLayout* l = layoutOf(node.id);
    return QRectF(QPointF(node.x, node.y), l ? l->size : QSizeF());
}

QPointF CanvasScene::pinAt(const GraphNode& node, const QString& pin, bool output) const {
    const QPointF at(node.x, node.y);
    const NodeLayout* l = layoutOf(node.id);
    if (!l) return at;
    const auto anchor = output ? l->outputAt(pin) : l->inputAt(pin);
    return anchor ? at + *anchor : at;
}

QString CanvasScene::typeOf(const GraphNode& node, const QString& pin, bool output) const {
    const NodeLayout* l = layoutOf(node.id);
    return l ? l->typeOf(pin, output) : QStringLiteral("any");
}

std::optional<PinHit> CanvasScene::pinNear(QPointF p) const {
    double limit = 9 / zoom;
    std::optional<PinHit> best;
    for (const GraphNode& node : graph.nodes) {
        const NodeLayout* l = layoutOf(node.id);
        if (!l) continue;
        const QPointF at(node.x, node.y);
        if (l->knot) {
            const contracts::CatalogPin* out = nullptr;
            for (const auto& pin : l->outs)
                if (pin.name == u"out") {
                    out = &pin;
                    break;
                }
            const auto anchor = l->outputAt(QStringLiteral("out"));
            if (out && anchor) {
                const double d = QLineF(at + *anchor, p).length();
                if (d > 6 && d <= 11) {
                    best = PinHit{node.id, true, *out};
                    limit = 0;
                }
            }
            continue;
        }
        // A point far outside the node's reach cannot be near any of its pins.
        if (!QRectF(at, l->size).adjusted(-limit - 1, -limit - 1, limit + 1, limit + 1).contains(p)) continue;
        for (int side = 0; side < 2; ++side) {
            const bool output = side == 1;
            for (const auto& pin : output ? l->outs : l->ins) {
                const auto anchor = output ? l->outputAt(pin.name) : l->inputAt(pin.name);
                if (!anchor) continue;
                const double d = QLineF(at + *anchor, p).length();
                if (d < limit) {
                    best = PinHit{node.id, output, pin};
                    limit = d;
                }
            }
        }
    }
    return best;
}

std::optional<PinRef> CanvasScene::pinIn(const GraphNode& node, QPointF p) const {
    if (const auto hit = pinNear(p); hit && hit->node == node.id) return PinRef{hit->pin.name, hit->output};
    const NodeLayout* l = layoutOf(node.id);
    if (!l || l->compact || l->pill) return std::nullopt;
    double y = node.y + 34;
    for (const NodeRow& row : l->rows) {
        if (row.kind == RowKind::pair && p.y() >= y && p.y() < y + row.height) {
            const bool right = p.x() - node.x > l->size.width() / 2;
            if (right) {
                if (row.out) return PinRef{row.out->name, true};
                if (row.pin) return PinRef{row.pin->name, false};
            } else {
                if (row.pin) return PinRef{row.pin->name, false};
                if (row.out) return PinRef{row.out->name, true};
            }
            return std::nullopt;
        }
        y += row.height;
    }
    return std::nullopt;
}

const GraphNode* CanvasScene::nodeAt(QPointF p) const {
    for (auto it = graph.nodes.rbegin(); it != graph.nodes.rend(); ++it) {
        const NodeLayout* l = layoutOf(it->id);
        if (!l) continue;
        if (it->x <= p.x() && p.x() < it->x + l->size.width() && it->y <= p.y() &&
            p.y() < it->y + l->size.height())
            return &*it;
    }
    return nullptr;
}

bool CanvasScene::overNode(QPointF p) const {
    return nodeAt(p) != nullptr;
}

QStringList CanvasScene::nodesIn(const QRectF& r) const {
    QStringList ids;
    for (const GraphNode& node : graph.nodes) {
        const NodeLayout* l = layoutOf(node.id);
        if (!l) continue;
        if (r.left() < node.x + l->size.width() && r.right() > node.x &&
            r.top() < node.y + l->size.height() && r.bottom() > node.y)
            ids << node.id;
    }
    return ids;
}

double toSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF v = b - a;
    const double vv = QPointF::dotProduct(v, v);
    QPointF q = a;
    if (vv != 0) q = a + v * std::clamp(QPointF::dotProduct(p - a, v) / vv, 0.0, 1.0);
    return QLineF(p, q).length();
}

std::optional<GraphWire> CanvasScene::wireNear(QPointF p) const {
    double limit = 6 / zoom;
    std::optional<GraphWire> best;
    for (const GraphWire& w : graph.wires) {
        const GraphNode* from = graph.node(w.fromNode);
        const GraphNode* to = graph.node(w.toNode);
        if (!from || !to) continue;
        const QPointF a = pinAt(*from, w.fromPin, true);
        const QPointF b = pinAt(*to, w.toPin, false);
        const double h = std::clamp(std::abs(b.x() - a.x()) / 2, 30.0, 160.0);
        // The curve stays inside the box of its end points and handles.
        const QRectF reach = QRectF(a, b).normalized().adjusted(-h - limit, -limit, h + limit, limit);
        if (!reach.contains(p)) continue;
        QPointF prev = a;
        for (int k = 1; k <= 32; ++k) {
            const double t = k / 32.0, u = 1 - t;
            const QPointF pt(
                u * u * u * a.x() + 3 * u * u * t * (a.x() + h) + 3 * u * t * t * (b.x() - h) +
                    t * t * t * b.x(),
                u * u * u * a.y() + 3 * u * u * t * a.y() + 3 * u * t * t * b.y() + t * t * t * b.y());
            const double d = toSegment(p, prev, pt);
            if (d < limit) {
                best = w;
                limit = d;
            }
            prev = pt;
        }
    }
    return best;
}

std::optional<std::pair<QString, QString>> CanvasScene::target(const WireDrag& drag, QPointF e) const {
    double limit = 14 / zoom + 6;
    std::optional<std::pair<QString, QString>> best;
    for (const GraphNode& node : graph.nodes) {
        if (node.id == drag.node) continue;
        const NodeLayout* l = layoutOf(node.id);
        if (!l) continue;
        for (const auto& [name, anchor] : drag.output ? l->inPins : l->outPins) {
            const double d = QLineF(QPointF(node.x, node.y) + anchor, e).length();
            if (d >= limit) continue;
            const QString type = l->typeOf(name, !drag.output);
            const bool fits =
                catalog && (drag.output ? catalog->fits(drag.type, type) : catalog->fits(type, drag.type));
            if (!fits) continue;
            best = std::make_pair(node.id, name);
            limit = d;
        }
    }
    return best;
}

std::optional<QRectF> CanvasScene::bounds(const QStringList& ids) const {
    bool any = false;
    double l = 0, t = 0, r = 0, b = 0;
    for (const GraphNode& node : graph.nodes) {
        if (!ids.isEmpty() && !ids.contains(node.id)) continue;
        const QRectF box = boxOf(node);
        if (!any) {
            l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
            any = true;
            continue;
        }
        l = std::min(l, box.left()), t = std::min(t, box.top());
        r = std::max(r, box.right()), b = std::max(b, box.bottom());
    }
    if (!any) return std::nullopt;
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// ---- the pointer machine

bool CanvasPointer::pressPin(const CanvasScene& scene, const ViewTransform& view, const PointerPress& press,
                             const Setup& setup, std::vector<CanvasRequest>& out) {
    if (setup.readOnly || press.buttons != 1) return false;
    const auto hit = scene.pinNear(view.toField(press.local));
    if (!hit) return false;
    if (press.alt) {
        out.push_back(CanvasRequest{.kind = CanvasRequest::disconnect,
                                    .node = hit->node,
                                    .pin = hit->pin.name,
                                    .output = hit->output});
        return true;
    }
    const GraphNode* node = scene.graph.node(hit->node);
    if (!hit->output) {
        const GraphWire* in = nullptr;
        for (const GraphWire& w : scene.graph.wires)
            if (w.toNode == hit->node && w.toPin == hit->pin.name) {
                in = &w;
                break;
            }
        if (in) {
            const GraphWire picked = *in;
            out.push_back(CanvasRequest{
                .kind = CanvasRequest::disconnect, .node = hit->node, .pin = hit->pin.name, .output = false});
            const GraphNode* source = scene.graph.node(picked.fromNode);
            if (!source) return true;
            const QPointF at = scene.pinAt(*node, hit->pin.name, false);
            drag_ = WireDrag{
                source->id, picked.fromPin, true, scene.typeOf(*source, picked.fromPin, true), at, at};
            redraw = true;
            return true;
        }
    }
    const QPointF at = scene.pinAt(*node, hit->pin.name, hit->output);
    drag_ = WireDrag{hit->node, hit->pin.name, hit->output, hit->pin.type, at, at};
    redraw = true;
    return true;
}

std::vector<CanvasRequest> CanvasPointer::down(const CanvasScene& scene, const ViewTransform& view,
                                               const PointerPress& press, const Setup& setup) {
    std::vector<CanvasRequest> out;
    redraw = false;
    const bool onItem = pressedItem_;
    pressedItem_ = false;
    if (press.kind == PointerKind::touch) return out;
    if (press.buttons == 1) {
        if (pressPin(scene, view, press, setup, out)) return out;
        if (!onItem) {
            gesture_ =
                FieldGesture{FieldKind::frame, false, press.local, press.local, view.origin, false, false};
            redraw = true;
        }
        return out;
    }
    if (press.buttons & 6)
        gesture_ = FieldGesture{
            FieldKind::pan, (press.buttons & 4) != 0, press.local, press.local, view.origin, onItem, false};
    return out;
}

std::vector<CanvasRequest> CanvasPointer::move(const CanvasScene&, const ViewTransform& view, QPointF local) {
    std::vector<CanvasRequest> out;
    redraw = false;
    if (drag_) {
        drag_->end = view.toField(local);
        redraw = true;
        return out;
    }
    if (!gesture_) return out;
    gesture_->current = local;
    if (!gesture_->moved && QLineF(gesture_->start, local).length() > 4) gesture_->moved = true;
    if (gesture_->moved) {
        if (gesture_->kind == FieldKind::pan)
            out.push_back(CanvasRequest{
                .kind = CanvasRequest::view,
                .to = ViewTransform{gesture_->startPan + (local - gesture_->start), view.zoom}});
        else
            redraw = true;
    }
    return out;
}

std::vector<CanvasRequest> CanvasPointer::up(const CanvasScene& scene, const ViewTransform& view,
                                             QPointF local, QPointF window, PointerKind kind,
                                             std::chrono::milliseconds now, const Setup& setup) {
    std::vector<CanvasRequest> out;
    redraw = false;
    if (drag_) {
        const WireDrag d = *drag_;
        const auto t = scene.target(d, d.end);
        const double travel = QLineF(d.end, d.start).length() * view.zoom;
        bool back = false;
        if (t)
            if (const GraphNode* n = scene.graph.node(t->first))
                back = QLineF(scene.pinAt(*n, t->second, !d.output), d.start).length() < 0.5;
        if (t && (travel > 6 || back)) {
            const GraphWire wire = d.output ? GraphWire{d.node, d.pin, t->first, t->second}
                                            : GraphWire{t->first, t->second, d.node, d.pin};
            out.push_back(CanvasRequest{.kind = CanvasRequest::connect, .wire = wire});
            drag_.reset();
        } else if (setup.hasDropWire && travel > 6 && !scene.overNode(d.end)) {
            out.push_back(CanvasRequest{.kind = CanvasRequest::dropWire, .window = window, .drag = d});
        } else {
            drag_.reset();
        }
        redraw = true;
        return out;
    }
    if (!gesture_) return out;
    const FieldGesture g = *gesture_;
    gesture_.reset();
    redraw = true;
    if (g.kind == FieldKind::frame) {
        if (g.moved) {
            const QRectF r = QRectF(view.toField(g.start), view.toField(g.current)).normalized();
            out.push_back(CanvasRequest{.kind = CanvasRequest::frame, .ids = scene.nodesIn(r)});
            return out;
        }
        const auto prev = lastClick_;
        lastClick_ = std::make_pair(local, now);
        if (setup.hasKnot && !setup.readOnly && prev && now - prev->second < std::chrono::milliseconds(300) &&
            QLineF(prev->first, local).length() < 8) {
            const QPointF p = view.toField(local);
            if (const auto w = scene.wireNear(p)) {
                lastClick_.reset();
                out.push_back(CanvasRequest{.kind = CanvasRequest::knot, .wire = *w, .point = p});
                return out;
            }
        }
        out.push_back(CanvasRequest{.kind = CanvasRequest::tapEmpty});
        return out;
    }
    if (!g.moved && !g.middle && kind == PointerKind::mouse) {
        const QPointF p = view.toField(local);
        const GraphNode* n = nullptr;
        if (g.onItem)
            n = scene.nodeAt(p);
        else if (const auto hit = scene.pinNear(p))
            n = scene.graph.node(hit->node);
        if (n && setup.hasNodeMenu) {
            out.push_back(CanvasRequest{.kind = CanvasRequest::nodeMenu,
                                        .window = window,
                                        .node = n->id,
                                        .pinUnder = scene.pinIn(*n, p)});
        } else {
            out.push_back(CanvasRequest{.kind = CanvasRequest::palette, .point = p, .window = window});
        }
    }
    return out;
}

void CanvasPointer::cancel() {
    if (drag_ || gesture_) redraw = true;
    drag_.reset();
    gesture_.reset();
}

bool CanvasPointer::hover(const CanvasScene& scene, const ViewTransform& view, QPointF local, bool readOnly) {
    const auto p = scene.pinNear(view.toField(local));
    const bool hot = !readOnly && p.has_value();
    std::optional<std::pair<QString, PinRef>> rec;
    if (p) rec = std::make_pair(p->node, PinRef{p->pin.name, p->output});
    if (hot == pinHot_ && rec == hotPin_) return false;
    pinHot_ = hot;
    hotPin_ = rec;
    return true;
}

bool CanvasPointer::leave() {
    if (!hotPin_) return false;
    hotPin_.reset();
    pinHot_ = false;
    return true;
}

bool CanvasPointer::dropDone(const WireDrag& drag) {
    if (!drag_ || !(*drag_ == drag)) return false;
    drag_.reset();
    return true;
}

// ---- frame

int bottomHeightIn(double wanted, double columnHeight) {
    return static_cast<int>(std::round(std::clamp(wanted, 96.0, std::max(96.0, columnHeight * 0.6))));
}

ViewTransform fitView(const QRectF& bounds, QSizeF canvas) {
    const double z = std::clamp(std::min((canvas.width() - 96) / std::max(bounds.width(), 1.0),
                                         (canvas.height() - 96) / std::max(bounds.height(), 1.0)),
                                kMinZoom, 1.0);
    const QPointF centre(canvas.width() / 2, canvas.height() / 2);
    return ViewTransform{centre - bounds.center() * z, z};
}

QPointF centreOn(const QRectF& box, QSizeF canvas, double zoom) {
    return QPointF(canvas.width() / 2, canvas.height() / 2) - box.center() * zoom;
}

HeadBudget headBudget(double W, const HeadWidths& w) {
    HeadBudget out;
    const double F = W - 32;
    const double need =
        w.control + 8 + 8 + 11 + 8 + w.scenarios + 8 + 11 + 10 + w.title + w.pencil + w.card + w.pill;
    out.pill = w.pill > 0;
    if (need <= F) {
        out.controlName = w.control;
        out.name = w.title;
        return out;
    }
    if (w.control - (need - F) >= 40) {
        out.controlName = w.control - (need - F);
        out.name = w.title;
        return out;
    }
    out.way = false;
    double g = F - 8 - w.pencil - w.card - w.pill;
    if (g < 40 && out.pill) {
        out.pill = false;
        g += w.pill;
    }
    out.name = std::max(0.0, std::min(w.title, g));
    return out;
}

}  // namespace talemo::control

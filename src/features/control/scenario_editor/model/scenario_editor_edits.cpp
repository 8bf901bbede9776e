// The editing operations of the editor's state: wires (casting json into arrays, landings of dropped
// wires, pruning), the selection commands, the clipboard, knots and added pins.
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario_editor/model/editor_clipboard.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"

namespace talemo::control {

namespace {

const contracts::CatalogPin* pinNamed(const std::vector<contracts::CatalogPin>& pins, const QString& name) {
    for (const auto& p : pins)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

// ---- wires

bool ScenarioEditorModel::castToArray(const GraphWire& wire, const QString& fromType, const QString& toType,
                                      const std::optional<QString>& coalesce) {
    if (fromType != u"json" || toType != u"array") return false;
    const auto* cn = catalog->node(QStringLiteral("as_array"));
    const GraphNode* from = graph->node(wire.fromNode);
    const GraphNode* to = graph->node(wire.toNode);
    if (!cn || !from || !to) return false;
    const LayoutMap& l = layouts();
    const auto toLayout = l.constFind(wire.toNode);
    if (toLayout == l.constEnd()) return false;
    if (const auto* pin = pinNamed((*toLayout)->ins, wire.toPin); pin && pin->ref) return false;
    QPointF source(from->x, from->y);
    if (const auto fl = l.constFind(wire.fromNode); fl != l.constEnd())
        source += (*fl)->outputAt(wire.fromPin).value_or(QPointF());
    const QPointF target =
        QPointF(to->x, to->y) + (*toLayout)->inputAt(wire.toPin).value_or(QPointF());
    GraphNode probe{.type = QStringLiteral("as_array")};
    probe.props = startProps(*cn);
    const NodeLayout laid = NodeLayout::of(
        probe, *graph, *catalog, measure(), {},
        {.controlId = inputs_.channelId, .refs = &refs, .scenarioName = name, .selfId = scenarioId});
    const QPointF in = laid.inputAt(QStringLiteral("value")).value_or(QPointF());
    const QPointF out = laid.outputAt(QStringLiteral("array")).value_or(QPointF(laid.size.width(), in.y()));
    const QPointF mid = (source + target) / 2;
    GraphNode cast{.id = graph->freshId(),
                   .type = QStringLiteral("as_array"),
                   .x = mid.x() - (in.x() + out.x()) / 2,
                   .y = mid.y() - in.y(),
                   .props = startProps(*cn)};
    const QString id = cast.id;
    graph->nodes.push_back(std::move(cast));
    std::erase_if(graph->wires,
                  [&](const GraphWire& w) { return w.toNode == wire.toNode && w.toPin == wire.toPin; });
    graph->wires.push_back(GraphWire{wire.fromNode, wire.fromPin, id, QStringLiteral("value")});
    graph->wires.push_back(GraphWire{id, QStringLiteral("array"), wire.toNode, wire.toPin});
    changed(coalesce);
    return true;
}

bool ScenarioEditorModel::listVariable(const QString& id) const {
    if (!graph) return false;
    const GraphNode* n = graph->node(id);
    if (!n || n->type != u"get_variable") return false;
    const QString var = n->propString(QStringLiteral("variable"));
    if (graph->valueType(var) != QStringLiteral("array")) return false;
    return std::none_of(graph->inputs.begin(), graph->inputs.end(),
                        [&](const GraphValue& v) { return v.name == var; });
}

bool ScenarioEditorModel::fromRef(const WireDrag& drag) {
    if (drag.output) return false;
    const LayoutMap& l = layouts();
    const auto it = l.constFind(drag.node);
    if (it == l.constEnd()) return false;
    const auto* pin = pinNamed((*it)->ins, drag.pin);
    return pin && pin->ref;
}

QString ScenarioEditorModel::dragLabel(const WireDrag& drag) {
    const LayoutMap& l = layouts();
    const auto it = l.constFind(drag.node);
    if (it != l.constEnd())
        if (const auto* pin = pinNamed(drag.output ? (*it)->outs : (*it)->ins, drag.pin)) return pin->title;
    return drag.pin;
}

std::optional<Landing> ScenarioEditorModel::landing(const contracts::CatalogNode& cn, const WireDrag& drag,
                                                    bool byRef, const Json& props) {
    if (!graph || !catalog) return std::nullopt;
    if (byRef && cn.type != u"get_variable") return std::nullopt;
    GraphNode probe{.type = cn.type};
    probe.props = startProps(cn);
    if (props.is_object())
        for (auto it = props.begin(); it != props.end(); ++it) probe.props[it.key()] = it.value();
    const NodeLayout laid = NodeLayout::of(
        probe, *graph, *catalog, measure(), {},
        {.controlId = inputs_.channelId, .refs = &refs, .scenarioName = name, .selfId = scenarioId});
    for (const auto& pin : drag.output ? laid.ins : laid.outs) {
        if (drag.output && pin.ref && !listVariable(drag.node)) continue;
        const QString source = drag.output ? drag.type : pin.type;
        const QString target = drag.output ? pin.type : drag.type;
        if (!catalog->fits(source, target)) continue;
        const auto at = drag.output ? laid.inputAt(pin.name) : laid.outputAt(pin.name);
        if (!at) continue;
        return Landing{pin, *at};
    }
    return std::nullopt;
}

void ScenarioEditorModel::dropPicked(const WireDrag& drag, const QString& type) {
    if (!graph || !catalog || readOnly()) return;
    if (type == u"promote_variable") {
        promote(drag);
        return;
    }
    const auto* cn = catalog->node(type);
    if (!cn) return;
    const bool byRef = fromRef(drag);
    const auto land = landing(*cn, drag, byRef);
    if (!land) return;
    memory.keepRecent(type);
    const QString tag =
        QStringLiteral("drop:%1").arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                          clock_->monotonicNow())
                                          .count());
    const auto id = addNode(type, drag.end - land->at, tag);
    if (!id) return;
    if (byRef)
        for (const GraphValue& v : graph->variables)
            if (v.type == u"array") {
                if (GraphNode* n = graph->node(*id)) n->props["variable"] = v.name.toStdString();
                break;
            }
    connect(drag.output ? GraphWire{drag.node, drag.pin, *id, land->pin.name}
                        : GraphWire{*id, land->pin.name, drag.node, drag.pin},
            tag);
}

void ScenarioEditorModel::pruneWires() {
    if (!graph) return;
    const LayoutMap& l = layouts();
    std::erase_if(graph->wires, [&](const GraphWire& w) {
        const auto from = l.constFind(w.fromNode);
        const auto to = l.constFind(w.toNode);
        if (from == l.constEnd() || to == l.constEnd()) return true;
        const GraphNode* fromNode = graph->node(w.fromNode);
        const GraphNode* toNode = graph->node(w.toNode);
        if (!(*from)->outputAt(w.fromPin) && !(fromNode && fromNode->type == u"run_scenario")) return true;
        if (!(*to)->inputAt(w.toPin) && !(toNode && toNode->type == u"run_scenario")) return true;
        return false;
    });
}

// ---- the selection

void ScenarioEditorModel::selectAll() {
    selected.clear();
    if (graph)
        for (const GraphNode& n : graph->nodes) selected << n.id;
    redraw();
}

void ScenarioEditorModel::nudge(QPointF step) {
    if (!graph || selected.isEmpty() || readOnly()) return;
    for (const QString& id : selected)
        if (GraphNode* n = graph->node(id)) {
            n->x = std::clamp(n->x + step.x(), -kGraphCoordinateLimit, kGraphCoordinateLimit);
            n->y = std::clamp(n->y + step.y(), -kGraphCoordinateLimit, kGraphCoordinateLimit);
        }
    changed(QStringLiteral("nudge"));
}

void ScenarioEditorModel::deleteSelected() {
    if (!graph || selected.isEmpty() || readOnly()) return;
    // Locked nodes stay (the server would refuse a graph without them).
    QStringList going;
    int kept = 0;
    for (const QString& id : selected) {
        if (!graph->node(id)) continue;
        if (locked.contains(id)) {
            ++kept;
            continue;
        }
        going << id;
    }
    for (const QString& id : going) {
        const GraphNode* n = graph->node(id);
        if (!n || n->type != u"reroute") continue;
        std::vector<GraphWire> in, out;
        for (const GraphWire& w : graph->wires) {
            if (w.toNode == id && w.toPin == u"in") in.push_back(w);
            if (w.fromNode == id && w.fromPin == u"out") out.push_back(w);
        }
        std::erase_if(graph->wires, [&](const GraphWire& w) { return w.toNode == id || w.fromNode == id; });
        for (const GraphWire& a : in)
            for (const GraphWire& b : out) {
                const GraphWire spliced{a.fromNode, a.fromPin, b.toNode, b.toPin};
                if (std::find(graph->wires.begin(), graph->wires.end(), spliced) == graph->wires.end())
                    graph->wires.push_back(spliced);
            }
    }
    if (kept > 0 && hooks_.toast) {
        const i18n::Translator tr = container_.read(i18n::translatorProvider);
        hooks_.toast(tr.t("control.editor.lockedKept", {{"n", QString::number(kept)}}));
    }
    if (going.isEmpty()) return;
    deleteNodes(*graph, going);
    selected.removeIf([&](const QString& id) { return going.contains(id); });
    changed();
}

void ScenarioEditorModel::duplicateSelected() {
    if (!graph || selected.isEmpty() || readOnly()) return;
    const QStringList copies = duplicateNodes(*graph, selected);
    if (copies.isEmpty()) return;
    selected = copies;
    changed();
}

QString ScenarioEditorModel::copyText() const {
    if (!graph || selected.isEmpty()) return {};
    return copyNodes(*graph, selected);
}

void ScenarioEditorModel::paste(const QString& text) {
    if (!graph || !catalog || readOnly()) return;
    const auto cat = catalog;
    const qsizetype limit =
        cat->maxBytes > 0 ? std::min<qsizetype>(kClipboardLimit, static_cast<qsizetype>(cat->maxBytes))
                          : kClipboardLimit;
    const auto result = pasteNodes(
        *graph, text, pointer, [cat](const QString& type) { return cat->node(type) != nullptr; }, limit);
    if (!result) return;
    if (result->leftOut > 0 && hooks_.toast) {
        const i18n::Translator tr = container_.read(i18n::translatorProvider);
        hooks_.toast(tr.t("control.editor.pasteUnknown", {{"n", QString::number(result->leftOut)}}));
    }
    if (result->ids.isEmpty()) return;
    selected = result->ids;
    changed();
}

// ---- node edits

void ScenarioEditorModel::knot(const GraphWire& wire, QPointF at) {
    if (!graph || readOnly() || !catalog || !catalog->node(QStringLiteral("reroute"))) return;
    const auto it = std::find(graph->wires.begin(), graph->wires.end(), wire);
    if (it == graph->wires.end()) return;
    const QString id = graph->freshId();
    graph->nodes.push_back(GraphNode{.id = id, .type = QStringLiteral("reroute"), .x = at.x() - 10, .y = at.y() - 10});
    graph->wires.erase(it);
    graph->wires.push_back(GraphWire{wire.fromNode, wire.fromPin, id, QStringLiteral("in")});
    graph->wires.push_back(GraphWire{id, QStringLiteral("out"), wire.toNode, wire.toPin});
    selected = {id};
    changed();
}

void ScenarioEditorModel::removePin(const QString& id, const QString& pin, bool output) {
    if (!graph || readOnly() || locked.contains(id)) return;
    GraphNode* node = graph->node(id);
    if (!node) return;
    const contracts::CatalogNode* cn = catalog ? catalog->node(node->type) : nullptr;
    if (!removeAddedPin(*graph, *node, cn, pin, output)) return;
    pruneWires();
    changed();
}

}  // namespace talemo::control

// The editing operations of the editor's state: wires (casting json into arrays, landings of dropped
// wires, pruning), the selection commands, the clipboard, knots and added pins.
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_editor/model/editor_clipboard.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_editor/model/value_rules.h"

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
    const QPointF target = QPointF(to->x, to->y) + (*toLayout)->inputAt(wire.toPin).value_or(QPointF());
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
    const QString tag = QStringLiteral("drop:%1").arg(
        std::chrono::duration_cast<std::chrono::microseconds>(clock_->monotonicNow()).count());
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
        hooks_.toast(tr.plural("control.editor.lockedKept", kept, {{"n", QString::number(kept)}}));
    }
    if (going.isEmpty()) return;
    deleteNodes(*graph, going);
    runState.dropNodes(going);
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
    const qsizetype limit = cat->maxBytes > 0
                                ? std::min<qsizetype>(kClipboardLimit, static_cast<qsizetype>(cat->maxBytes))
                                : kClipboardLimit;
    const auto result = pasteNodes(
        *graph, text, pointer, [cat](const QString& type) { return cat->node(type) != nullptr; }, limit);
    if (!result) return;
    if (result->leftOut > 0 && hooks_.toast) {
        const i18n::Translator tr = container_.read(i18n::translatorProvider);
        hooks_.toast(tr.plural("control.editor.pasteUnknown", result->leftOut,
                               {{"n", QString::number(result->leftOut)}}));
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
    graph->nodes.push_back(
        GraphNode{.id = id, .type = QStringLiteral("reroute"), .x = at.x() - 10, .y = at.y() - 10});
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

void ScenarioEditorModel::setProp(const QString& id, const QString& prop, std::optional<Json> value) {
    if (!graph || readOnly() || locked.contains(id)) return;
    GraphNode* node = graph->node(id);
    if (!node) return;
    if (!node->props.is_object()) node->props = Json::object();
    if (value)
        node->props[prop.toStdString()] = *value;
    else
        node->props.erase(prop.toStdString());
    pruneWires();
    changed(QStringLiteral("prop:%1:%2").arg(id, prop));
}

void ScenarioEditorModel::bindChannel(const QString& id, const QString& channelId,
                                      const QHash<QString, QString>& channelNames) {
    if (!graph || readOnly() || locked.contains(id) || !graph->node(id)) return;
    QString name;
    for (const GraphValue& v : graph->variables)
        if (v.type == u"channel" && v.defaultValue && v.defaultValue->is_string() &&
            QString::fromStdString(v.defaultValue->get<std::string>()) == channelId) {
            name = v.name;
            break;
        }
    if (name.isEmpty()) {
        name = channelVariableName(*graph, channelNames.value(channelId));
        graph->variables.push_back(GraphValue{.name = name,
                                              .type = QStringLiteral("channel"),
                                              .defaultValue = Json(channelId.toStdString()),
                                              .setting = true});
    }
    setProp(id, QStringLiteral("channel"), Json{{"var", name.toStdString()}});
}

void ScenarioEditorModel::addRow(const QString& id) {
    if (!graph || !catalog || readOnly() || locked.contains(id)) return;
    const GraphNode* node = graph->node(id);
    if (!node) return;
    const auto* cn = catalog->node(node->type);
    if (!cn || !cn->dynamic) return;
    if (*cn->dynamic == u"format_args") {
        const auto it = node->props.find("args");
        const int args = it != node->props.end() && it->is_number() ? static_cast<int>(it->get<double>()) : 1;
        setProp(id, QStringLiteral("args"), Json(std::clamp(args + 1, 0, 16)));
        return;
    }
    const bool fields = *cn->dynamic == u"json_fields";
    if (!fields && *cn->dynamic != u"switch_cases") return;
    const QString key = fields ? QStringLiteral("fields") : QStringLiteral("cases");
    QStringList names;
    if (const auto it = node->props.find(key.toStdString()); it != node->props.end() && it->is_array())
        for (const Json& e : *it)
            names << (e.is_string() ? QString::fromStdString(e.get<std::string>())
                                    : QString::fromStdString(e.dump()));
    names << nextRowName(names, fields ? QStringLiteral("field") : QStringLiteral("case"));
    Json list = Json::array();
    for (const QString& n : names) list.push_back(n.toStdString());
    setProp(id, key, list);
}

namespace {

std::vector<GraphValue>* valuesOf(ScenarioGraph& g, const QString& kind) {
    if (kind == u"input") return &g.inputs;
    if (kind == u"output") return &g.outputs;
    if (kind == u"variable") return &g.variables;
    return nullptr;
}

}  // namespace

std::optional<QString> ScenarioEditorModel::addValue(const QString& kind) {
    if (!graph || readOnly()) return std::nullopt;
    std::vector<GraphValue>* list = valuesOf(*graph, kind);
    if (!list) return std::nullopt;
    const QString base = kind == u"variable" ? QStringLiteral("value") : kind;
    QString name = base;
    for (int k = 2; !freeValueName(*graph, kind, QString(), name); ++k) name = base + QString::number(k);
    list->push_back(GraphValue{.name = name, .type = QStringLiteral("string")});
    selectedValue = freshValue = kind + u':' + name;
    changed();
    return name;
}

void ScenarioEditorModel::selectValue(std::optional<QString> key) {
    selectedValue = std::move(key);
    freshValue.reset();
    redraw();
}

bool ScenarioEditorModel::findNode(const QString& text) {
    const QString query = text.trimmed().toLower();
    if (!graph || !catalog || query.isEmpty()) return false;
    for (const GraphNode& n : graph->nodes) {
        if (!nodeTitle(n, *catalog, name).toLower().contains(query)) continue;
        selected = {n.id};
        view.origin = QPointF(200 - n.x * view.zoom, 160 - n.y * view.zoom);
        redraw();
        return true;
    }
    return false;
}

bool ScenarioEditorModel::updateValue(const QString& kind, const QString& name, const GraphValue& next,
                                      std::optional<int> epoch) {
    if (!graph || readOnly()) return false;
    if (epoch && *epoch != graphEpoch_) return false;
    std::vector<GraphValue>* list = valuesOf(*graph, kind);
    if (!list) return false;
    const auto it =
        std::find_if(list->begin(), list->end(), [&](const GraphValue& v) { return v.name == name; });
    if (it == list->end()) return false;
    if (next.name != name && !freeValueName(*graph, kind, name, next.name)) return false;
    GraphValue value = next;
    if (kind == u"output") value.defaultValue.reset();
    *it = value;
    if (next.name != name) {
        const std::string was = name.toStdString(), now = next.name.toStdString();
        for (GraphWire& w : graph->wires) {
            const GraphNode* from = graph->node(w.fromNode);
            const GraphNode* to = graph->node(w.toNode);
            if (kind == u"input" && from && (from->type == u"on_button" || from->type == u"on_call") &&
                w.fromPin == name)
                w.fromPin = next.name;
            if (kind == u"output" && to && to->type == u"return" && w.toPin == name) w.toPin = next.name;
        }
        // Getters and setters find their value by name among inputs and variables alike.
        for (GraphNode& n : graph->nodes) {
            if (kind != u"output" && n.props.is_object() &&
                n.propString(QStringLiteral("variable")) == name && n.props.contains("variable"))
                n.props["variable"] = now;
            if (kind == u"variable" && n.props.is_object())
                for (auto& [key, prop] : n.props.items()) {
                    (void)key;
                    if (prop.is_object() && prop.value("var", std::string()) == was) prop["var"] = now;
                }
        }
    }
    if (selectedValue == kind + u':' + name) selectedValue = kind + u':' + next.name;
    freshValue.reset();
    pruneWires();
    changed();
    return true;
}

void ScenarioEditorModel::removeValue(const QString& kind, const QString& name) {
    if (!graph || readOnly() || !valuesOf(*graph, kind)) return;
    deleteValue(*graph, kind, name);
    selectedValue.reset();
    freshValue.reset();
    selected.removeIf([this](const QString& id) { return !graph->node(id); });
    pruneWires();
    changed();
}

void ScenarioEditorModel::insertValue(const QString& id, const QString& pin) {
    if (!graph || !catalog || readOnly() || locked.contains(id)) return;
    const GraphNode* node = graph->node(id);
    if (!node) return;
    for (const GraphWire& w : graph->wires)
        if (w.toNode == id && w.toPin == pin) return;
    const InsertedValue added = control::insertValue(*graph, id, pin, node->x - 260, node->y);
    if (added.formatId.isEmpty()) return;
    // Settle: the new nodes move down together until they clear every other node by 12.
    QSet<QString> moving{added.formatId};
    for (const QString& g : added.getterIds) moving.insert(g);
    const LayoutMap& l = layouts();
    const auto box = [&](const GraphNode& n) {
        const auto it = l.constFind(n.id);
        return QRectF(QPointF(n.x, n.y), it == l.constEnd() ? QSizeF() : (*it)->size);
    };
    for (int step = 0; step < 80; ++step) {
        bool overlaps = false;
        for (const GraphNode& m : graph->nodes) {
            if (!moving.contains(m.id)) continue;
            const QRectF mine = box(m);
            for (const GraphNode& o : graph->nodes) {
                if (moving.contains(o.id)) continue;
                const QRectF other = box(o).adjusted(-12, -12, 12, 12);
                if (mine.left() < other.right() && other.left() < mine.right() &&
                    mine.top() < other.bottom() && other.top() < mine.bottom())
                    overlaps = true;
            }
        }
        if (!overlaps) break;
        for (GraphNode& m : graph->nodes)
            if (moving.contains(m.id)) m.y += 24;
    }
    // The selection stays on the node whose pin took the value: its properties go on showing that pin,
    // now wired.
    changed();
}

}  // namespace talemo::control

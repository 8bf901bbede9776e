#include "features/control/scenario_editor/model/editor_clipboard.h"

#include <algorithm>
#include <limits>

#include "core/json/codec.h"

namespace talemo::control {

QSet<QString> variablesOf(const GraphNode& node) {
    QSet<QString> out;
    if (node.type == u"get_variable" || node.type == u"set_variable") out.insert(node.propString("variable"));
    if (node.props.is_object())
        for (const auto& [key, value] : node.props.items()) {
            (void)key;
            if (!value.is_object()) continue;
            const auto var = value.find("var");
            if (var != value.end() && var->is_string())
                out.insert(QString::fromStdString(var->get<std::string>()));
        }
    out.remove(QString());
    return out;
}

QString copyNodes(const ScenarioGraph& graph, const QStringList& ids) {
    const QSet<QString> wanted(ids.begin(), ids.end());
    Json nodes = Json::array();
    QSet<QString> used;
    for (const GraphNode& n : graph.nodes) {
        if (!wanted.contains(n.id)) continue;
        nodes.push_back(n.toJson());
        used.unite(variablesOf(n));
    }
    Json wires = Json::array();
    for (const GraphWire& w : graph.wires)
        if (wanted.contains(w.fromNode) && wanted.contains(w.toNode)) wires.push_back(w.toJson());
    Json variables = Json::array();
    for (const GraphValue& v : graph.variables)
        if (used.contains(v.name)) variables.push_back(v.toJson(true));
    Json out = Json::object();
    out["talemo"] = "control-nodes";
    out["v"] = 1;
    out["nodes"] = std::move(nodes);
    out["wires"] = std::move(wires);
    out["variables"] = std::move(variables);
    const std::string text = out.dump(2, ' ', false, Json::error_handler_t::replace);
    return QString::fromStdString(text);
}

std::optional<PasteResult> pasteNodes(ScenarioGraph& graph, const QString& text, QPointF at,
                                      const std::function<bool(const QString&)>& accepts, qsizetype limit) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > limit) return std::nullopt;
    Json root;
    try {
        root = json::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (...) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    const auto mark = root.find("talemo");
    if (mark == root.end() || !mark->is_string() || mark->get<std::string>() != "control-nodes")
        return std::nullopt;
    // Everything is read into temporaries first; an element of the wrong kind refuses the whole text.
    const auto listOf = [&](const char* key) -> std::optional<const Json*> {
        const auto it = root.find(key);
        if (it == root.end() || it->is_null()) return nullptr;
        if (!it->is_array()) return std::nullopt;
        return &*it;
    };
    const auto nodesJson = listOf("nodes");
    const auto wiresJson = listOf("wires");
    const auto varsJson = listOf("variables");
    if (!nodesJson || !wiresJson || !varsJson) return std::nullopt;
    std::vector<GraphNode> read;
    std::vector<GraphWire> wires;
    std::vector<GraphValue> values;
    try {
        if (*nodesJson)
            for (const Json& e : **nodesJson)
                if (e.is_object()) read.push_back(GraphNode::fromJson(e));
        if (*wiresJson)
            for (const Json& e : **wiresJson)
                if (e.is_object()) wires.push_back(GraphWire::fromJson(e));
        if (*varsJson)
            for (const Json& e : **varsJson)
                if (e.is_object()) values.push_back(GraphValue::fromJson(e));
    } catch (...) {
        return std::nullopt;
    }
    std::vector<const GraphNode*> kept;
    for (const GraphNode& n : read)
        if (accepts(n.type)) kept.push_back(&n);
    const int leftOut = static_cast<int>(read.size() - kept.size());
    if (kept.empty()) {
        if (read.empty()) return std::nullopt;
        return PasteResult{{}, leftOut};
    }
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    for (const GraphNode* n : kept) {
        minX = std::min(minX, n->x);
        minY = std::min(minY, n->y);
    }
    QSet<QString> taken;
    for (const GraphNode& n : graph.nodes) taken.insert(n.id);
    QHash<QString, QString> renamed;
    QStringList order;  // old ids in the order first met
    for (const GraphNode* n : kept) {
        std::size_t k = graph.nodes.size() + 1;
        while (taken.contains(QStringLiteral("n") + QString::number(k))) ++k;
        const QString id = QStringLiteral("n") + QString::number(k);
        taken.insert(id);
        if (!renamed.contains(n->id)) order << n->id;
        renamed.insert(n->id, id);
        GraphNode copy{.id = id,
                       .type = n->type,
                       .x = std::clamp(at.x() - minX + n->x, -kGraphCoordinateLimit, kGraphCoordinateLimit),
                       .y = std::clamp(at.y() - minY + n->y, -kGraphCoordinateLimit, kGraphCoordinateLimit),
                       .props = deepCopy(n->props),
                       .values = deepCopy(n->values)};
        graph.nodes.push_back(std::move(copy));
    }
    for (const GraphWire& w : wires) {
        const auto from = renamed.constFind(w.fromNode);
        const auto to = renamed.constFind(w.toNode);
        if (from == renamed.constEnd() || to == renamed.constEnd()) continue;
        graph.wires.push_back(GraphWire{*from, w.fromPin, *to, w.toPin});
    }
    for (GraphValue& v : values) {
        if (v.name.isEmpty() || graph.valueType(v.name)) continue;
        graph.variables.push_back(std::move(v));
    }
    PasteResult result;
    result.leftOut = leftOut;
    for (const QString& old : order) result.ids << renamed.value(old);
    return result;
}

QStringList duplicateNodes(ScenarioGraph& graph, const QStringList& ids) {
    const QSet<QString> wanted(ids.begin(), ids.end());
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    bool any = false;
    for (const GraphNode& n : graph.nodes)
        if (wanted.contains(n.id)) {
            any = true;
            minX = std::min(minX, n.x);
            minY = std::min(minY, n.y);
        }
    if (!any) return {};
    const QString text = copyNodes(graph, ids);
    const auto result =
        pasteNodes(graph, text, QPointF(minX + 24, minY + 24), [](const QString&) { return true; });
    return result ? result->ids : QStringList{};
}

void deleteNodes(ScenarioGraph& graph, const QStringList& ids) {
    const QSet<QString> gone(ids.begin(), ids.end());
    std::erase_if(graph.nodes, [&](const GraphNode& n) { return gone.contains(n.id); });
    std::erase_if(graph.wires,
                  [&](const GraphWire& w) { return gone.contains(w.fromNode) || gone.contains(w.toNode); });
}

}  // namespace talemo::control

#include "features/control/scenario_graph.h"

#include <QSet>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json/failures.h"
#include "core/json/json_equality.h"
#include "features/control/scenario/json_text.h"

namespace talemo::control {

namespace {

[[noreturn]] void wrongKind(const char* where, const char* key, const char* expected) {
    throw json::TypeFailure(std::string(where) + "." + key + ": expected " + expected);
}

// The member, or null for an absent or null one.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString textAt(const Json& object, const char* where, const char* key, const QString& absent) {
    const Json* v = member(object, key);
    if (!v) return absent;
    if (!v->is_string()) wrongKind(where, key, "a string");
    return QString::fromStdString(v->get<std::string>());
}

double numberAt(const Json& object, const char* where, const char* key) {
    const Json* v = member(object, key);
    if (!v) return 0;
    if (!v->is_number()) wrongKind(where, key, "a number");
    const double d = v->get<double>();
    if (!std::isfinite(d)) return 0;
    return std::clamp(d, -kGraphCoordinateLimit, kGraphCoordinateLimit);
}

Json objectAt(const Json& object, const char* where, const char* key) {
    const Json* v = member(object, key);
    if (!v) return Json::object();
    if (!v->is_object()) wrongKind(where, key, "an object");
    return deepCopy(*v);
}

template <class T>
std::vector<T> listAt(const Json& object, const char* key) {
    std::vector<T> out;
    const Json* v = member(object, key);
    if (!v) return out;
    if (!v->is_array()) wrongKind("ScenarioGraph", key, "an array");
    out.reserve(v->size());
    for (const Json& e : *v)
        if (e.is_object()) out.push_back(T::fromJson(e));
    return out;
}

// Rounded to the nearest whole value, halves away from zero, written as a real (120.0).
double written(double coordinate) {
    return std::round(coordinate);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

Json deepCopy(const Json& map) {
    // A copy of an ordered_json shares nothing with its source.
    return map;
}

// ---- GraphValue

Json GraphValue::toJson(bool withDefault) const {
    Json out = Json::object();
    out["name"] = utf8(name);
    out["type"] = utf8(type);
    if (withDefault) out["default"] = defaultValue ? *defaultValue : Json();
    if (setting) out["setting"] = true;
    if (description) {
        const QString trimmed = description->trimmed();
        if (!trimmed.isEmpty()) out["description"] = utf8(trimmed);
    }
    if (choices && !choices->isEmpty()) {
        Json list = Json::array();
        for (const QString& c : *choices) list.push_back(utf8(c));
        out["choices"] = std::move(list);
    }
    return out;
}

GraphValue GraphValue::fromJson(const Json& value) {
    GraphValue v;
    if (!value.is_object()) return v;
    v.name = textAt(value, "GraphValue", "name", QString());
    v.type = textAt(value, "GraphValue", "type", QStringLiteral("string"));
    if (const Json* d = member(value, "default")) v.defaultValue = *d;
    const auto setting = value.find("setting");
    v.setting = setting != value.end() && setting->is_boolean() && setting->get<bool>();
    if (const Json* d = member(value, "description")) {
        if (!d->is_string()) wrongKind("GraphValue", "description", "a string");
        v.description = QString::fromStdString(d->get<std::string>());
    }
    if (const Json* c = member(value, "choices"); c && c->is_array()) {
        QStringList list;
        for (const Json& e : *c) list << jsonPlainText(e);
        v.choices = list;
    }
    return v;
}

// ---- GraphNode

QString GraphNode::propString(const QString& key) const {
    const auto it = props.find(utf8(key));
    if (it == props.end()) return QString();
    return jsonPlainText(*it);
}

Json GraphNode::toJson() const {
    Json out = Json::object();
    out["id"] = utf8(id);
    out["type"] = utf8(type);
    out["x"] = written(x);
    out["y"] = written(y);
    if (props.is_object() && !props.empty()) out["props"] = props;
    if (values.is_object() && !values.empty()) out["values"] = values;
    return out;
}

GraphNode GraphNode::fromJson(const Json& value) {
    GraphNode n;
    if (!value.is_object()) return n;
    n.id = textAt(value, "GraphNode", "id", QString());
    n.type = textAt(value, "GraphNode", "type", QString());
    n.x = numberAt(value, "GraphNode", "x");
    n.y = numberAt(value, "GraphNode", "y");
    n.props = objectAt(value, "GraphNode", "props");
    n.values = objectAt(value, "GraphNode", "values");
    return n;
}

// ---- GraphWire

Json GraphWire::toJson() const {
    Json from = Json::object();
    from["node"] = utf8(fromNode);
    from["pin"] = utf8(fromPin);
    Json to = Json::object();
    to["node"] = utf8(toNode);
    to["pin"] = utf8(toPin);
    Json out = Json::object();
    out["from"] = std::move(from);
    out["to"] = std::move(to);
    return out;
}

GraphWire GraphWire::fromJson(const Json& value) {
    GraphWire w;
    if (!value.is_object()) return w;
    const Json from = objectAt(value, "GraphWire", "from");
    const Json to = objectAt(value, "GraphWire", "to");
    const auto text = [](const Json& end, const char* key) {
        const Json* v = member(end, key);
        return v ? jsonPlainText(*v) : QString();
    };
    w.fromNode = text(from, "node");
    w.fromPin = text(from, "pin");
    w.toNode = text(to, "node");
    w.toPin = text(to, "pin");
    return w;
}

// ---- ScenarioGraph

ScenarioGraph ScenarioGraph::fromJson(const Json& value) {
    ScenarioGraph g;
    if (!value.is_object()) return g;
    g.name = textAt(value, "ScenarioGraph", "name", QString());
    g.inputs = listAt<GraphValue>(value, "inputs");
    g.outputs = listAt<GraphValue>(value, "outputs");
    g.variables = listAt<GraphValue>(value, "variables");
    g.nodes = listAt<GraphNode>(value, "nodes");
    g.wires = listAt<GraphWire>(value, "wires");
    return g;
}

Json ScenarioGraph::toJson() const {
    const auto values = [](const std::vector<GraphValue>& list, bool withDefault) {
        Json out = Json::array();
        for (const GraphValue& v : list) out.push_back(v.toJson(withDefault));
        return out;
    };
    Json out = Json::object();
    out["format_version"] = 1;
    out["name"] = utf8(name);
    out["inputs"] = values(inputs, true);
    out["outputs"] = values(outputs, false);
    out["variables"] = values(variables, true);
    Json ns = Json::array();
    for (const GraphNode& n : nodes) ns.push_back(n.toJson());
    out["nodes"] = std::move(ns);
    Json ws = Json::array();
    for (const GraphWire& w : wires) ws.push_back(w.toJson());
    out["wires"] = std::move(ws);
    return out;
}

GraphNode* ScenarioGraph::node(const QString& id) {
    for (GraphNode& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

const GraphNode* ScenarioGraph::node(const QString& id) const {
    for (const GraphNode& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

QString ScenarioGraph::freshId() const {
    // One pass over the ids, then a walk up from the node count + 1: a crafted graph of many "n…" ids
    // costs a set, not a scan per candidate.
    QSet<QString> taken;
    taken.reserve(static_cast<qsizetype>(nodes.size()));
    for (const GraphNode& n : nodes) taken.insert(n.id);
    std::size_t k = nodes.size() + 1;
    while (taken.contains(QStringLiteral("n") + QString::number(k))) ++k;
    return QStringLiteral("n") + QString::number(k);
}

std::optional<QString> ScenarioGraph::valueType(const QString& wanted) const {
    for (const GraphValue& v : inputs)
        if (v.name == wanted) return v.type;
    for (const GraphValue& v : variables)
        if (v.name == wanted) return v.type;
    return std::nullopt;
}

QString ScenarioGraph::valueShape() const {
    QStringList parts;
    for (const GraphValue& v : inputs) parts << u'i' + v.name + u':' + v.type;
    for (const GraphValue& v : outputs) parts << u'o' + v.name + u':' + v.type;
    for (const GraphValue& v : variables) parts << u'v' + v.name + u':' + v.type;
    return parts.join(QChar(u'\0'));
}

bool ScenarioGraph::setVariableDefault(const QString& wanted, const Json& value) {
    for (GraphValue& v : variables) {
        if (v.name != wanted) continue;
        v.defaultValue = value;
        return true;
    }
    return false;
}

bool ScenarioGraph::operator==(const ScenarioGraph& other) const {
    return json::jsonEquals(toJson(), other.toJson());
}

}  // namespace talemo::control

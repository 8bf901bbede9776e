#include "features/control/scenario/scenario_pins.h"

#include <QSet>
#include <cmath>

#include "features/control/control_grounds.h"
#include "features/control/scenario/json_text.h"

namespace talemo::control {

namespace {

contracts::CatalogPin madePin(const QString& name, const QString& title, const QString& type) {
    contracts::CatalogPin pin;
    pin.name = name;
    pin.title = title;
    pin.type = type;
    return pin;
}

std::vector<contracts::CatalogPin> copyPins(const json::List<contracts::CatalogPin>& pins) {
    return std::vector<contracts::CatalogPin>(pins.begin(), pins.end());
}

const Json* propOf(const GraphNode& node, const char* key) {
    if (!node.props.is_object()) return nullptr;
    const auto it = node.props.find(key);
    return it == node.props.end() ? nullptr : &*it;
}

bool readsWhole(const QString& text, int* out) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || QString::number(n) != text) return false;
    *out = n;
    return true;
}

QString formatArgTitle(const QString& type, int i) {
    if (type == u"make_array") return u'[' + QString::number(i) + u']';
    if (type == u"run_program" || type == u"create_game_server")
        return QStringLiteral("Arg ") + QString::number(i + 1);
    return u'{' + QString::number(i) + u'}';
}

}  // namespace

bool isRerouteNode(const GraphNode& node, const contracts::ControlCatalog& catalog) {
    if (node.type == u"reroute") return true;
    const contracts::CatalogNode* c = catalog.node(node.type);
    return c && c->dynamic && *c->dynamic == u"reroute";
}

int argCount(const GraphNode& node) {
    const Json* v = propOf(node, "args");
    double n = 1;
    if (v && v->is_number() && std::isfinite(v->get<double>())) {
        n = v->get<double>();
    } else {
        const auto typed = typedNumber(v ? jsonPlainText(*v) : QStringLiteral("null"));
        if (typed)
            n = std::holds_alternative<std::int64_t>(*typed)
                    ? static_cast<double>(std::get<std::int64_t>(*typed))
                    : std::get<double>(*typed);
    }
    return static_cast<int>(std::clamp(std::floor(n), 0.0, 16.0));
}

QStringList listProp(const GraphNode& node, const QString& key) {
    QStringList out;
    const Json* v = propOf(node, key.toStdString().c_str());
    if (!v || !v->is_array()) return out;
    for (const Json& e : *v) out << jsonPlainText(e);
    return out;
}

const contracts::ControlScenarioRef* targetOf(const GraphNode& node, const ScenarioRefs& refs,
                                              const QString& controlId,
                                              const std::optional<QString>& selfId) {
    QString control = node.propString(QStringLiteral("control"));
    if (control.isEmpty()) control = QStringLiteral("self");
    const QString scenario = node.propString(QStringLiteral("scenario"));
    if (scenario.isEmpty()) return nullptr;
    if (control == u"self" && selfId && scenario == *selfId) return nullptr;
    const QString channel = control == u"self" ? controlId : control;
    for (const auto& r : refs)
        if (r.id == scenario && r.controlId == channel) return &r;
    return nullptr;
}

bool isAddedPin(const GraphNode& node, const contracts::CatalogNode* catalogNode, const QString& pin,
                bool isOutput) {
    if (!catalogNode || !catalogNode->dynamic) return false;
    const QString& dynamic = *catalogNode->dynamic;
    if (dynamic == u"format_args" && !isOutput) {
        int n = 0;
        return readsWhole(pin, &n) && n < argCount(node);
    }
    if (dynamic == u"json_fields" && !isOutput) return listProp(node, QStringLiteral("fields")).contains(pin);
    if (dynamic == u"switch_cases" && isOutput && pin.startsWith(QStringLiteral("case:")))
        return listProp(node, QStringLiteral("cases")).contains(pin.mid(5));
    return false;
}

// ---- knots

KnotTypes::KnotTypes(const ScenarioGraph& graph, const contracts::ControlCatalog& catalog, QString controlId,
                     const ScenarioRefs& refs, std::optional<QString> selfId)
    : graph_(graph),
      catalog_(catalog),
      controlId_(std::move(controlId)),
      refs_(refs),
      selfId_(std::move(selfId)) {
    for (const GraphNode& n : graph.nodes)
        if (!byId_.contains(n.id)) byId_.insert(n.id, &n);
    for (const GraphWire& w : graph.wires) {
        if (w.toPin == u"in") {
            const GraphNode* to = byId_.value(w.toNode);
            if (to && isRerouteNode(*to, catalog)) into_[w.toNode].push_back(&w);
        }
        if (w.fromPin == u"out") {
            const GraphNode* from = byId_.value(w.fromNode);
            if (from && isRerouteNode(*from, catalog)) outOf_[w.fromNode].push_back(&w);
        }
    }
}

QString KnotTypes::typeOf(const QString& knotId) const {
    QSet<QString> path;
    return knot(knotId, path);
}

QString KnotTypes::knot(const QString& id, QSet<QString>& path) const {
    if (const auto it = known_.constFind(id); it != known_.constEnd()) return *it;
    // A knot met again on its own path: a cycle carries no type of its own.
    if (path.contains(id)) return QStringLiteral("any");
    path.insert(id);
    QString result;
    bool found = false;
    for (const GraphWire* w : into_.value(id)) {
        if (auto t = pinType(w->fromNode, w->fromPin, true, path)) {
            result = *t;
            found = true;
            break;
        }
    }
    if (!found) {
        for (const GraphWire* w : outOf_.value(id)) {
            const GraphNode* to = byId_.value(w->toNode);
            if (!to || isRerouteNode(*to, catalog_)) continue;
            if (auto t = pinType(w->toNode, w->toPin, false, path)) {
                result = *t;
                found = true;
                break;
            }
        }
    }
    if (!found) result = QStringLiteral("any");
    path.remove(id);
    // Only an answer reached outside any open cycle is kept for later questions.
    if (path.isEmpty()) known_.insert(id, result);
    return result;
}

std::optional<QString> KnotTypes::pinType(const QString& nodeId, const QString& pin, bool output,
                                          QSet<QString>& path) const {
    const GraphNode* n = byId_.value(nodeId);
    if (!n) return std::nullopt;
    if (isRerouteNode(*n, catalog_)) return knot(nodeId, path);
    const NodePins pins = pinsOf(*n, graph_, catalog_, controlId_, refs_, selfId_, this);
    for (const auto& p : output ? pins.outs : pins.ins)
        if (p.name == pin) return p.type;
    return std::nullopt;
}

QString rerouteType(const GraphNode& node, const ScenarioGraph& graph,
                    const contracts::ControlCatalog& catalog, const QString& controlId,
                    const ScenarioRefs& refs, const std::optional<QString>& selfId) {
    const KnotTypes knots(graph, catalog, controlId, refs, selfId);
    return knots.typeOf(node.id);
}

// ---- pins

NodePins pinsOf(const GraphNode& node, const ScenarioGraph& graph, const contracts::ControlCatalog& catalog,
                const QString& controlId, const ScenarioRefs& refs, const std::optional<QString>& selfId,
                const KnotTypes* knots) {
    NodePins out;
    const contracts::CatalogNode* c = catalog.node(node.type);
    if (!c) return out;
    out.ins = copyPins(c->inputs);
    out.outs = copyPins(c->outputs);
    if (!c->dynamic) return out;
    const QString& dynamic = *c->dynamic;
    if (dynamic == u"scenario_inputs") {
        QSet<QString> names;
        for (const GraphValue& v : graph.inputs) names.insert(v.name);
        std::erase_if(out.outs, [&](const auto& p) { return names.contains(p.name); });
        for (const GraphValue& v : graph.inputs) out.outs.push_back(madePin(v.name, v.name, v.type));
    } else if (dynamic == u"scenario_outputs") {
        for (const GraphValue& v : graph.outputs) out.ins.push_back(madePin(v.name, v.name, v.type));
    } else if (dynamic == u"format_args") {
        const int n = argCount(node);
        for (int i = 0; i < n; ++i)
            out.ins.push_back(
                madePin(QString::number(i), formatArgTitle(node.type, i), QStringLiteral("any")));
    } else if (dynamic == u"json_fields") {
        if (const Json* fields = propOf(node, "fields"); fields && fields->is_array())
            for (const Json& e : *fields)
                if (e.is_string() && !e.get<std::string>().empty()) {
                    const QString f = QString::fromStdString(e.get<std::string>());
                    out.ins.push_back(madePin(f, f, QStringLiteral("any")));
                }
    } else if (dynamic == u"switch_cases") {
        std::vector<contracts::CatalogPin> outs;
        const Json* cases = propOf(node, "cases");
        if (cases && cases->is_array())
            for (const Json& e : *cases)
                if (e.is_string() && !e.get<std::string>().empty()) {
                    const QString text = QString::fromStdString(e.get<std::string>());
                    outs.push_back(madePin(QStringLiteral("case:") + text, text, QStringLiteral("exec")));
                }
        for (auto& p : out.outs) outs.push_back(std::move(p));
        out.outs = std::move(outs);
    } else if (dynamic == u"variable_get") {
        if (const auto t = graph.valueType(node.propString(QStringLiteral("variable"))))
            for (auto& p : out.outs) p.type = *t;
    } else if (dynamic == u"variable_set") {
        if (const auto t = graph.valueType(node.propString(QStringLiteral("variable")))) {
            for (auto& p : out.ins)
                if (p.name == u"value") p.type = *t;
            for (auto& p : out.outs)
                if (p.name == u"value") p.type = *t;
        }
    } else if (dynamic == u"reroute") {
        const QString t =
            knots ? knots->typeOf(node.id) : rerouteType(node, graph, catalog, controlId, refs, selfId);
        for (auto& p : out.ins) p.type = t;
        for (auto& p : out.outs) p.type = t;
    } else if (dynamic == u"target") {
        if (const auto* r = targetOf(node, refs, controlId, selfId)) {
            for (const auto& i : r->inputs) out.ins.push_back(madePin(i.name, i.name, i.type));
            for (const auto& o : r->outputs) out.outs.push_back(madePin(o.name, o.name, o.type));
        }
    }
    return out;
}

// ---- texts

QString nodeTitle(const GraphNode& node, const contracts::ControlCatalog& catalog, const QString& fallback) {
    const contracts::CatalogNode* c = catalog.node(node.type);
    if (!c) return node.type;
    if (node.type == u"on_button") {
        const QString label = node.propString(QStringLiteral("label")).trimmed();
        return c->title + QStringLiteral(" · ") + (label.isEmpty() ? fallback : label);
    }
    if (node.type == u"get_variable" || node.type == u"set_variable") {
        const QString v = node.propString(QStringLiteral("variable"));
        return v.isEmpty() ? c->title : c->title + u' ' + v;
    }
    if (!c->compact) return c->title;
    const QString op = node.propString(QStringLiteral("op"));
    if (!op.isEmpty()) return op;
    if (const contracts::CatalogProp* p = c->prop(QStringLiteral("op"));
        p && p->defaultValue.json().is_string())
        return QString::fromStdString(p->defaultValue.json().get<std::string>());
    return c->title;
}

QString chipText(const contracts::CatalogPin& pin, const std::optional<Json>& value) {
    if (value && !value->is_null()) {
        if (value->is_number_integer()) return numberText(TypedNumber(value->get<std::int64_t>()));
        if (value->is_number()) return numberText(TypedNumber(value->get<double>()));
        return jsonPlainText(*value);
    }
    if (pin.spaces) return pin.defaultValue.isNull() ? QString() : jsonPlainText(pin.defaultValue.json());
    return QString();
}

std::optional<QStringList> channelsOf(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    QStringList out;
    for (const Json& e : value) out << jsonPlainText(e);
    return out;
}

QString channelsWords(const i18n::Translator& tr, const Json& value, const QHash<QString, QString>& labels) {
    const auto ids = channelsOf(value);
    if (!ids) return tr.t("control.editor.channels.all");
    if (ids->size() > 2)
        return tr.t("control.editor.channels.count",
                    {{QStringLiteral("count"), static_cast<int>(ids->size())}});
    QStringList words;
    for (const QString& id : *ids)
        words << (labels.contains(id) ? labels.value(id) : tr.t("control.editor.channels.gone"));
    return words.join(QStringLiteral(", "));
}

}  // namespace talemo::control

#include "features/control/scenario/scenario_edits.h"

#include <QSet>

#include "features/control/scenario/json_text.h"
#include "features/control/scenario/scenario_pins.h"
#include "shared/util/ecma_regex.h"

namespace talemo::control {

namespace {

const util::EcmaRegex& braceName() {
    static const util::EcmaRegex re = *util::EcmaRegex::compile(u"\\{([\\p{L}_][\\p{L}\\p{N}_]*)\\}");
    return re;
}

const util::EcmaRegex& positional() {
    static const util::EcmaRegex re = *util::EcmaRegex::compile(u"\\{(\\d+)\\}");
    return re;
}

bool wholeNumber(const QString& text, int* out) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || QString::number(n) != text) return false;
    *out = n;
    return true;
}

std::vector<GraphValue>& listOf(ScenarioGraph& graph, const QString& kind) {
    if (kind == u"input") return graph.inputs;
    if (kind == u"output") return graph.outputs;
    return graph.variables;
}

bool boundTo(const Json& prop, const std::string& name) {
    if (!prop.is_object()) return false;
    const auto it = prop.find("var");
    return it != prop.end() && it->is_string() && it->get<std::string>() == name;
}

}  // namespace

FormatOfText formatOfText(const ScenarioGraph& graph, const QString& text) {
    FormatOfText out;
    qsizetype at = 0;
    for (const auto& m : braceName().searchAll(text)) {
        out.format += text.mid(at, m.start() - at);
        const QString name = m.captured(1);
        if (graph.valueType(name)) {
            qsizetype k = out.names.indexOf(name);
            if (k < 0) {
                k = out.names.size();
                out.names << name;
            }
            out.format += u'{' + QString::number(k) + u'}';
        } else {
            out.format += text.mid(m.start(), m.length());
        }
        at = m.start() + m.length();
    }
    out.format += text.mid(at);
    return out;
}

InsertedValue insertValue(ScenarioGraph& graph, const QString& targetId, const QString& pin, double x,
                          double y) {
    InsertedValue out;
    GraphNode* target = graph.node(targetId);
    if (!target) return out;
    const std::string pinKey = pin.toStdString();
    QString text;
    if (const auto it = target->values.find(pinKey); it != target->values.end()) text = jsonPlainText(*it);
    const FormatOfText f = formatOfText(graph, text);
    QString eventId;
    for (const GraphNode& n : graph.nodes)
        if (n.type == u"on_button" || n.type == u"on_call") {
            eventId = n.id;
            break;
        }
    const QString fid = graph.freshId();
    GraphNode format{.id = fid, .type = QStringLiteral("format_text"), .x = x, .y = y};
    format.props["args"] = f.names.isEmpty() ? 1 : static_cast<int>(f.names.size());
    if (!f.format.isEmpty()) format.values["format"] = f.format.toStdString();
    graph.nodes.push_back(std::move(format));
    for (qsizetype i = 0; i < f.names.size(); ++i) {
        const QString& name = f.names[i];
        bool isInput = false;
        for (const GraphValue& v : graph.inputs) isInput = isInput || v.name == name;
        if (!eventId.isEmpty() && isInput) {
            graph.wires.push_back({eventId, name, fid, QString::number(i)});
            continue;
        }
        const QString gid = graph.freshId();
        GraphNode getter{.id = gid,
                         .type = QStringLiteral("get_variable"),
                         .x = x - 172,
                         .y = y + 34 + 40.0 * static_cast<double>(out.getterIds.size())};
        getter.props["variable"] = name.toStdString();
        graph.nodes.push_back(std::move(getter));
        out.getterIds << gid;
        graph.wires.push_back({gid, QStringLiteral("value"), fid, QString::number(i)});
    }
    std::erase_if(graph.wires, [&](const GraphWire& w) { return w.toNode == targetId && w.toPin == pin; });
    graph.wires.push_back({fid, QStringLiteral("result"), targetId, pin});
    // The target may have moved in memory while nodes were added.
    if (GraphNode* t = graph.node(targetId)) t->values.erase(pinKey);
    out.formatId = fid;
    return out;
}

QString dropArg(const QString& format, int index) {
    const QString token = u'{' + QString::number(index) + u'}';
    QString out;
    qsizetype prev = 0;
    qsizetype b = format.indexOf(token);
    while (b >= 0) {
        QString piece = format.mid(prev, b - prev);
        const qsizetype after = b + token.size();
        const bool blankAfter = after >= format.size() || format[after] == u' ';
        if (piece.endsWith(u' ') && blankAfter) {
            piece.chop(1);
            prev = after;
        } else if (b == 0 && after < format.size() && format[after] == u' ') {
            prev = after + 1;
        } else {
            prev = after;
        }
        if (!piece.isEmpty()) out += piece;
        b = format.indexOf(token, prev);
    }
    out += format.mid(prev);
    QString renumbered;
    qsizetype at = 0;
    for (const auto& m : positional().searchAll(out)) {
        renumbered += out.mid(at, m.start() - at);
        bool ok = false;
        const qlonglong n = m.captured(1).toLongLong(&ok);
        renumbered += ok && n > index ? u'{' + QString::number(n - 1) + u'}' : out.mid(m.start(), m.length());
        at = m.start() + m.length();
    }
    renumbered += out.mid(at);
    return renumbered;
}

bool removeAddedPin(ScenarioGraph& graph, GraphNode& node, const contracts::CatalogNode* catalogNode,
                    const QString& pin, bool isOutput) {
    if (!catalogNode || !isAddedPin(node, catalogNode, pin, isOutput)) return false;
    const QString& dynamic = *catalogNode->dynamic;
    const QString id = node.id;
    if (dynamic == u"format_args") {
        int a = 0;
        wholeNumber(pin, &a);
        const int count = argCount(node);
        std::erase_if(graph.wires, [&](const GraphWire& w) { return w.toNode == id && w.toPin == pin; });
        for (GraphWire& w : graph.wires) {
            int n = 0;
            if (w.toNode == id && wholeNumber(w.toPin, &n) && n > a) w.toPin = QString::number(n - 1);
        }
        Json values = Json::object();
        for (auto it = node.values.begin(); it != node.values.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            int n = 0;
            if (key == pin) continue;
            if (wholeNumber(key, &n) && n > a)
                values[QString::number(n - 1).toStdString()] = it.value();
            else
                values[it.key()] = it.value();
        }
        node.values = std::move(values);
        if (const auto f = node.values.find("format"); f != node.values.end() && f->is_string())
            *f = dropArg(QString::fromStdString(f->get<std::string>()), a).toStdString();
        node.props["args"] = count - 1;
        return true;
    }
    if (dynamic == u"json_fields") {
        Json fields = Json::array();
        for (const QString& f : listProp(node, QStringLiteral("fields")))
            if (f != pin) fields.push_back(f.toStdString());
        node.props["fields"] = std::move(fields);
        std::erase_if(graph.wires, [&](const GraphWire& w) { return w.toNode == id && w.toPin == pin; });
        node.values.erase(pin.toStdString());
        return true;
    }
    // "switch_cases"
    const QString c = pin.mid(5);
    Json cases = Json::array();
    for (const QString& e : listProp(node, QStringLiteral("cases")))
        if (e != c) cases.push_back(e.toStdString());
    node.props["cases"] = std::move(cases);
    std::erase_if(graph.wires, [&](const GraphWire& w) { return w.fromNode == id && w.fromPin == pin; });
    return true;
}

bool valueWire(const ScenarioGraph& graph, const GraphWire& wire, const QString& kind, const QString& name) {
    if (kind == u"input") {
        if (wire.fromPin != name) return false;
        const GraphNode* n = graph.node(wire.fromNode);
        return n && (n->type == u"on_button" || n->type == u"on_call");
    }
    if (kind == u"output") {
        if (wire.toPin != name) return false;
        const GraphNode* n = graph.node(wire.toNode);
        return n && n->type == u"return";
    }
    return false;
}

ValueUses usesOfValue(const ScenarioGraph& graph, const QString& kind, const QString& name) {
    ValueUses out;
    if (kind != u"output") {
        const std::string wanted = name.toStdString();
        for (const GraphNode& n : graph.nodes) {
            if (n.propString(QStringLiteral("variable")) == name && n.props.contains("variable")) {
                out.nodes << n.id;
                continue;
            }
            if (kind == u"input" || kind == u"output") continue;
            for (const auto& [key, prop] : n.props.items())
                if (boundTo(prop, wanted)) {
                    out.bound << n.id;
                    break;
                }
        }
    }
    for (const GraphWire& w : graph.wires)
        if (valueWire(graph, w, kind, name)) ++out.wires;
    return out;
}

void deleteValue(ScenarioGraph& graph, const QString& kind, const QString& name) {
    ValueUses uses = usesOfValue(graph, kind, name);
    // Names are unique across inputs and variables; a graph from outside may still hold both: the
    // getters of a variable that stays are the variable's, not the deleted input's.
    if (kind == u"input") {
        bool variableStays = false;
        for (const GraphValue& v : graph.variables) variableStays = variableStays || v.name == name;
        if (variableStays) uses.nodes.clear();
    }
    const QSet<QString> doomed(uses.nodes.begin(), uses.nodes.end());
    std::erase_if(graph.wires, [&](const GraphWire& w) {
        return doomed.contains(w.fromNode) || doomed.contains(w.toNode) || valueWire(graph, w, kind, name);
    });
    std::erase_if(graph.nodes, [&](const GraphNode& n) { return doomed.contains(n.id); });
    const std::string wanted = name.toStdString();
    const QSet<QString> bound(uses.bound.begin(), uses.bound.end());
    for (GraphNode& n : graph.nodes) {
        if (!bound.contains(n.id)) continue;
        for (auto it = n.props.begin(); it != n.props.end();) {
            if (boundTo(it.value(), wanted))
                it = n.props.erase(it);
            else
                ++it;
        }
    }
    std::vector<GraphValue>& list = listOf(graph, kind);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->name == name) {
            list.erase(it);
            break;
        }
}

}  // namespace talemo::control

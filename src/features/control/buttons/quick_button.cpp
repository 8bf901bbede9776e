#include "features/control/buttons/quick_button.h"

#include <array>

#include "shared/util/ecma_regex.h"

namespace talemo::control {

namespace {

const util::EcmaRegex& fieldRe() {
    static const util::EcmaRegex re = *util::EcmaRegex::compile(u"\\{([\\p{L}_][\\p{L}\\p{N}_]{0,39})\\}");
    return re;
}

const util::EcmaRegex& indexRe() {
    static const util::EcmaRegex re = *util::EcmaRegex::compile(u"\\{(\\d+)\\}");
    return re;
}

bool reserved(const QString& name) {
    static const std::array<QLatin1String, 5> kNames{QLatin1String("in"), QLatin1String("then"),
                                                     QLatin1String("done"), QLatin1String("failed"),
                                                     QLatin1String("default")};
    for (const auto& n : kNames)
        if (name == n) return true;
    return false;
}

struct Builder {
    ScenarioGraph graph;
    QString add(const char* type, double x, double y) {
        GraphNode node;
        node.id = QStringLiteral("n") + QString::number(graph.nodes.size() + 1);
        node.type = QString::fromLatin1(type);
        node.x = x;
        node.y = y;
        graph.nodes.push_back(std::move(node));
        return graph.nodes.back().id;
    }
    GraphNode& last() { return graph.nodes.back(); }
    void wire(const QString& from, const char* fromPin, const QString& to, const QString& toPin) {
        graph.wires.push_back({from, QString::fromLatin1(fromPin), to, toPin});
    }
};

}  // namespace

QStringList quickButtonFields(const QString& command) {
    QStringList out;
    for (const auto& m : fieldRe().searchAll(command)) {
        const QString name = m.captured(1);
        if (reserved(name) || out.contains(name)) continue;
        out.append(name);
    }
    return out;
}

std::optional<QString> quickButtonStrayGroup(const QString& command) {
    const QStringList fields = quickButtonFields(command);
    if (fields.isEmpty()) return std::nullopt;
    for (qsizetype at = command.indexOf(u'{'); at >= 0; at = command.indexOf(u'{', at + 1)) {
        const qsizetype end = command.indexOf(u'}', at + 1);
        if (end < 0) return std::nullopt;
        const QString group = command.mid(at, end - at + 1);
        if (!fields.contains(group.mid(1, group.size() - 2))) return group;
    }
    return std::nullopt;
}

QString quickButtonChannelVariable(const QString& channelName, const QStringList& fields) {
    // A letter outside the basic plane is two UTF-16 units that are no letters on their own.
    QString fixed;
    for (qsizetype i = 0; i < channelName.size(); ++i) {
        const QChar c = channelName[i];
        if (c.isHighSurrogate() && i + 1 < channelName.size() && channelName[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, channelName[i + 1]);
            const bool word = QChar::isLetterOrNumber(u);
            fixed += word ? channelName.mid(i, 2) : QStringLiteral("_");
            ++i;
            continue;
        }
        fixed += c.isLetterOrNumber() || c == u'_' ? QString(c) : QStringLiteral("_");
    }
    QString name = fixed;
    const auto startsWord = [](const QString& t) {
        const char32_t first = t.toUcs4().value(0);
        return QChar::isLetter(first) || first == U'_';
    };
    const QString prefix = QStringLiteral("канал_");
    if (name.isEmpty()) {
        name = QStringLiteral("канал");
    } else if (!startsWord(name)) {
        name = prefix + name;
    }
    if (reserved(name)) name = prefix + name;
    if (name.size() > 36) name = name.left(36);
    if (fields.contains(name)) {
        for (int k = 2;; ++k) {
            const QString next = name + u'_' + QString::number(k);
            if (!fields.contains(next)) return next;
        }
    }
    return name;
}

ScenarioGraph quickButtonGraph(const std::optional<QString>& channelId, const QString& channelName,
                               const QString& commandText, const QString& failedText,
                               const QString& labelText, QuickButtonFlags flags) {
    const QString command = commandText.trimmed();
    const QString label = labelText.trimmed();
    const QStringList fields = quickButtonFields(command);
    const qsizetype k = fields.size();
    Builder b;
    b.graph.name = label;
    for (const QString& f : fields) {
        GraphValue v;
        v.name = f;
        v.type = QStringLiteral("string");
        b.graph.inputs.push_back(std::move(v));
    }
    const QString start = b.add("on_button", 40, 60);
    b.last().props["label"] = label.toStdString();
    if (flags.confirm && k == 0) b.last().props["confirm"] = true;
    double x = 340;
    QString format;
    if (k > 0) {
        QString text;
        qsizetype at = 0;
        for (const auto& m : fieldRe().searchAll(command)) {
            text += command.mid(at, m.start() - at);
            const qsizetype i = fields.indexOf(m.captured(1));
            text += i < 0 ? command.mid(m.start(), m.length()) : u'{' + QString::number(i) + u'}';
            at = m.start() + m.length();
        }
        text += command.mid(at);
        format = b.add("format_text", 340, 260);
        b.last().props["args"] = static_cast<int>(k);
        b.last().values["format"] = text.toStdString();
        for (qsizetype i = 0; i < k; ++i)
            b.graph.wires.push_back({start, fields[i], format, QString::number(i)});
        x = 640;
    }
    const QString rcon = b.add("rcon_command", x, 60);
    if (k == 0) b.last().values["command"] = command.toStdString();
    b.wire(start, "then", rcon, QStringLiteral("in"));
    if (k > 0) b.wire(format, "result", rcon, QStringLiteral("command"));
    x += 300;
    bool answered = false;
    if (channelId) {
        GraphValue v;
        v.name = quickButtonChannelVariable(channelName, fields);
        v.type = QStringLiteral("channel");
        v.defaultValue = Json(channelId->toStdString());
        v.setting = true;
        const std::string var = v.name.toStdString();
        b.graph.variables.push_back(std::move(v));
        const QString post = b.add("post_to_channel", x, 60);
        b.last().props["channel"] = Json{{"var", var}};
        b.wire(rcon, "done", post, QStringLiteral("in"));
        b.wire(rcon, "response", post, QStringLiteral("message"));
        answered = true;
    } else if (flags.presser) {
        const QString reply = b.add("reply_to_presser", x, 60);
        b.wire(rcon, "done", reply, QStringLiteral("in"));
        b.wire(rcon, "response", reply, QStringLiteral("message"));
        answered = true;
    }
    const QString print = b.add("print", x, answered ? 400 : 240);
    b.last().values["text"] = failedText.toStdString();
    b.wire(rcon, "failed", print, QStringLiteral("in"));
    return b.graph;
}

std::optional<QString> firstRconCommand(const ScenarioGraph& graph) {
    const GraphNode* rcon = nullptr;
    for (const GraphNode& n : graph.nodes)
        if (n.type == u"rcon_command") {
            rcon = &n;
            break;
        }
    if (!rcon) return std::nullopt;
    const GraphWire* feed = nullptr;
    for (const GraphWire& w : graph.wires)
        if (w.toNode == rcon->id && w.toPin == u"command") {
            feed = &w;
            break;
        }
    if (!feed) {
        const auto it = rcon->values.find("command");
        if (it == rcon->values.end() || !it->is_string()) return std::nullopt;
        const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
        if (text.isEmpty()) return std::nullopt;
        return text;
    }
    const GraphNode* source = graph.node(feed->fromNode);
    if (!source || source->type != u"format_text" || feed->fromPin != u"result") return std::nullopt;
    const auto f = source->values.find("format");
    if (f == source->values.end() || !f->is_string()) return std::nullopt;
    const QString format = QString::fromStdString(f->get<std::string>());
    QString out;
    qsizetype at = 0;
    for (const auto& m : indexRe().searchAll(format)) {
        out += format.mid(at, m.start() - at);
        const QString pin = m.captured(1);
        const GraphWire* arg = nullptr;
        for (const GraphWire& w : graph.wires)
            if (w.toNode == source->id && w.toPin == pin) {
                arg = &w;
                break;
            }
        const GraphNode* from = arg ? graph.node(arg->fromNode) : nullptr;
        if (from && (from->type == u"on_button" || from->type == u"on_call")) {
            out += u'{' + arg->fromPin + u'}';
        } else {
            out += format.mid(m.start(), m.length());
        }
        at = m.start() + m.length();
    }
    out += format.mid(at);
    return out.trimmed();
}

}  // namespace talemo::control

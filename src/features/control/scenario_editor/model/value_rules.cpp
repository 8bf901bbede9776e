#include "features/control/scenario_editor/model/value_rules.h"

#include <QRegularExpression>
#include <cmath>

#include "core/json/codec.h"
#include "features/control/control_grounds.h"

namespace talemo::control {

namespace {

const QStringList kReserved{"in", "then", "done", "failed", "default"};

bool holds(const std::vector<GraphValue>& list, const QString& name, const QString& except = {}) {
    for (const GraphValue& v : list)
        if (v.name == name && v.name != except) return true;
    return false;
}

Json numberJson(const TypedNumber& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n)) return Json(*i);
    return Json(std::get<double>(n));
}

}  // namespace

bool validValueName(const QString& name) {
    static const QRegularExpression rule(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]{0,39}$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // At most 40 code points (as {0,39} counts them too).
    if (name.toUcs4().size() > 40) return false;
    return rule.match(name).hasMatch() && !kReserved.contains(name);
}

bool freeValueName(const ScenarioGraph& graph, const QString& kind, const QString& current,
                   const QString& name) {
    if (!validValueName(name)) return false;
    if (kind == u"output") return !holds(graph.outputs, name, current);
    // Inputs and variables: the own list without the value itself, and the other list whole.
    if (kind == u"input") return !holds(graph.inputs, name, current) && !holds(graph.variables, name);
    return !holds(graph.variables, name, current) && !holds(graph.inputs, name);
}

QStringList defaultElements(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    Json parsed;
    try {
        parsed = json::parseJson(trimmed.toStdString());
    } catch (...) {
        return {trimmed};
    }
    if (!parsed.is_array()) return {};
    QStringList out;
    for (const Json& e : parsed) {
        if (e.is_string())
            out << QString::fromStdString(e.get<std::string>());
        else if (e.is_number_integer())
            out << QString::number(e.get<std::int64_t>());
        else if (e.is_number()) {
            const double d = e.get<double>();
            out << (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15
                        ? QString::number(std::int64_t(d))
                        : QString::number(d, 'g', 17));
        } else
            out << QString::fromStdString(e.dump());
    }
    return out;
}

std::optional<Json> parseDefault(const QString& text, const QString& type, bool* badNumber) {
    const QString t = text.trimmed();
    if (badNumber) *badNumber = false;
    if (type == u"number") {
        if (t.isEmpty()) return Json(0);
        const auto n = typedNumber(t);
        if (!n) {
            if (badNumber) *badNumber = true;
            return std::nullopt;
        }
        return numberJson(*n);
    }
    if (type == u"boolean") return Json(t == u"true" || t == u"да");
    if (type == u"array") {
        if (t.isEmpty()) return std::nullopt;
        Json list = Json::array();
        for (const QString& e : defaultElements(t)) list.push_back(e.toStdString());
        return list;
    }
    if (t.isEmpty()) return std::nullopt;
    return Json(t.toStdString());
}

QString defaultText(const GraphValue& value) {
    if (!value.defaultValue || value.type == u"channel") return {};
    const Json& d = *value.defaultValue;
    if (d.is_null()) return {};
    if (d.is_number_integer()) return numberText(TypedNumber(d.get<std::int64_t>()));
    if (d.is_number()) return numberText(TypedNumber(d.get<double>()));
    if (d.is_string()) return QString::fromStdString(d.get<std::string>());
    return QString::fromStdString(d.dump());
}

Json toggleChannel(const Json& value, const QString& id) {
    if (id == u"all") return Json("all");
    Json list = value.is_array() ? value : Json::array();
    const std::string key = id.toStdString();
    Json next = Json::array();
    bool had = false;
    for (const Json& e : list) {
        if (e.is_string() && e.get<std::string>() == key) {
            had = true;
            continue;
        }
        next.push_back(e);
    }
    if (!had) next.push_back(key);
    if (next.empty()) return Json("all");
    return next;
}

std::optional<QString> scheduleTime(const QString& text) {
    static const QRegularExpression rule(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto m = rule.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), mi = m.captured(2).toInt();
    if (h > 23 || mi > 59) return std::nullopt;
    return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(mi, 2, 10, QLatin1Char('0'));
}

std::optional<Json> addScheduleTime(const Json& schedule, const QString& text) {
    const auto time = scheduleTime(text);
    if (!time) return std::nullopt;
    Json out = schedule.is_object() ? schedule : Json::object();
    QStringList times;
    if (out.contains("times") && out["times"].is_array())
        for (const Json& e : out["times"])
            times << (e.is_string() ? QString::fromStdString(e.get<std::string>())
                                    : QString::fromStdString(e.dump()));
    if (!times.contains(*time)) times << *time;
    times.sort();
    Json list = Json::array();
    for (const QString& t : times) list.push_back(t.toStdString());
    out["times"] = list;
    return out;
}

QString channelVariableName(const ScenarioGraph& graph, const QString& channelName) {
    QString base;
    for (const char32_t c : channelName.toUcs4()) {
        const QString ch = QString::fromUcs4(&c, 1);
        const bool word = c == U'_' || QChar::isLetter(c) || QChar::isDigit(c) ||
                          QChar::category(c) == QChar::Number_Letter ||
                          QChar::category(c) == QChar::Number_Other;
        base += word ? ch : QStringLiteral("_");
    }
    if (base.isEmpty()) base = QStringLiteral("канал");
    const char32_t first = base.toUcs4().front();
    if (!(first == U'_' || QChar::isLetter(first))) base = QStringLiteral("канал_") + base;
    // Cut on code points, leaving room for a suffix, so the name keeps within 40.
    const auto cut = [](const QString& s, int limit) {
        const QList<uint> points = s.toUcs4();
        if (points.size() <= limit) return s;
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit);
    };
    const auto taken = [&](const QString& n) { return holds(graph.inputs, n) || holds(graph.variables, n); };
    QString name = cut(base, 40);
    for (int k = 2; taken(name); ++k) {
        const QString suffix = QStringLiteral("_") + QString::number(k);
        name = cut(base, 40 - static_cast<int>(suffix.size())) + suffix;
    }
    return name;
}

QString nextRowName(const QStringList& taken, const QString& stem) {
    int k = static_cast<int>(taken.size()) + 1;
    while (taken.contains(stem + QString::number(k))) ++k;
    return stem + QString::number(k);
}

}  // namespace talemo::control

#include "features/control/buttons/button_rules.h"

#include <QDateTime>

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/json/instant.h"
#include "features/control/control_grounds.h"
#include "features/control/pins/control_pins.h"

namespace talemo::control {

using contracts::ControlScenarioSummary;

std::vector<ControlScenarioSummary> buttonsInOrder(const std::vector<ControlScenarioSummary>& scenarios) {
    std::vector<std::pair<std::size_t, const ControlScenarioSummary*>> ordered;
    std::vector<const ControlScenarioSummary*> rest;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const ControlScenarioSummary& s = scenarios[i];
        if (!s.button) continue;
        if (s.button->order) {
            ordered.emplace_back(i, &s);
        } else {
            rest.push_back(&s);
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return *a.second->button->order < *b.second->button->order;
    });
    std::vector<ControlScenarioSummary> out;
    out.reserve(ordered.size() + rest.size());
    for (const auto& [i, s] : ordered) out.push_back(*s);
    for (const auto* s : rest) out.push_back(*s);
    return out;
}

std::vector<ControlScenarioSummary> rowButtons(const std::vector<ControlScenarioSummary>& scenarios,
                                               const contracts::ControlPayload& control) {
    std::vector<ControlScenarioSummary> pressable;
    for (const auto& s : scenarios)
        if (s.enabled && s.pressableIn(control)) pressable.push_back(s);
    return buttonsInOrder(pressable);
}

RowGates rowGates(const contracts::ControlPayload& control, const QSet<QString>& features, bool phone,
                  bool pinsLoaded) {
    RowGates g;
    g.mayEdit = contracts::controlLevelAtLeast(control.level, u"edit");
    const bool rcon = std::any_of(control.connections.begin(), control.connections.end(),
                                  [](const auto& c) { return c.kind == u"rcon"; });
    g.addShown = g.mayEdit && (!phone || rcon);
    g.reorder = g.mayEdit && features.contains(QStringLiteral("controlButtonOrder"));
    g.stop = features.contains(QStringLiteral("controlRunStop"));
    g.lookup = contracts::controlLevelAtLeast(control.level, u"console");
    g.pins = !phone && pinsLoaded;
    return g;
}

QString commandKey(const ControlScenarioSummary& scenario) {
    return scenario.id + u'@' + QString::number(scenario.version);
}

QString cutCommand(const QString& command) {
    if (command.size() <= 60) return command;
    // The cut falls on the last character boundary at or before 59 code units, so a surrogate pair or a
    // character with its combining marks stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, command);
    finder.setPosition(59);
    const qsizetype at = finder.isAtBoundary() ? 59 : finder.toPreviousBoundary();
    return command.left(std::max<qsizetype>(at, 0)) + QStringLiteral("…");
}

namespace {

QString kindWord(const QString& kind) {
    if (kind == u"rcon") return QStringLiteral("RCON");
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return kind;
}

QStringList connectionParts(const i18n::Translator& tr, const ControlScenarioSummary& scenario,
                            const std::map<QString, std::optional<QString>>* commands) {
    QStringList parts;
    for (const QString& kind : scenario.connections) {
        if (kind == u"rcon" && commands) {
            const auto it = commands->find(commandKey(scenario));
            if (it != commands->end() && it->second) {
                parts.append(tr.t("control.buttons.tip.rcon", {{QStringLiteral("command"), *it->second}}));
                continue;
            }
        }
        parts.append(kindWord(kind));
    }
    if (scenario.button && scenario.button->confirm) parts.append(tr.t("control.buttons.tip.confirm"));
    if (!scenario.inputs.empty())
        parts.append(tr.t("control.buttons.tip.fields",
                          {{QStringLiteral("count"), QString::number(scenario.inputs.size())}}));
    return parts;
}

bool runningNow(const ControlScenarioSummary& s) {
    return s.lastRun && s.lastRun->status == u"running";
}

}  // namespace

std::optional<QString> buttonTipOf(const i18n::Translator& tr, const ControlScenarioSummary& scenario,
                                   bool stopOffered,
                                   const std::map<QString, std::optional<QString>>& commands) {
    if (stopOffered && runningNow(scenario)) return tr.t("control.buttons.tip.stop");
    const QStringList parts = connectionParts(tr, scenario, &commands);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString pinTipOf(const i18n::Translator& tr, const PinTile& tile, bool canStop) {
    QStringList first{tile.label()};
    if (!tile.pin.controlName.isEmpty()) first.append(tile.pin.controlName);
    first.append(tile.server.name);
    QStringList lines{first.join(QStringLiteral(" · "))};
    const auto& run = tile.summary.lastRun;
    if (runningNow(tile.summary) && canStop) {
        lines.append(tr.t("control.buttons.tip.stop"));
        return lines.join(u'\n');
    }
    const QStringList parts = connectionParts(tr, tile.summary, nullptr);
    if (!parts.isEmpty()) lines.append(parts.join(QStringLiteral(" · ")));
    if (run && run->status == u"failed")
        lines.append(tr.t("control.pins.failed", {{QStringLiteral("why"), run->error.value_or(QString())}}));
    return lines.join(u'\n');
}

QString elapsedText(const QString& startedAt, std::int64_t nowMs) {
    const auto at = json::Instant::tryParse(startedAt);
    std::int64_t seconds = 0;
    // The start is the server's clock and now is ours: a server ahead of us gives a start in the future,
    // which reads 0:00 until our clock passes it (the clamp below), never a negative time.
    if (at) seconds = (nowMs - at->millisecondsSinceEpoch()) / 1000;
    seconds = std::clamp<std::int64_t>(seconds, 0, 359999);
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qreal pullThreshold(bool mouse, std::optional<qreal> touchSlop) {
    const qreal slop = mouse ? 1.0 : touchSlop.value_or(18.0);
    return std::max<qreal>(slop, 6.0);
}

namespace {

// A character that holds no letter and no digit (an emoji, a sign) stands for itself.
bool isEmoji(const QString& character) {
    static const QRegularExpression letterOrDigit(QStringLiteral("[\\p{L}\\p{N}]"));
    return !letterOrDigit.match(character).hasMatch();
}

}  // namespace

QString pinLetters(const QString& label) {
    const QStringList words = label.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("?");
    const auto firstChar = [](const QString& word) {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = f.toNextBoundary();
        return word.left(end < 0 ? word.size() : end);
    };
    const QString a = firstChar(words[0]);
    if (isEmoji(a)) return a;
    if (words.size() == 1) {
        const QString rest = words[0].mid(a.size());
        return a.toUpper() + (rest.isEmpty() ? QString() : firstChar(rest));
    }
    const QString b = firstChar(words[1]);
    return a.toUpper() + (isEmoji(b) ? QString() : b.toUpper());
}

std::optional<QString> failedNodeOf(const std::vector<contracts::ControlTraceLine>& trace) {
    std::optional<QString> latest;
    std::optional<QString> latestError;
    for (const auto& line : trace) {
        if (!line.node || line.node->isEmpty()) continue;
        latest = line.node;
        if (line.level == u"error") latestError = line.node;
    }
    return latestError ? latestError : latest;
}

QString runSummaryWhen(const QString& startedAt, const QTimeZone& zone) {
    const QDateTime at = QDateTime::fromString(startedAt, Qt::ISODateWithMs);
    if (!at.isValid()) return startedAt;
    return at.toTimeZone(zone).toString(QStringLiteral("dd.MM HH:mm:ss"));
}

std::optional<QString> outputFocusNode(const contracts::ControlRunPayload& run) {
    if (run.status == u"done") return std::nullopt;
    std::vector<contracts::ControlTraceLine> trace;
    if (run.trace) trace.assign(run.trace->begin(), run.trace->end());
    return failedNodeOf(trace);
}

// ---- the run road

RunRoad runRoadOf(const ControlScenarioSummary& scenario) {
    const auto has = [&](const char* e) {
        return std::find(scenario.events.begin(), scenario.events.end(), QLatin1String(e)) !=
               scenario.events.end();
    };
    if (!scenario.button && !scenario.hasCall && !has("on_schedule") &&
        (has("on_server_message") || has("on_ws_message")))
        return RunRoad::eventTest;
    if (!scenario.inputs.empty()) return RunRoad::form;
    if (scenario.button && scenario.button->confirm) return RunRoad::confirm;
    return RunRoad::direct;
}

QString eventTestName(const ControlScenarioSummary& scenario) {
    const bool server = std::find(scenario.events.begin(), scenario.events.end(),
                                  QStringLiteral("on_server_message")) != scenario.events.end();
    return server ? QStringLiteral("On Server Message") : QStringLiteral("On WS Message");
}

// ---- the run form

QString inputTypeLabel(const i18n::Translator& tr, const QString& type) {
    static const char* const kKeys[][2] = {
        {"string", "control.type.string"},   {"number", "control.type.number"},
        {"boolean", "control.type.boolean"}, {"json", "control.type.json"},
        {"array", "control.type.array"},     {"channel", "control.type.channel"},
        {"any", "control.type.any"},
    };
    for (const auto& k : kKeys)
        if (type == QLatin1String(k[0])) return tr.t(i18n::trKey(k[1]));
    return type;
}

QString initialText(const json::Value& value) {
    const Json& v = value.json();
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer() || v.is_number_unsigned()) return QString::fromStdString(v.dump());
    if (v.is_number_float()) return numberText(TypedNumber{v.get<double>()});
    return QString::fromStdString(v.dump());
}

RunFormStart runFormStart(const std::vector<contracts::ControlScenarioInput>& inputs,
                          const std::map<QString, QString>& presets) {
    RunFormStart out;
    for (const auto& input : inputs) {
        if (input.type == u"boolean") {
            const Json& d = input.defaultValue.json();
            out.bools.emplace_back(input.name, d.is_boolean() && d.get<bool>());
            continue;
        }
        const QString start = initialText(input.defaultValue);
        if (input.choices && !input.choices->empty()) {
            const auto& choices = *input.choices;
            const bool among = std::find(choices.begin(), choices.end(), start) != choices.end();
            out.picked.emplace_back(input.name, among ? start : choices[0]);
            continue;
        }
        const auto preset = presets.find(input.name);
        out.texts.emplace_back(input.name, preset != presets.end() ? preset->second : start);
    }
    return out;
}

QString runFormSnapshot(const RunFormStart& values) {
    Json map = Json::object();
    for (const auto& [name, text] : values.texts) map[name.toStdString()] = text.toStdString();
    for (const auto& [name, on] : values.bools) map[name.toStdString()] = on;
    for (const auto& [name, text] : values.picked) map[name.toStdString()] = text.toStdString();
    return QString::fromStdString(map.dump());
}

std::optional<Json> formNumber(const QString& text) {
    QString t = text.trimmed();
    if (t.contains(u',')) {
        // "1,5" is one and a half; "1,000" or "1,000.5" may be a thousands group: no number rather than a
        // wrong one.
        static const QRegularExpression group(QStringLiteral("^[+-]?[0-9]{1,3},[0-9]{3}$"));
        if (t.contains(u'.') || t.count(u',') > 1 || group.match(t).hasMatch()) return std::nullopt;
        t.replace(u',', u'.');
    }
    const auto n = typedNumber(t);
    if (!n) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*n)) return Json(*i);
    const double d = std::get<double>(*n);
    if (!std::isfinite(d)) return std::nullopt;
    return Json(d);
}

namespace {

template <class V>
const V* valueOf(const std::vector<std::pair<QString, V>>& list, const QString& name) {
    for (const auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}

}  // namespace

RunFormResult runFormValues(const std::vector<contracts::ControlScenarioInput>& inputs,
                            const RunFormStart& current) {
    RunFormResult out;
    const auto fail = [&](const char* key, const QString& name) {
        out.errorKey = QString::fromLatin1(key);
        out.errorName = name;
        return out;
    };
    for (const auto& input : inputs) {
        const std::string name = input.name.toStdString();
        if (input.type == u"boolean") {
            const bool* on = valueOf(current.bools, input.name);
            out.values[name] = on && *on;
            continue;
        }
        if (const QString* chosen = valueOf(current.picked, input.name)) {
            if (input.type == u"number") {
                if (auto n = formNumber(*chosen)) {
                    out.values[name] = *n;
                    continue;
                }
            }
            out.values[name] = chosen->toStdString();
            continue;
        }
        const QString* typed = valueOf(current.texts, input.name);
        const QString text = typed ? *typed : QString();
        if (input.type == u"number") {
            if (auto n = formNumber(text)) {
                out.values[name] = *n;
            } else if (text.trimmed().isEmpty()) {
                out.values[name] = nullptr;
            } else {
                return fail("control.run.badNumber", input.name);
            }
            continue;
        }
        if (input.type == u"json" || input.type == u"array") {
            if (text.trimmed().isEmpty()) {
                out.values[name] = nullptr;
                continue;
            }
            try {
                // The shared reader refuses a text nested deeper than the limit, as every received JSON.
                out.values[name] = json::parseJson(text.toStdString());
            } catch (...) {
                return fail("control.run.badJson", input.name);
            }
            continue;
        }
        out.values[name] = text.toStdString();
    }
    return out;
}

}  // namespace talemo::control

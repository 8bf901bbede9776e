#include "features/control/scenario/scenario_words.h"

#include <QStringList>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "features/control/control_state.h"
#include "features/control/scenario/json_text.h"

namespace talemo::control {

namespace {

const Json* at(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool hasEvent(const contracts::ControlScenarioSummary& s, const char* event) {
    for (const QString& e : s.events)
        if (e == QLatin1String(event)) return true;
    return false;
}

bool readsScenarios(const QSet<QString>& rights) {
    return rights.contains(QStringLiteral("control_console")) ||
           rights.contains(QStringLiteral("control_edit")) ||
           rights.contains(QStringLiteral("control_create"));
}

}  // namespace

QString controlEventTitle(const QString& event) {
    static const std::pair<const char*, const char*> kTitles[] = {
        {"on_button", "On Button"},         {"on_call", "On Call"},
        {"on_schedule", "On Schedule"},     {"on_server_message", "On Server Message"},
        {"on_ws_message", "On WS Message"}, {"on_webhook", "On Webhook"},
        {"on_message", "On Message"},       {"on_reaction", "On Reaction"},
        {"on_voice", "On Voice"},
    };
    for (const auto& [code, title] : kTitles)
        if (event == QLatin1String(code)) return QString::fromLatin1(title);
    return event;
}

QString scheduleWords(const i18n::Translator& tr, const Json& schedule) {
    QStringList times;
    if (const Json* t = at(schedule, "times"); t && t->is_array())
        for (const Json& e : *t) times << jsonPlainText(e);
    const Json* modeValue = at(schedule, "mode");
    const QString mode = modeValue && modeValue->is_string()
                             ? QString::fromStdString(modeValue->get<std::string>())
                             : QString();
    if (mode == u"interval") {
        const Json* every = at(schedule, "every");
        return tr.t("control.schedule.every",
                    {{QStringLiteral("n"), every ? jsonPlainText(*every) : QString()}});
    }
    if (mode == u"daily")
        return tr.t("control.schedule.daily", {{QStringLiteral("times"), times.join(QStringLiteral(", "))}});
    if (mode == u"weekly") {
        // The app's short weekday names, Monday first, in the interface language.
        static constexpr const char* kDays[] = {
            i18n::trKey("time.weekdayShort.mon"), i18n::trKey("time.weekdayShort.tue"),
            i18n::trKey("time.weekdayShort.wed"), i18n::trKey("time.weekdayShort.thu"),
            i18n::trKey("time.weekdayShort.fri"), i18n::trKey("time.weekdayShort.sat"),
            i18n::trKey("time.weekdayShort.sun")};
        QStringList days;
        if (const Json* d = at(schedule, "days"); d && d->is_array())
            for (const Json& e : *d) {
                if (!e.is_number()) continue;
                const double n = e.get<double>();
                if (n != static_cast<double>(static_cast<int>(n)) || n < 1 || n > 7) continue;
                days << tr.t(kDays[static_cast<int>(n) - 1]);
            }
        return (days.join(QStringLiteral(", ")) + u' ' + times.join(QStringLiteral(", "))).trimmed();
    }
    return QString();
}

QString lastRunWords(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                     const QDateTime& now) {
    QStringList parts;
    QDateTime started = QDateTime::fromString(run.startedAt, Qt::ISODateWithMs);
    if (!started.isValid()) started = QDateTime::fromString(run.startedAt, Qt::ISODate);
    if (started.isValid()) {
        const QDateTime local = started.toTimeZone(now.timeZone());
        // Calendar days, not periods of 24 hours: a clock change in between moves no day.
        const qint64 days = local.date().daysTo(now.date());
        if (days <= 0)
            parts << local.time().toString(QStringLiteral("HH:mm"));
        else if (days == 1)
            parts << tr.t("control.run.yesterday");
        else
            parts << tr.plural("control.run.daysAgo", days, {{QStringLiteral("n"), days}});
    }
    if (run.status == u"running")
        parts << tr.t("control.run.running");
    else if (run.status == u"failed")
        parts << tr.t("control.run.failed");
    else if (run.status == u"interrupted")
        parts << tr.t("control.run.interrupted");
    const QString& kind = run.actor.kind;
    if (kind == u"user" || kind == u"webhook") {
        if (!run.actor.name.isEmpty()) parts << run.actor.name;
    } else if (kind == u"scenario") {
        const QString prefix = QStringLiteral("вызов из ");
        if (run.actor.name.startsWith(prefix))
            parts << QStringLiteral("из ") + run.actor.name.mid(prefix.size());
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString scenarioSubtitle(const i18n::Translator& tr, const contracts::ControlScenarioSummary& s) {
    QStringList titles;
    for (const QString& e : s.events) titles << controlEventTitle(e);
    if (s.schedule && hasEvent(s, "on_schedule")) {
        const QString w = scheduleWords(tr, s.schedule->json());
        const qsizetype i = titles.indexOf(QStringLiteral("On Schedule"));
        if (!w.isEmpty() && i >= 0) titles[i] = QStringLiteral("On Schedule · ") + w;
    }
    QStringList parts;
    if (!titles.isEmpty()) parts << titles.join(QStringLiteral(", "));
    if (s.card) parts << tr.t("control.scenarios.fromCard");
    const auto names = [](const auto& list) {
        QStringList out;
        for (const auto& v : list) out << v.name;
        return out;
    };
    if (!s.inputs.empty()) {
        const QStringList n = names(s.inputs);
        parts << tr.plural("control.scenarios.inputs", n.size(),
                           {{QStringLiteral("names"), n.join(QStringLiteral(", "))}});
    }
    if (!s.outputs.empty()) {
        const QStringList n = names(s.outputs);
        parts << tr.plural("control.scenarios.outputs", n.size(),
                           {{QStringLiteral("names"), n.join(QStringLiteral(", "))}});
    }
    if (s.connections.size() >= 2) {
        QStringList kinds;
        for (const QString& c : s.connections) kinds << connectionKindLabel(c);
        parts << kinds.join(tr.t("control.scenarios.then"));
    }
    return parts.join(QStringLiteral(" · "));
}

bool canRunScenario(const contracts::ControlScenarioSummary& s, const QSet<QString>& rights) {
    if (!s.enabled) return false;
    if (!s.button) {
        if (!s.hasCall && !hasEvent(s, "on_schedule")) return false;
        return readsScenarios(rights);
    }
    if (s.mine) return s.mine->run;
    return rights.contains(QStringLiteral("control_run"));
}

bool canRunAsEvent(const contracts::ControlScenarioSummary& s, const QSet<QString>& rights,
                   const QSet<QString>& features) {
    if (!s.enabled) return false;
    if (canRunScenario(s, rights) || s.button || s.hasCall) return false;
    if (hasEvent(s, "on_schedule")) return false;
    if (!hasEvent(s, "on_server_message") && !hasEvent(s, "on_ws_message")) return false;
    if (!features.contains(QStringLiteral("controlEventRun"))) return false;
    return readsScenarios(rights);
}

}  // namespace talemo::control

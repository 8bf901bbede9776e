#include "features/control/scenario_editor/model/editor_runs.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

#include "core/i18n/number_text.h"
#include "core/json/codec.h"
#include "features/control/control_grounds.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

const QString kExec = QStringLiteral("exec");

QString textOf(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A failure that is only a code ("control_down") reads as the user's words; any other text stays as it is.
QString readableFailure(const i18n::Translator& tr, const QString& text) {
    static const QRegularExpression code(QStringLiteral("^[a-z][a-z0-9_]*(:\\S+)?$"));
    return code.match(text).hasMatch() ? error_texts::controlErrorText(tr, text) : text;
}

std::shared_ptr<const std::vector<contracts::ControlTraceLine>> readableTrace(
    const i18n::Translator& tr, std::vector<contracts::ControlTraceLine> lines) {
    for (auto& l : lines)
        if (l.level == u"error" || l.level == u"warning") l.text = readableFailure(tr, l.text);
    return std::make_shared<const std::vector<contracts::ControlTraceLine>>(std::move(lines));
}

bool isEmptyValue(const std::optional<Json>& v) {
    return !v || v->is_null() || (v->is_string() && v->get<std::string>().empty());
}

// The walk of runInputs over one graph.
struct InputWalk {
    const ScenarioGraph& graph;
    const contracts::ControlCatalog& catalog;
    const QString& controlId;
    const KnownValues& known;
    const ScenarioRefs& refs;
    const QString& scenarioName;
    const std::optional<QString>& selfId;
    QSet<QString> visited{};
    QSet<QString> askedKeys{};
    std::vector<RunInput> upstream{};

    const GraphWire* into(const QString& node, const QString& pin) const {
        for (const GraphWire& w : graph.wires)
            if (w.toNode == node && w.toPin == pin) return &w;
        return nullptr;
    }
    NodePins pins(const GraphNode& n) const { return pinsOf(n, graph, catalog, controlId, refs, selfId); }
    bool pure(const GraphNode& n) const {
        const NodePins p = pins(n);
        for (const auto& pin : p.ins)
            if (pin.type == kExec) return false;
        for (const auto& pin : p.outs)
            if (pin.type == kExec) return false;
        return true;
    }
    std::optional<RunInput> source(const contracts::CatalogPin& pin, const GraphWire& w,
                                   const std::optional<QString>& forNode) const {
        const GraphNode* f = graph.node(w.fromNode);
        if (!f) return std::nullopt;
        const contracts::CatalogNode* c = catalog.node(f->type);
        const QString o = w.fromPin;
        QString labelTitle = o;
        QString t = pin.type;
        for (const auto& out : pins(*f).outs)
            if (out.name == o) {
                labelTitle = out.title;
                t = out.type == u"any" ? pin.type : out.type;
            }
        RunInput r{.name = pin.name,
                   .title = pin.title,
                   .type = pin.type,
                   .fromNode = f->id,
                   .fromPin = o,
                   .forNode = forNode};
        if (!c || !c->event) {
            r.label = nodeTitle(*f, catalog, scenarioName);
            if (pure(*f)) {
                r.origin = RunSource::computed;
            } else if (const auto k = known.constFind(f->id); k != known.constEnd() && k->contains(o)) {
                r.origin = RunSource::answer;
                r.value = k->value(o);
            } else {
                r.origin = RunSource::notRun;
                r.type = t;
            }
            return r;
        }
        r.origin = RunSource::event;
        r.type = t;
        r.label = c->title + QStringLiteral(" · ") + labelTitle;
        for (const GraphValue& v : graph.inputs)
            if (v.name == o) r.value = v.defaultValue;
        return r;
    }
    void climb(const GraphNode& f) {
        if (visited.contains(f.id)) return;
        visited.insert(f.id);
        const QString title = nodeTitle(f, catalog, scenarioName);
        for (const auto& pin : pins(f).ins) {
            if (pin.type == kExec) continue;
            const GraphWire* w = into(f.id, pin.name);
            if (!w) continue;
            const auto r = source(pin, *w, title);
            if (!r) continue;
            if (r->origin == RunSource::computed) {
                if (const GraphNode* up = graph.node(*r->fromNode)) climb(*up);
            } else if (r->asked() && !askedKeys.contains(r->key())) {
                askedKeys.insert(r->key());
                upstream.push_back(*r);
            }
        }
    }
};

}  // namespace

Json knownJson(const KnownValues& known) {
    Json out = Json::object();
    for (auto n = known.constBegin(); n != known.constEnd(); ++n) {
        Json pins = Json::object();
        for (auto p = n->constBegin(); p != n->constEnd(); ++p) pins[p.key().toStdString()] = p.value();
        out[n.key().toStdString()] = std::move(pins);
    }
    return out;
}

QString RunInput::key() const {
    return fromNode.value_or(QString()) + QChar(0) + fromPin.value_or(QString());
}

std::vector<RunInput> runInputs(const GraphNode& node, const ScenarioGraph& graph,
                                const contracts::ControlCatalog& catalog, const QString& controlId,
                                const KnownValues& known, const ScenarioRefs& refs,
                                const QString& scenarioName, const std::optional<QString>& selfId) {
    InputWalk walk{graph, catalog, controlId, known, refs, scenarioName, selfId};
    std::vector<RunInput> direct;
    for (const auto& pin : walk.pins(node).ins) {
        if (pin.type == kExec) continue;
        const GraphWire* w = walk.into(node.id, pin.name);
        if (!w) {
            std::optional<Json> v;
            if (node.values.is_object() && node.values.contains(pin.name.toStdString()))
                v = node.values[pin.name.toStdString()];
            if (isEmptyValue(v))
                v = pin.defaultValue.isNull() ? std::nullopt : std::optional(pin.defaultValue.json());
            direct.push_back(RunInput{.name = pin.name, .title = pin.title, .type = pin.type, .value = v});
            continue;
        }
        const auto r = walk.source(pin, *w, std::nullopt);
        if (!r) continue;
        direct.push_back(*r);
        if (r->asked()) walk.askedKeys.insert(r->key());
        if (r->origin == RunSource::computed)
            if (const GraphNode* up = graph.node(*r->fromNode)) walk.climb(*up);
    }
    direct.insert(direct.end(), walk.upstream.begin(), walk.upstream.end());
    return direct;
}

Json coerceTyped(const QString& text, const QString& type) {
    const QString s = text.trimmed();
    if (type == u"number") {
        if (const auto n = typedNumber(s)) {
            if (const auto* i = std::get_if<std::int64_t>(&*n)) return Json(*i);
            return Json(std::get<double>(*n));
        }
        return Json(s.toStdString());
    }
    if (type == u"boolean") return Json(s == u"true" || s == u"да" || s == u"1");
    if (type == u"json" || type == u"array") {
        try {
            return json::parseJson(s.toStdString());
        } catch (...) {
            return Json(s.toStdString());
        }
    }
    return Json(text.toStdString());
}

std::optional<bool> booleanAnswer(const QString& text) {
    const QString s = text.trimmed();
    if (s == u"true" || s == u"да" || s == u"1") return true;
    if (s.isEmpty() || s == u"false" || s == u"нет" || s == u"0") return false;
    return std::nullopt;
}

QString shownValue(const std::optional<Json>& value, const QString& empty) {
    if (isEmptyValue(value)) return empty;
    const Json& v = *value;
    if (v.is_string()) return textOf(v);
    if (v.is_number_integer()) return numberText(TypedNumber(v.get<std::int64_t>()));
    if (v.is_number()) return numberText(TypedNumber(v.get<double>()));
    return QString::fromStdString(v.dump());
}

QString fieldStart(const RunInput& input, const QHash<QString, QString>& answers) {
    if (const auto it = answers.constFind(input.key()); it != answers.constEnd()) return *it;
    return shownValue(input.value, QString());
}

KnownValues withAnswers(const KnownValues& known, const std::vector<RunInput>& inputs,
                        const QHash<QString, QString>& texts) {
    KnownValues out = known;
    for (const RunInput& i : inputs) {
        if (!i.asked()) continue;
        out[*i.fromNode][*i.fromPin] = coerceTyped(texts.value(i.key()), i.type);
    }
    return out;
}

// ---- scenario runs

RunTrail runTrail(const contracts::ControlRunPayload& run) {
    RunTrail trail;
    if (run.status == u"running") {
        if (run.currentNode && !run.currentNode->isEmpty())
            trail.insert(*run.currentNode, QStringLiteral("current"));
        return trail;
    }
    std::vector<contracts::ControlTraceLine> lines;
    if (run.trace) lines = run.trace->toVector();
    for (const auto& l : lines)
        if (l.node && !l.node->isEmpty() && !trail.contains(*l.node))
            trail.insert(*l.node, QStringLiteral("visited"));
    if (run.status == u"failed" || run.status == u"interrupted")
        if (const auto failed = failedNodeOf(lines))
            trail.insert(*failed, QStringLiteral("failed:") + run.error.value_or(QString()));
    return trail;
}

std::optional<QDateTime> localTime(const QString& iso, const QTimeZone& zone) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toTimeZone(zone);
}

std::optional<OutputSummary> summaryOf(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                                       const QTimeZone& zone) {
    if (run.status == u"running") return std::nullopt;
    const auto start = localTime(run.startedAt, zone);
    const auto end = run.finishedAt ? localTime(*run.finishedAt, zone) : std::nullopt;
    QString actor = run.actor.name;
    static const QString kCall = QStringLiteral("вызов из ");
    if (actor.startsWith(kCall)) actor.replace(0, kCall.size(), QStringLiteral("из "));
    QStringList parts;
    if (start) parts << hourMinute(*start);
    if (!actor.isEmpty()) parts << actor;
    if (run.status == u"failed") parts << tr.t("control.run.failed");
    if (run.status == u"interrupted") parts << tr.t("control.run.interrupted");
    if (start && end) parts << tookText(tr, start->msecsTo(*end));
    const QString words = inputsWords(run.inputs);
    return OutputSummary{.ok = run.status == u"done",
                         .text = parts.join(QStringLiteral(" · ")),
                         .inputs = words.isEmpty() ? std::nullopt : std::optional(words)};
}

namespace {
QString secondsOf(const i18n::Translator& tr, std::int64_t ms, int decimals) {
    return i18n::decimalText(QString::number(static_cast<double>(ms) / 1000.0, 'f', decimals), tr.language());
}
}  // namespace

QString tookText(const i18n::Translator& tr, std::int64_t ms) {
    return tr.t("control.node.badge", {{"s", secondsOf(tr, ms, ms >= 1000 ? 1 : 2)}});
}

QString badgeSeconds(const i18n::Translator& tr, std::int64_t ms) {
    return secondsOf(tr, ms, 2);
}

QString hourMinute(const QDateTime& time) {
    return time.toString(QStringLiteral("HH:mm"));
}

QString inputsWords(const json::Object& inputs) {
    QStringList parts;
    const Json& o = inputs.json();
    if (!o.is_object()) return {};
    for (auto it = o.begin(); it != o.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(" = ") + shownValue(it.value(), QString());
    return parts.join(QStringLiteral(", "));
}

bool connectionUp(const contracts::ControlPayload& channel, const QString& kind) {
    // Any connection of the kind that is http or connected will do (a control may hold several of a kind).
    for (const auto& c : channel.connections)
        if (c.kind == kind && (c.kind == u"http" || c.state == u"connected")) return true;
    return false;
}

std::optional<bool> runnable(const GraphNode& node, const contracts::ControlCatalog& catalog,
                             const contracts::ControlPayload& channel,
                             const std::function<bool(const QString&)>& up) {
    const contracts::CatalogNode* cn = catalog.node(node.type);
    if (!cn || !cn->run) return std::nullopt;
    if (!channel.readsScenarios()) return std::nullopt;
    if ((cn->group == u"machine" || cn->group == u"server") && !channel.can(u"control_machine"))
        return std::nullopt;
    if (!cn->requires_) return true;
    return up && up(*cn->requires_);
}

// ---- the run state

KnownValues EditorRuns::takeAnswers(const std::vector<RunInput>& inputs, const QHash<QString, QString>& typed,
                                    const KnownValues& known) {
    for (const RunInput& i : inputs)
        if (i.asked()) answers.insert(i.key(), typed.value(i.key()));
    return withAnswers(known, inputs, typed);
}

int EditorRuns::startTest(const QString& id) {
    return ++testSeq_[id];
}

bool EditorRuns::applyTest(const QString& id, int seq, const contracts::ControlNodeRunResult& result,
                           const QDateTime& now, const i18n::Translator& tr, const QString& title,
                           const contracts::CatalogNode& catalogNode, const ScenarioGraph& graph) {
    // An older run answering after a newer one started, or a node deleted meanwhile, changes nothing.
    if (testSeq_.value(id) != seq || !graph.node(id)) return false;
    trace = readableTrace(tr, result.trace.toVector());
    traceNode = id;
    summary = OutputSummary{
        .ok = result.ok,
        .text = QStringList{hourMinute(now), title, tookText(tr, result.ms)}.join(QStringLiteral(" · ")),
        .inputs = std::nullopt};
    badges.insert(id, result.ok ? tr.t("control.node.badge", {{"s", badgeSeconds(tr, result.ms)}})
                                : tr.t("control.node.failed"));
    failed.insert(id, !result.ok);
    testRuns.insert(
        id, TestRecord{now,
                       result.ok ? std::nullopt
                                 : std::optional(readableFailure(tr, result.error.value_or(QString()))),
                       result.ms});
    if (result.ok) {
        QHash<QString, Json> outs;
        const Json& o = result.outputs.json();
        if (o.is_object())
            for (auto it = o.begin(); it != o.end(); ++it)
                outs.insert(QString::fromStdString(it.key()), it.value());
        gaveValues.insert(id, outs);
        if (!catalogNode.compact && !catalogNode.event) known.insert(id, outs);
    } else {
        gaveValues.remove(id);
    }
    return true;
}

void EditorRuns::showRun(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                         const QTimeZone& zone) {
    trace = readableTrace(tr, run.trace ? run.trace->toVector() : std::vector<contracts::ControlTraceLine>{});
    traceNode.reset();
    summary = summaryOf(tr, run, zone);
    trail = runTrail(run);
    const QString failedMark = QStringLiteral("failed:");
    for (auto it = trail.begin(); it != trail.end(); ++it)
        if (it->startsWith(failedMark)) *it = failedMark + readableFailure(tr, it->mid(failedMark.size()));
    runAt = localTime(run.finishedAt.value_or(run.startedAt), zone);
    if (run.status == u"running")
        running = run;
    else
        running.reset();
}

std::optional<NodeLastRun> EditorRuns::lastRunOf(const QString& id) const {
    const auto mark = trail.constFind(id);
    if (mark != trail.constEnd() && *mark == u"current")
        return NodeLastRun{.status = QStringLiteral("current")};
    const auto rec = testRuns.constFind(id);
    const bool hasRec = rec != testRuns.constEnd();
    const bool scenario = !hasRec || (mark != trail.constEnd() && runAt && rec->at < *runAt);
    if (scenario) {
        if (mark == trail.constEnd()) return std::nullopt;
        NodeLastRun out;
        for (const auto& l : *trace)
            if (l.node == id) out.lines.push_back(l);
        out.status =
            mark->startsWith(QStringLiteral("failed")) ? QStringLiteral("failed") : QStringLiteral("ok");
        out.at = runAt;
        if (!out.lines.empty())
            if (const auto t =
                    localTime(out.lines.back().at, runAt ? runAt->timeZone() : QTimeZone::systemTimeZone()))
                out.at = t;
        if (mark->size() > 7) out.error = mark->mid(7);
        return out;
    }
    const bool didFail = failed.value(id, false);
    NodeLastRun out;
    out.status = didFail ? QStringLiteral("failed") : QStringLiteral("ok");
    if (!didFail && badges.contains(id)) out.took = badges.value(id);
    out.at = rec->at;
    if (!didFail && gaveValues.contains(id)) out.outputs = gaveValues.value(id);
    out.error = rec->error;
    return out;
}

void EditorRuns::dropNodes(const QStringList& ids) {
    for (const QString& id : ids) {
        badges.remove(id);
        gaveValues.remove(id);
        failed.remove(id);
        testRuns.remove(id);
        known.remove(id);
    }
}

}  // namespace talemo::control

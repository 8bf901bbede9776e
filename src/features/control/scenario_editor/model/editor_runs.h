#pragma once

// Runs in the scenario editor, without widgets: where each input of a node's test run comes from
// (runInputs), how typed answers become values (coerceTyped) and values texts (shownValue), the marks a
// scenario run leaves on the nodes (runTrail), the summary line above the output, whether a node offers a
// test run (runnable), and the editor's run state with the newest test run of each node and the shown
// scenario run. The node a run failed at (failedNodeOf) and the runs list's times (runSummaryWhen) are the
// control buttons' (buttons/button_rules.h).
//
//   const auto inputs = runInputs(node, graph, catalog, channelId, runs.known, refs, name, scenarioId);
//   runs.applyTest(id, runs.startTest(id), result, now, tr, title, catalogNode, graph);

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

// Node id -> output pin -> value.
using KnownValues = QHash<QString, QHash<QString, Json>>;
Json knownJson(const KnownValues& known);

enum class RunSource { value, computed, answer, notRun, event };

struct RunInput {
    QString name{};
    QString title{};
    QString type{};
    RunSource origin = RunSource::value;
    std::optional<QString> fromNode{};
    std::optional<QString> fromPin{};
    QString label{};
    std::optional<Json> value{};
    std::optional<QString> forNode{};

    // Typed in the form: fed by a node that has not run, or by an event.
    bool asked() const { return origin == RunSource::notRun || origin == RunSource::event; }
    // The feeding node, U+0000 and the feeding pin: inputs fed by one output share it (and one answer).
    QString key() const;
    bool operator==(const RunInput&) const = default;
};

// The node's data inputs and where each value comes from: its own inputs in order, then the questions the
// pure nodes upstream need answered (each once). An input whose feeding node is gone is left out.
std::vector<RunInput> runInputs(const GraphNode& node, const ScenarioGraph& graph,
                                const contracts::ControlCatalog& catalog, const QString& controlId,
                                const KnownValues& known, const ScenarioRefs& refs,
                                const QString& scenarioName, const std::optional<QString>& selfId);

// A typed answer as a value of the type: numbers read with a decimal comma too ("12,5" is 12.5), "true",
// "да" and "1" are true and anything else false, JSON texts decoded (kept as the trimmed text when they do
// not parse); any other type keeps the text with its blanks.
Json coerceTyped(const QString& text, const QString& type);
// A boolean answer as the form reads it: "true", "да", "1" true; "false", "нет", "0" and blank false; none
// for anything else (the form says so rather than sending false).
std::optional<bool> booleanAnswer(const QString& text);
// The text a value shows: `empty` for none and the empty text, numbers without a needless ".0".
QString shownValue(const std::optional<Json>& value, const QString& empty);
// The start text of a form field: the remembered answer, else the input's value as text.
QString fieldStart(const RunInput& input, const QHash<QString, QString>& answers);
// A copy of the known values with each asked input's answer (by its key) read as its type under its
// feeding node and pin; what a preview asks with and what the run sends.
KnownValues withAnswers(const KnownValues& known, const std::vector<RunInput>& inputs,
                        const QHash<QString, QString>& texts);

// ---- scenario runs

// Node id -> "current", "visited" or "failed:" and the error.
using RunTrail = QHash<QString, QString>;
RunTrail runTrail(const contracts::ControlRunPayload& run);

struct OutputSummary {
    bool ok = false;
    QString text{};
    std::optional<QString> inputs{};
    bool operator==(const OutputSummary&) const = default;
};

// An ISO 8601 time in the zone, or none.
std::optional<QDateTime> localTime(const QString& iso, const QTimeZone& zone = QTimeZone::systemTimeZone());
std::optional<OutputSummary> summaryOf(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// "control.node.badge" with the seconds: one decimal from 1 s on, two below, in the interface language's
// form.
QString tookText(const i18n::Translator& tr, std::int64_t ms);
// A test run's badge always has two decimals (50 ms give "0.05", in Russian "0,05").
QString badgeSeconds(const i18n::Translator& tr, std::int64_t ms);
QString hourMinute(const QDateTime& time);
QString inputsWords(const json::Object& inputs);

// Whether a node offers a test run: none (no run button), false (shown, not usable now: its connection is
// down) or true. `up` answers whether the control's connection of a kind is usable.
std::optional<bool> runnable(const GraphNode& node, const contracts::ControlCatalog& catalog,
                             const contracts::ControlPayload& channel,
                             const std::function<bool(const QString&)>& up);
// "http" counts as up whatever its state; any other kind when connected.
bool connectionUp(const contracts::ControlPayload& channel, const QString& kind);

struct NodeLastRun {
    QString status{};  // "current", "failed" or "ok"
    std::optional<QString> took{};
    std::optional<QDateTime> at{};
    std::optional<QHash<QString, Json>> outputs{};
    std::optional<QString> error{};
    std::vector<contracts::ControlTraceLine> lines{};
    bool operator==(const NodeLastRun&) const = default;
};

using TraceLines = std::shared_ptr<const std::vector<contracts::ControlTraceLine>>;

// The run state of one open editor.
struct EditorRuns {
    struct TestRecord {
        QDateTime at{};
        std::optional<QString> error{};
        std::int64_t ms = 0;
    };
    // The output tab's lines: a new list object whenever they are replaced, so the feed knows to reset.
    TraceLines trace = std::make_shared<const std::vector<contracts::ControlTraceLine>>();
    std::optional<QString> traceNode;
    std::optional<OutputSummary> summary;
    KnownValues known;
    QHash<QString, QString> badges;
    KnownValues gaveValues;
    QHash<QString, bool> failed;
    QHash<QString, TestRecord> testRuns;
    QHash<QString, QString> answers;
    RunTrail trail;
    std::optional<QDateTime> runAt;
    std::optional<contracts::ControlRunPayload> running;
    bool stopping = false;

    // The form's answers kept for the next form; gives `known` with them read as their inputs' types (the
    // values the run is sent with; the known outputs themselves stay as they are).
    KnownValues takeAnswers(const std::vector<RunInput>& inputs, const QHash<QString, QString>& typed,
                            const KnownValues& known);
    // Numbers a node's test run; only the answer to its newest one applies.
    int startTest(const QString& id);
    // The answer of a test run: false (nothing changed) when a newer run of the node started since, or the
    // node is no longer in the graph.
    bool applyTest(const QString& id, int seq, const contracts::ControlNodeRunResult& result,
                   const QDateTime& now, const i18n::Translator& tr, const QString& title,
                   const contracts::CatalogNode& catalogNode, const ScenarioGraph& graph);
    // A scenario run shown: its lines, summary, marks and time; the running run while it goes on.
    void showRun(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
    // What the properties panel shows of the node's last run, or none.
    std::optional<NodeLastRun> lastRunOf(const QString& id) const;
    // Deleted nodes take their test runs along.
    void dropNodes(const QStringList& ids);

private:
    QHash<QString, int> testSeq_;
};

}  // namespace talemo::control

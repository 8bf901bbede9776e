// Runs in the editor without widgets: where a test run's inputs come from, typed answers as values, values
// as texts, the marks and summary of a scenario run, badges, the runs list's times, which nodes offer a run,
// the node's last run, and the test-run answers that must not apply (an older run, a deleted node).
#include <gtest/gtest.h>

#include "core/i18n/i18n_providers.h"
#include "features/control/scenario_editor/model/editor_runs.h"
#include "scenario_editor_world.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

const char* kRunCatalog = R"({"nodes": {
  "compatible": {"string": ["string", "any"], "number": ["number", "string", "any"], "exec": ["exec"],
                 "any": ["any", "string", "number"]},
  "nodes": [
    {"type": "on_button", "title": "On Button", "group": "events", "event": "button", "dynamic": "scenario_inputs",
     "outputs": [{"name": "exec", "type": "exec"}]},
    {"type": "rcon_command", "title": "RCON command", "group": "server", "requires": "rcon", "run": true,
     "effect": true, "inputs": [{"name": "exec", "type": "exec"}, {"name": "command", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "answer", "type": "string"}]},
    {"type": "http_request", "title": "HTTP request", "group": "web", "requires": "http", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "path", "type": "string", "default": "/"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "status", "type": "number"}]},
    {"type": "log", "title": "Log", "group": "debug", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "text", "type": "string"},
                {"name": "other", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}]},
    {"type": "format_text", "title": "Format", "group": "text", "run": true, "dynamic": "format_args",
     "inputs": [{"name": "format", "type": "string", "default": "{0}"}], "outputs": [{"name": "result", "type": "string"}],
     "props": [{"name": "args", "kind": "number"}]},
    {"type": "math", "title": "+", "compact": true, "run": true,
     "inputs": [{"name": "a", "type": "number"}, {"name": "b", "type": "number", "default": 1}],
     "outputs": [{"name": "result", "type": "number"}]},
    {"type": "shell", "title": "Shell", "group": "machine", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}], "outputs": [{"name": "exec", "type": "exec"}]}
  ]}})";

const contracts::ControlCatalog& runCatalog() {
    static const contracts::ControlCatalog c = contracts::ControlCatalog::fromAnswer(j(kRunCatalog));
    return c;
}
i18n::Translator tr() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}
GraphWire wire(const char* a, const char* ap, const char* b, const char* bp) {
    return GraphWire{a, ap, b, bp};
}
// The "kick {player}" graph: On Button's "player" into Format's argument, Format into RCON's command.
ScenarioGraph kick() {
    ScenarioGraph g;
    g.name = QStringLiteral("Kick");
    g.inputs.push_back(GraphValue{.name = QStringLiteral("player"), .defaultValue = Json("Mira")});
    g.nodes = {node("n1", "on_button"),
               node("n2", "format_text", 0, 0, R"({"format": "kick {0}"})", R"({"args": 1})"),
               node("n3", "rcon_command"), node("n4", "http_request"), node("n5", "log")};
    g.wires = {wire("n1", "exec", "n3", "exec"), wire("n1", "player", "n2", "0"),
               wire("n2", "result", "n3", "command")};
    return g;
}
std::vector<RunInput> inputsOf(const ScenarioGraph& g, const char* id, const KnownValues& known = {}) {
    return runInputs(*g.node(id), g, runCatalog(), QStringLiteral("c1"), known, {}, g.name, std::nullopt);
}
contracts::ControlTraceLine line(const char* node, const char* level = nullptr, const char* at = "") {
    contracts::ControlTraceLine l;
    l.at = at;
    l.text = QStringLiteral("x");
    if (node) l.node = QString::fromUtf8(node);
    if (level) l.level = QString::fromUtf8(level);
    return l;
}
contracts::ControlRunPayload runOf(const char* status, std::vector<contracts::ControlTraceLine> lines = {}) {
    contracts::ControlRunPayload r;
    r.status = status;
    r.trace = json::List<contracts::ControlTraceLine>(std::move(lines));
    return r;
}

}  // namespace

TEST(RunInputs, WhereEachValueComesFrom) {
    ScenarioGraph g = kick();
    // All inputs unwired: value rows; an empty literal shows the default, none without a default.
    g.nodes.push_back(node("n6", "math", 0, 0, R"({"a": "", "b": ""})"));
    const auto own = inputsOf(g, "n6");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].origin, RunSource::value);
    EXPECT_FALSE(own[0].value);
    EXPECT_EQ(own[1].value, Json(1));
    EXPECT_EQ(shownValue(own[0].value, QStringLiteral("(empty)")), QStringLiteral("(empty)"));

    // An input computed through a pure node whose own input an event delivers: the computed input, then the
    // event's question for that node, prefilled with the scenario input's default and labelled by the event.
    const auto rcon = inputsOf(g, "n3");
    ASSERT_EQ(rcon.size(), 2u);
    EXPECT_EQ(rcon[0].origin, RunSource::computed);
    EXPECT_EQ(rcon[0].label, QStringLiteral("Format"));
    EXPECT_EQ(rcon[1].origin, RunSource::event);
    EXPECT_EQ(rcon[1].forNode, QStringLiteral("Format"));
    EXPECT_EQ(rcon[1].label, QStringLiteral("On Button · player"));
    EXPECT_EQ(rcon[1].value, Json("Mira"));
    EXPECT_EQ(rcon[1].key(), QStringLiteral("n1") + QChar(0) + QStringLiteral("player"));

    // Two inputs of one unrun output share one key; known as an answer, none is asked.
    g.wires.push_back(wire("n4", "status", "n5", "text"));
    g.wires.push_back(wire("n4", "status", "n5", "other"));
    const auto shared = inputsOf(g, "n5");
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].origin, RunSource::notRun);
    EXPECT_EQ(shared[0].type, QStringLiteral("number"));  // the feeding output's type
    EXPECT_EQ(shared[0].key(), shared[1].key());
    const auto answered = inputsOf(g, "n5", {{"n4", {{"status", Json(200)}}}});
    EXPECT_EQ(answered[0].origin, RunSource::answer);
    EXPECT_EQ(answered[0].value, Json(200));
    EXPECT_FALSE(answered[0].asked());

    // A feeding node gone from the graph leaves the input out.
    g.wires.push_back(wire("zz", "x", "n6", "a"));
    EXPECT_EQ(inputsOf(g, "n6").size(), 1u);
}

TEST(RunInputs, TypedAnswersAndShownValues) {
    struct Case {
        const char* text;
        const char* type;
        Json want;
    };
    const Case cases[] = {
        {" 12,5 ", "number", Json(12.5)},       {"12", "number", Json(12)},
        {"twelve", "number", Json("twelve")},   {"да", "boolean", Json(true)},
        {"1", "boolean", Json(true)},           {"True", "boolean", Json(false)},
        {" [1, 2", "array", Json("[1, 2")},     {"[1, 2]", "array", Json::parse("[1, 2]")},
        {"  a b  ", "string", Json("  a b  ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coerceTyped(QString::fromUtf8(c.text), QString::fromUtf8(c.type)), c.want) << c.text;
    EXPECT_EQ(shownValue(Json(3.0), {}), QStringLiteral("3"));
    EXPECT_EQ(shownValue(Json::parse(R"({"a": 1})"), {}), QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(shownValue(Json(""), QStringLiteral("-")), QStringLiteral("-"));
    // The form refuses a boolean it cannot read instead of sending false.
    for (const char* yes : {"true", "да", "1"}) EXPECT_EQ(booleanAnswer(QString::fromUtf8(yes)), true);
    for (const char* no : {"false", "нет", "0", " "}) EXPECT_EQ(booleanAnswer(QString::fromUtf8(no)), false);
    EXPECT_EQ(booleanAnswer(QStringLiteral("maybe")), std::nullopt);
}

TEST(EditorRunMarks, TrailFailedNodeAndSummary) {
    // A, B, C with only B at error: B failed; without it, C.
    auto failed = runOf("failed", {line("A"), line("B", "error"), line("C"), line(nullptr, "error")});
    failed.error = QStringLiteral("boom");
    const RunTrail trail = runTrail(failed);
    EXPECT_EQ(trail.value("B"), QStringLiteral("failed:boom"));
    EXPECT_EQ(trail.value("A"), QStringLiteral("visited"));
    EXPECT_EQ(trail.value("C"), QStringLiteral("visited"));
    EXPECT_EQ(failedNodeOf({line("A"), line("B"), line("C")}), QStringLiteral("C"));
    EXPECT_EQ(failedNodeOf({line(nullptr)}), std::nullopt);
    // A running run marks only its current node.
    auto running = runOf("running", {line("A")});
    running.currentNode = QStringLiteral("B");
    EXPECT_EQ(runTrail(running), (RunTrail{{"B", "current"}}));

    // The summary: start, the actor ("вызов из …" shortened), the outcome and the time taken.
    const QTimeZone plus3(3 * 3600);
    auto done = runOf("interrupted");
    done.startedAt = QStringLiteral("2025-03-07T11:05:09Z");
    done.finishedAt = QStringLiteral("2025-03-07T11:05:10.234Z");
    done.actor.name = QStringLiteral("вызов из Greeter");
    done.inputs = json::Object(Json::parse(R"({"player": "Bob", "count": 3})"));
    const auto s = summaryOf(tr(), done, plus3);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->ok);
    EXPECT_EQ(s->text, QStringLiteral("14:05 · из Greeter · interrupted · 1.2 s"));
    EXPECT_EQ(s->inputs, QStringLiteral("player = Bob, count = 3"));
    EXPECT_EQ(summaryOf(tr(), running, plus3), std::nullopt);
    EXPECT_EQ(runSummaryWhen(QStringLiteral("2025-03-07T11:05:09Z"), plus3),
              QStringLiteral("07.03 14:05:09"));
    EXPECT_EQ(runSummaryWhen(QStringLiteral("soon"), plus3), QStringLiteral("soon"));
    // The English interface writes a decimal point, the Russian one a comma.
    EXPECT_EQ(tookText(tr(), 50), QStringLiteral("0.05 s"));
    EXPECT_EQ(tookText(tr(), 1234), QStringLiteral("1.2 s"));
    EXPECT_EQ(badgeSeconds(tr(), 1234), QStringLiteral("1.23"));
    EXPECT_EQ(badgeSeconds(i18n::Translator(nullptr, QStringLiteral("ru")), 1234), QStringLiteral("1,23"));
}

TEST(EditorRunMarks, WhichNodesOfferARun) {
    contracts::ControlPayload channel = contracts::ControlPayload::fromJson(Json::parse(R"({
      "channelId": "c1", "serverId": "s", "level": "edit", "rights": ["control_edit"],
      "connections": [{"kind": "rcon", "state": "down"}, {"kind": "http", "state": "down"}]})"));
    const auto up = [&](const QString& kind) { return connectionUp(channel, kind); };
    const ScenarioGraph g = kick();
    EXPECT_EQ(runnable(*g.node("n3"), runCatalog(), channel, up),
              std::nullopt);                                              // a server node, no machine right
    EXPECT_EQ(runnable(*g.node("n4"), runCatalog(), channel, up), true);  // http always up
    EXPECT_EQ(runnable(*g.node("n1"), runCatalog(), channel, up), std::nullopt);  // no run
    channel = contracts::ControlPayload::fromJson(Json::parse(R"({
      "channelId": "c1", "serverId": "s", "level": "edit", "rights": ["control_edit", "control_machine"],
      "connections": [{"kind": "rcon", "state": "down"}]})"));
    EXPECT_EQ(runnable(*g.node("n3"), runCatalog(), channel, up), false);  // rcon down: shown, not usable
    channel = contracts::ControlPayload::fromJson(Json::parse(R"({
      "channelId": "c1", "serverId": "s", "level": "edit", "rights": ["control_edit", "control_machine"],
      "connections": [{"kind": "rcon", "state": "down"}, {"kind": "rcon", "state": "connected"}]})"));
    EXPECT_EQ(runnable(*g.node("n3"), runCatalog(), channel, up), true);  // a second rcon link is up
    channel = contracts::ControlPayload::fromJson(Json::parse(R"({
      "channelId": "c1", "serverId": "s", "level": "edit", "rights": ["control_edit", "control_machine"],
      "connections": [{"kind": "rcon", "state": "down"}]})"));
    const GraphNode shell = node("x", "shell");
    EXPECT_EQ(runnable(shell, runCatalog(), channel, up), true);
    channel = contracts::ControlPayload::fromJson(
        Json::parse(R"({"channelId": "c1", "serverId": "s", "level": "view", "rights": []})"));
    EXPECT_EQ(runnable(*g.node("n4"), runCatalog(), channel, up), std::nullopt);
}

TEST(EditorRunState, TestRunsBadgesAndTheNewestOfTwo) {
    const ScenarioGraph g = kick();
    EditorRuns runs;
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 3), QTimeZone(3 * 3600));
    contracts::ControlNodeRunResult ok;
    ok.ok = true;
    ok.ms = 50;
    ok.outputs = json::Object(Json::parse(R"({"answer": "kicked Bob"})"));
    const contracts::CatalogNode& rcon = *runCatalog().node(QStringLiteral("rcon_command"));
    // Two runs of one node: the older answer, arriving later, changes nothing.
    const int first = runs.startTest(QStringLiteral("n3"));
    const int second = runs.startTest(QStringLiteral("n3"));
    ASSERT_TRUE(
        runs.applyTest(QStringLiteral("n3"), second, ok, at, tr(), QStringLiteral("RCON command"), rcon, g));
    contracts::ControlNodeRunResult bad;
    bad.ms = 10;
    bad.error = QStringLiteral("no player Bob");
    EXPECT_FALSE(
        runs.applyTest(QStringLiteral("n3"), first, bad, at, tr(), QStringLiteral("RCON command"), rcon, g));
    EXPECT_EQ(runs.badges.value("n3"), QStringLiteral("0.05 s"));
    EXPECT_EQ(runs.summary->text, QStringLiteral("14:03 · RCON command · 0.05 s"));
    EXPECT_EQ(runs.known.value("n3").value("answer"), Json("kicked Bob"));
    EXPECT_EQ(runs.gaveValues.value("n3").value("answer"), Json("kicked Bob"));
    // A failure keeps the known outputs and drops the shown ones.
    const int third = runs.startTest(QStringLiteral("n3"));
    ASSERT_TRUE(
        runs.applyTest(QStringLiteral("n3"), third, bad, at, tr(), QStringLiteral("RCON command"), rcon, g));
    EXPECT_EQ(runs.badges.value("n3"), QStringLiteral("failed"));
    EXPECT_TRUE(runs.failed.value("n3"));
    EXPECT_FALSE(runs.gaveValues.contains("n3"));
    EXPECT_TRUE(runs.known.contains("n3"));
    EXPECT_EQ(runs.lastRunOf(QStringLiteral("n3"))->error, QStringLiteral("no player Bob"));
    // An answer for a node deleted meanwhile writes nothing back.
    ScenarioGraph without = g;
    without.nodes.erase(without.nodes.begin() + 2);
    runs.dropNodes({QStringLiteral("n3")});
    const int fourth = runs.startTest(QStringLiteral("n3"));
    EXPECT_FALSE(runs.applyTest(QStringLiteral("n3"), fourth, ok, at, tr(), QStringLiteral("RCON command"),
                                rcon, without));
    EXPECT_FALSE(runs.badges.contains("n3"));
    EXPECT_FALSE(runs.known.contains("n3"));
    // Answers fold into the known values and are offered again.
    const auto asked = inputsOf(g, "n3");
    const KnownValues sent = runs.takeAnswers(asked, {{asked[1].key(), QStringLiteral("Bob")}}, runs.known);
    EXPECT_EQ(sent.value("n1").value("player"), Json("Bob"));
    EXPECT_FALSE(runs.known.contains("n1"));
    EXPECT_EQ(fieldStart(asked[1], runs.answers), QStringLiteral("Bob"));
    EXPECT_EQ(fieldStart(asked[1], {}), QStringLiteral("Mira"));
}

TEST(EditorRunState, AFailureCodeReadsAsWords) {
    const ScenarioGraph g = kick();
    const QString words = QStringLiteral("The game server does not answer");
    EditorRuns runs;
    contracts::ControlNodeRunResult down;
    down.error = QStringLiteral("control_down");
    contracts::ControlTraceLine failure = line("n3", "error");
    failure.text = QStringLiteral("control_down");
    contracts::ControlTraceLine said = line("n3");
    said.text = QStringLiteral("control_down");  // what the server said, not a failure: kept
    down.trace = json::List<contracts::ControlTraceLine>(std::vector{failure, said});
    const int seq = runs.startTest(QStringLiteral("n3"));
    ASSERT_TRUE(runs.applyTest(QStringLiteral("n3"), seq, down, QDateTime::currentDateTime(), tr(),
                               QStringLiteral("RCON command"),
                               *runCatalog().node(QStringLiteral("rcon_command")), g));
    ASSERT_EQ(runs.trace->size(), 2u);
    EXPECT_EQ(runs.trace->at(0).text, words);
    EXPECT_EQ(runs.trace->at(1).text, QStringLiteral("control_down"));
    EXPECT_EQ(runs.lastRunOf(QStringLiteral("n3"))->error, words);
    // A scenario run: its failed node and its error line; an ordinary failure text stays as it is.
    contracts::ControlRunPayload run = runOf("failed", {failure, line("n4", "error")});
    run.error = QStringLiteral("control_down");
    runs.showRun(tr(), run, QTimeZone(0));
    EXPECT_EQ(runs.trace->at(0).text, words);
    EXPECT_EQ(runs.trace->at(1).text, QStringLiteral("x"));
    QStringList marks = runs.trail.values();
    marks.removeAll(QStringLiteral("visited"));
    EXPECT_EQ(marks, QStringList{QStringLiteral("failed:") + words});
}

TEST(EditorRunState, LastRunPrefersTheNewerOfTestAndScenarioRun) {
    const ScenarioGraph g = kick();
    EditorRuns runs;
    const QTimeZone zone(0);
    const contracts::CatalogNode& log = *runCatalog().node(QStringLiteral("log"));
    contracts::ControlNodeRunResult ok;
    ok.ok = true;
    ok.ms = 1234;
    const int seq = runs.startTest(QStringLiteral("n5"));
    runs.applyTest(QStringLiteral("n5"), seq, ok, QDateTime(QDate(2025, 3, 7), QTime(14, 10), zone), tr(),
                   QStringLiteral("Log"), log, g);
    EXPECT_EQ(runs.badges.value("n5"), QStringLiteral("1.23 s"));
    auto older = runOf("done", {line("n5", nullptr, "2025-03-07T14:04:00Z")});
    older.startedAt = QStringLiteral("2025-03-07T14:04:00Z");
    older.finishedAt = QStringLiteral("2025-03-07T14:05:00Z");
    runs.showRun(tr(), older, zone);
    EXPECT_EQ(runs.lastRunOf(QStringLiteral("n5"))->took, QStringLiteral("1.23 s"));  // the test run, newer
    auto newer = older;
    newer.finishedAt = QStringLiteral("2025-03-07T14:20:00Z");
    newer.trace = json::List<contracts::ControlTraceLine>({line("n5", nullptr, "2025-03-07T14:19:00Z")});
    runs.showRun(tr(), newer, zone);
    const auto last = runs.lastRunOf(QStringLiteral("n5"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->lines.size(), 1u);
    EXPECT_EQ(last->at->time(), QTime(14, 19));
    EXPECT_FALSE(last->took);
    // A running run: the node it is at is "current"; the output keeps its lines.
    auto running = runOf("running");
    running.currentNode = QStringLiteral("n5");
    runs.showRun(tr(), running, zone);
    EXPECT_EQ(runs.lastRunOf(QStringLiteral("n5"))->status, QStringLiteral("current"));
    EXPECT_TRUE(runs.running);
}

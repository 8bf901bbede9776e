// Scenario, run, node-test and catalog operations against the development gateway: payloads key by key,
// results, the frame limit, the catalog the backend serves, wrong shapes and time-outs.
#include <QFile>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/net/ops/scenario_ops.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kSummary{{"id", "sc1"}, {"name", "Restart"}, {"savedAt", "2024-01-01T00:00:00Z"}, {"version", 3}};
const Json kRef{{"id", "sc2"}, {"controlId", "ch2"}, {"name", "Ping"}, {"hasCall", true}};
const Json kIssue{{"rule", "connection_missing"}, {"text", "No connection"}, {"node", "n2"}};
const Json kAuthor{{"kind", "user"}, {"id", "u1"}, {"name", "Ann"}};
const Json kRun{{"scenarioId", "sc1"},
                {"trigger", "button"},
                {"actor", kAuthor},
                {"status", "done"},
                {"startedAt", "2024-01-01T00:00:00Z"},
                {"runId", "r1"}};
const Json kRunSummary{{"runId", "r1"},
                       {"trigger", "button"},
                       {"actor", kAuthor},
                       {"status", "failed"},
                       {"startedAt", "2024-01-01T00:00:00Z"},
                       {"failedNode", "n2"}};
const Json kGraph{{"nodes", Json::array({{{"id", "n1"}, {"type", "on_button"}}})}, {"edges", Json::array()}};
const Json kKnown{{"n1", {{"exec", true}}}};

Json scenarioDetail() {
    Json d = kSummary;
    d["graph"] = kGraph;
    d["issues"] = Json::array({kIssue});
    d["locked"] = Json::array({"n1"});
    return d;
}
Json saved() {
    return {{"saved", true}, {"scenario", scenarioDetail()}, {"issues", Json::array()}};
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> scenarioCases() {
    const Json refused{{"saved", false}, {"issues", Json::array({kIssue})}};
    const Json nodeRun{{"ok", true}, {"outputs", {{"text", "hi"}}}, {"ms", 12.7}};
    const Json nodeInputs{{"values", {{"a", 1}}}, {"needs", {{"b", "n1"}}}, {"problems", {{"c", "unknown"}}}};
    return std::vector<OpCase>{
        {"control:scenario:list",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarios("ch1")); },
         {{"channelId", "ch1"}},
         {{"scenarios", Json::array({kSummary})}},
         recordsOf<ControlScenarioSummary>(Json::array({kSummary}))},
        {"control:scenario:list",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarios("ch1")); },
         {{"channelId", "ch1"}},
         {{"scenarios", nullptr}},
         Json::array()},
        {"control:scenario:get",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenario("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         scenarioDetail(),
         textOf<ControlScenarioDetail>(scenarioDetail())},
        {"control:scenario:refs",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarioRefs("ch1")); },
         {{"channelId", "ch1"}},
         {{"scenarios", Json::array({kRef})}},
         recordsOf<ControlScenarioRef>(Json::array({kRef}))},
        {"control:scenario:refs",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarioRefs("ch1")); },
         {{"channelId", "ch1"}},
         Json::object(),
         Json::array()},
        {"control:scenario:save",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().saveControlScenario("ch1", "sc1", kGraph, 3, false));
         },
         {{"channelId", "ch1"},
          {"scenarioId", "sc1"},
          {"graph", kGraph},
          {"baseVersion", 3},
          {"enabled", false}},
         saved(),
         textOf<ControlScenarioSaveResult>(saved())},
        // A new scenario: no id and no base version.
        {"control:scenario:save",
         [](const Areas& g) {
             return asJsonTask(
                 g.scenarios().saveControlScenario("ch1", std::nullopt, kGraph, std::nullopt, true));
         },
         {{"channelId", "ch1"}, {"graph", kGraph}, {"enabled", true}},
         refused,
         textOf<ControlScenarioSaveResult>(refused)},
        // An uploaded file's value goes out as it is, whatever it holds.
        {"control:scenario:upload",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().uploadControlScenario("ch1", Json::array({1, "x"})));
         },
         {{"channelId", "ch1"}, {"graph", Json::array({1, "x"})}},
         saved(),
         textOf<ControlScenarioSaveResult>(saved())},
        {"control:scenario:validate",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().validateControlScenario("ch1", "sc1", kGraph));
         },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"graph", kGraph}},
         {{"issues", Json::array({kIssue})}},
         recordsOf<ControlValidationIssue>(Json::array({kIssue}))},
        {"control:scenario:validate",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().validateControlScenario("ch1", std::nullopt, kGraph));
         },
         {{"channelId", "ch1"}, {"graph", kGraph}},
         {{"issues", nullptr}},
         Json::array()},
        {"control:scenario:duplicate",
         [](const Areas& g) { return asJsonTask(g.scenarios().duplicateControlScenario("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         saved(),
         textOf<ControlScenarioSaveResult>(saved())},
        {"control:scenario:enable",
         [](const Areas& g) { return asJsonTask(g.scenarios().enableControlScenario("ch1", "sc1", false)); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"enabled", false}},
         saved(),
         textOf<ControlScenarioSaveResult>(saved())},
        {"control:scenario:delete",
         [](const Areas& g) { return asJsonTask(g.scenarios().deleteControlScenario("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         "gone",
         "gone"},
        {"control:scenario:order",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().setControlScenarioOrder("ch1", {"sc2", "sc1"}));
         },
         {{"channelId", "ch1"}, {"scenarioIds", {"sc2", "sc1"}}},
         {{"x", 1}},
         nullptr},
        {"control:buttons:order",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().setControlButtonOrder("ch1", QStringList{"sc1"}));
         },
         {{"channelId", "ch1"}, {"scenarioIds", Json::array({"sc1"})}},
         nullptr,
         nullptr},
        {"control:scenario:run",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlScenario("ch1", "sc1", Json::object(), std::nullopt));
         },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"inputs", Json::object()}},
         {{"runId", "r1"}},
         "r1"},
        {"control:scenario:run",
         [](const Areas& g) {
             return asJsonTask(
                 g.scenarios().runControlScenario("ch1", "sc1", {{"map", "dust"}}, Json{{"n1", {{"x", 2}}}}));
         },
         {{"channelId", "ch1"},
          {"scenarioId", "sc1"},
          {"inputs", {{"map", "dust"}}},
          {"eventOutputs", {{"n1", {{"x", 2}}}}}},
         {{"runId", nullptr}},
         ""},
        {"control:scenario:run",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlScenario("ch1", "sc1", Json::object(), std::nullopt));
         },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"inputs", Json::object()}},
         {{"runId", 42}},
         "42"},
        {"control:run:stop",
         [](const Areas& g) { return asJsonTask(g.scenarios().stopControlRun("ch1", "sc1", "r1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"runId", "r1"}},
         nullptr,
         nullptr},
        {"control:run:stop",
         [](const Areas& g) { return asJsonTask(g.scenarios().stopControlRun("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         nullptr,
         nullptr},
        {"control:run:get",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRun("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"run", kRun}},
         recordOf<ControlRunPayload>(kRun)},
        {"control:run:get",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRun("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"run", nullptr}},
         nullptr},
        {"control:run:get",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRun("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"run", "none"}},
         nullptr},
        {"control:runs:list",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRuns("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"runs", Json::array({kRunSummary, 3, "x"})}},
         recordsOf<ControlRunSummary>(Json::array({kRunSummary}))},
        {"control:runs:list",
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRuns("ch1", "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"runs", {{"r1", kRunSummary}}}},
         Json::array()},
        // The caller's known values never become inputs: "inputs" is always empty.
        {"control:node:run",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlNode("ch1", "sc1", kGraph, "n1", kKnown));
         },
         {{"channelId", "ch1"},
          {"scenarioId", "sc1"},
          {"graph", kGraph},
          {"nodeId", "n1"},
          {"inputs", Json::object()},
          {"known", kKnown}},
         nodeRun,
         recordOf<ControlNodeRunResult>(nodeRun)},
        {"control:node:run",
         [](const Areas& g) {
             return asJsonTask(
                 g.scenarios().runControlNode("ch1", std::nullopt, kGraph, "n1", Json::object()));
         },
         {{"channelId", "ch1"},
          {"graph", kGraph},
          {"nodeId", "n1"},
          {"inputs", Json::object()},
          {"known", Json::object()}},
         Json::object(),
         recordOf<ControlNodeRunResult>(Json::object())},
        {"control:node:inputs",
         [](const Areas& g) {
             return asJsonTask(g.scenarios().controlNodeInputs("ch1", "sc1", kGraph, "n2", kKnown));
         },
         {{"channelId", "ch1"},
          {"scenarioId", "sc1"},
          {"graph", kGraph},
          {"nodeId", "n2"},
          {"known", kKnown}},
         nodeInputs,
         textOf<ControlNodeInputs>(nodeInputs)},
        {"control:node:inputs",
         [](const Areas& g) {
             return asJsonTask(
                 g.scenarios().controlNodeInputs("ch1", std::nullopt, kGraph, "n2", Json::object()));
         },
         {{"channelId", "ch1"}, {"graph", kGraph}, {"nodeId", "n2"}, {"known", Json::object()}},
         Json::object(),
         textOf<ControlNodeInputs>(Json::object())},
    };
}

TEST_F(FakeOpsTest, ScenarioRunAndNodeOperations) {
    runTable(connected(), scenarioCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, ScenarioOperationsReachTheBackend) {
    runTable(connected(), firstRows(scenarioCases()));
}

TEST_F(OpsTest, TheCatalogIsTheBackendsAnswerUnread) {
    auto& c = connected();
    const Json catalog = runTask(c.scenarios().controlCatalog());
    QFile file(sourceDir() + QStringLiteral("/devserver/fixtures/catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(catalog, Json::parse(file.readAll().toStdString()));
    EXPECT_EQ(lastRaw("control:catalog"), rawOf("control:catalog", Json::object()));
    const ControlCatalog read = ControlCatalog::fromAnswer(catalog);
    EXPECT_EQ(read.maxBytes, 262144);
    EXPECT_NE(read.node(QStringLiteral("on_button")), nullptr);

    // Data that is not an object fails the call; a malformed catalog object is for its reader to refuse.
    script("control:catalog", Json::array({catalog}));
    EXPECT_EQ(failureOf([](const Areas& g) { return asJsonTask(g.scenarios().controlCatalog()); }, c),
              "gateway: expected a map, got array");
    script("control:catalog", {{"nodes", Json::array()}});
    EXPECT_EQ(runTask(c.scenarios().controlCatalog()), Json({{"nodes", Json::array()}}));
}

TEST_F(FakeOpsTest, AGraphMustFitOneFrameCountedInUtf8Bytes) {
    auto& c = connected();
    const QString op = QStringLiteral("control:scenario:save");
    const auto payloadOf = [](const std::string& name) {
        return Json{{"channelId", "ch1"}, {"graph", {{"name", name}}}, {"enabled", true}};
    };
    // The payload's JSON, the operation's name and 32 bytes of framing come to exactly 65536.
    const std::size_t fill = 65536 - 32 - static_cast<std::size_t>(op.size()) - payloadOf("").dump().size();
    const auto save = [&](const std::string& name) {
        return startTask(
            c.scenarios().saveControlScenario("ch1", std::nullopt, Json{{"name", name}}, std::nullopt, true));
    };

    script(op, saved());
    auto fits = save(std::string(fill, 'a'));
    ASSERT_TRUE(spinUntil([&] { return fits->done; }));
    EXPECT_FALSE(fits->error) << errorOf(fits->error);
    ASSERT_EQ(received(op).size(), 1u);
    EXPECT_EQ(received(op)[0]["payload"], payloadOf(std::string(fill, 'a')));

    // One byte more, once as one more character and once as the same number of characters with one of two
    // bytes: refused before anything is sent.
    for (const std::string& name : {std::string(fill + 1, 'a'), std::string(fill - 1, 'a') + "\u00e9"}) {
        auto out = save(name);
        ASSERT_TRUE(spinUntil([&] { return out->done; }));
        EXPECT_EQ(gatewayFailure(out), "GatewayException: control_payload_too_large");
    }
    spinFor(50ms);
    EXPECT_EQ(received(op).size(), 1u);
}

TEST_F(FakeOpsTest, ScenarioAnswersOfTheWrongShapeFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<ReaderErrorCase> cases{
        {"control:scenario:list",
         {{"scenarios", Json::array({kSummary, 3})}},
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarios("ch1")); }},
        {"control:scenario:list", Json::array({kSummary}),
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenarios("ch1")); }},
        {"control:scenario:get",
         {{"id", "sc1"}, {"name", "x"}},
         [](const Areas& g) { return asJsonTask(g.scenarios().controlScenario("ch1", "sc1")); }},
        {"control:scenario:validate",
         {{"issues", "none"}},
         [](const Areas& g) {
             return asJsonTask(g.scenarios().validateControlScenario("ch1", std::nullopt, kGraph));
         }},
        {"control:scenario:enable", "saved",
         [](const Areas& g) { return asJsonTask(g.scenarios().enableControlScenario("ch1", "sc1", true)); }},
        {"control:run:get",
         {{"run", {{"scenarioId", "sc1"}}}},
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRun("ch1", "sc1")); }},
        {"control:runs:list", Json::array({kRunSummary}),
         [](const Areas& g) { return asJsonTask(g.scenarios().controlRuns("ch1", "sc1")); }},
        {"control:scenario:run", nullptr,
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlScenario("ch1", "sc1", Json::object(), std::nullopt));
         }},
        {"control:node:inputs",
         {{"needs", Json::array()}},
         [](const Areas& g) {
             return asJsonTask(g.scenarios().controlNodeInputs("ch1", std::nullopt, kGraph, "n1", kKnown));
         }},
    };
    runReaderErrors(c, cases);
    // A refusal reaches the caller with the server's text unchanged.
    expectRefusal(c, "control:scenario:save", "scenario_version_conflict", [](const Areas& g) {
        return asJsonTask(g.scenarios().saveControlScenario("ch1", "sc1", kGraph, 2, true));
    });
}

TEST_F(FakeOpsTest, RunsAndNodeTestsTimeOutAtTheirOwnTimeOuts) {
    auto& c = connected();
    const std::vector<TimeoutCase> cases{
        {"control:node:inputs", 8s,
         [](const Areas& g) {
             return asJsonTask(g.scenarios().controlNodeInputs("ch1", "sc1", kGraph, "n1", kKnown));
         }},
        {"control:node:run", 35s,
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlNode("ch1", "sc1", kGraph, "n1", kKnown));
         }},
        {"control:scenario:run", 15s,
         [](const Areas& g) {
             return asJsonTask(g.scenarios().runControlScenario("ch1", "sc1", Json::object(), std::nullopt));
         }},
        {"control:scenario:save", 20s,
         [](const Areas& g) {
             return asJsonTask(g.scenarios().saveControlScenario("ch1", "sc1", kGraph, 1, true));
         }},
    };
    runTimeouts(c, cases);
}

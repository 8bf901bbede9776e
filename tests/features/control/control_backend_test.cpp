// The control controller over the development backend: a control's record and held feed, a console line
// relayed to the simulated RCON game server and its answer, and the connection state following the game
// server as it stops and starts again.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_card_results.gen.h"
#include "core/net/ops/control_ops.h"
#include "core/net/ops/control_results.gen.h"
#include "core/net/ops/scenario_ops.h"
#include "core/state/clock_provider.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/feed_items.h"
#include "features/control/settings/connection_calls.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/control/settings/rcon_card_model.h"
#include "features/control/starters/control_starter.h"
#include "log_capture.h"

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"control"}};
    }
};

class ControlBackendTest : public test::OpsTest {
protected:
    // `feature`: one the server announces, waited for before the controllers are made.
    void open(const QString& feature = {}) {
        test::OpsClient& client = connected();
        if (!feature.isEmpty()) {
            ASSERT_TRUE(test::spinUntil([&] { return client.features().contains(feature); }));
        }
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
            controlHistoryUserProvider.overrideWithValue(std::optional<QString>()),
        });
        container->read(controlControllerProvider);
    }
    void TearDown() override {
        server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "stop"}});
        container.reset();
        test::OpsTest::TearDown();
    }
    ControlController& controller() { return container->read(controlControllerProvider.notifier()); }
    ControlScenariosController& scenarios() {
        return container->read(controlScenariosControllerProvider.notifier());
    }
    QString rconState() {
        const contracts::ControlPayload* c = controller().state().of("239");
        return c && !c->connections.empty() ? c->connections[0].state : QString();
    }
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ControlBackendTest, AConsoleLineIsAnsweredAndTheStateFollowsTheGameServer) {
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
    open();
    controller().holdFeed("239");
    test::runTask(controller().load("239"));
    ASSERT_NE(controller().state().of("239"), nullptr);
    EXPECT_EQ(controller().state().of("239")->level, "edit");
    // The link to the game server comes up on its own; a reload shows it.
    ASSERT_TRUE(test::spinUntil([&] {
        test::runTask(controller().load("239"));
        return rconState() == "connected";
    }));

    test::runTask(controller().send("239", "rcon", "who"));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto lines = controller().feedOf("239");
        for (const auto& out : lines) {
            if (out.dir != "out" || out.text != "who") continue;
            for (const auto& in : lines)
                if (in.re == out.id && in.text.contains("players online")) return true;
        }
        return false;
    }));

    // A scenario run writes its start, its command and answer, and its end with the outcome.
    server().control(QStringLiteral("/control/run"), Json{{"channelId", "239"}, {"outcome", "done"}});
    std::optional<QString> runId;
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& l : controller().feedOf("239"))
            if (l.mark == QStringLiteral("end") && l.run) runId = l.run;
        return runId.has_value();
    }));
    std::vector<contracts::ControlFeedLine> runLines;
    for (const auto& l : controller().feedOf("239"))
        if (l.run == runId) runLines.push_back(l);
    const FeedRun run = feedRunOf(*runId, runLines);
    EXPECT_EQ(run.status, QString("done"));
    EXPECT_EQ(run.scenario, "Morning check");
    EXPECT_EQ(run.commands, 1);

    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "stop"}});
    ASSERT_TRUE(test::spinUntil([&] { return rconState() == "down"; }));
    EXPECT_THROW(test::runTask(controller().send("239", "rcon", "status")), net::GatewayException);
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
    ASSERT_TRUE(test::spinUntil([&] { return rconState() == "connected"; }));
}

TEST_F(ControlBackendTest, AScheduledRunLeavesTheScenarioListReadable) {
    open();
    controller().holdFeed("239");
    test::runTask(controller().load("239"));
    server().control(QStringLiteral("/control/run"),
                     Json{{"channelId", "239"}, {"outcome", "done"}, {"trigger", "schedule"}});
    std::optional<QString> runId;
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& l : controller().feedOf("239"))
            if (l.mark == QStringLiteral("end") && l.run) runId = l.run;
        return runId.has_value();
    }));
    // The list carries the scheduled run as a scenario's last run, and it reads.
    const auto list = test::runTask(container->read(net::scenarioOpsProvider).controlScenarios("239"));
    bool seen = false;
    for (const auto& s : list)
        if (s.lastRun && s.lastRun->runId == *runId) {
            seen = true;
            EXPECT_EQ(s.lastRun->trigger, "schedule");
            EXPECT_EQ(s.lastRun->actor.kind, "system");
        }
    EXPECT_TRUE(seen);
}

// The press line's scheduled run is started by the system: its live "control:run" reaches the scenarios
// state, and the scenario list, which carries it as the scenario's last run, still loads afterwards.
TEST_F(ControlBackendTest, TheScenarioListStillLoadsAfterAScheduledRun) {
    server().control(QStringLiteral("/features"), Json{{"features", {"control", "controlScenarios"}}});
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
    open("controlScenarios");
    ASSERT_TRUE(scenarios().state().served);
    test::runTask(scenarios().load("239"));
    ASSERT_EQ(scenarios().state().of("239").size(), 2u);

    server().control(QStringLiteral("/control/schedule"), Json{{"channelId", "239"}});
    ASSERT_TRUE(test::spinUntil([&] {
        const contracts::ControlRunPayload* run = scenarios().state().runOf("239", "239-sc-1");
        return run && run->trigger == "schedule" && run->status != "running";
    }));
    EXPECT_EQ(scenarios().state().runOf("239", "239-sc-1")->actor.kind, "system");

    test::runTask(scenarios().load("239"));
    EXPECT_FALSE(scenarios().state().errors.contains("239"));
    const auto& list = scenarios().state().of("239");
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].lastRun.has_value());
    EXPECT_EQ(list[0].lastRun->trigger, "schedule");
    EXPECT_EQ(list[0].lastRun->actor.kind, "system");
}

// Every starter the application carries, built by the client, makes a graph the backend's validation passes
// on "Press line" (RCON only) but for the connections the control lacks; a starter saved as a new scenario is
// created switched off. (The engine's own tests validate each starter on a control with its connections and
// run it.)
TEST_F(ControlBackendTest, EveryStarterValidatesAndSavesSwitchedOff) {
    open();
    for (const ControlStarter& starter : loadControlStarters()) {
        const ScenarioGraph graph = starter.build(std::nullopt, starter.title);
        const auto issues = test::runTask(scenarios().validate("239", graph, std::nullopt));
        const bool rconOnly = std::all_of(starter.kinds.begin(), starter.kinds.end(),
                                          [](const QString& kind) { return kind == "rcon"; });
        if (rconOnly)
            EXPECT_TRUE(issues.empty()) << starter.id.toStdString();
        else
            EXPECT_FALSE(issues.empty()) << starter.id.toStdString();
        for (const auto& issue : issues)
            EXPECT_EQ(issue.rule, "connection_missing")
                << starter.id.toStdString() << ": " << issue.text.toStdString();
    }
    const ControlStarter first = loadControlStarters().front();
    const auto saved = test::runTask(scenarios().save(
        "239", false, first.build(QStringLiteral("minecraft"), "Announce"), std::nullopt, std::nullopt));
    ASSERT_TRUE(saved.saved);
    ASSERT_TRUE(saved.scenario.has_value());
    EXPECT_FALSE(saved.scenario->summary.enabled);
    EXPECT_EQ(saved.scenario->summary.name, "Announce");
}

// A scenario's message goes into the text channel its node names, and into no other channel; a channel
// that is not the control's server's, or a channel variable left empty, fails the run at that node.
TEST_F(ControlBackendTest, ASentMessageLandsInTheChosenChannelOnly) {
    open();
    const net::ScenarioOps ops = container->read(net::scenarioOpsProvider);
    const auto graphTo = [](Json channels, Json variables = Json::array()) {
        return Json{{"format_version", 1},
                    {"name", "Post the line"},
                    {"inputs", Json::array()},
                    {"outputs", Json::array()},
                    {"variables", variables},
                    {"nodes", Json::array({Json{{"id", "n1"},
                                                {"type", "on_button"},
                                                {"x", 0},
                                                {"y", 0},
                                                {"props", {{"label", "Post"}}}},
                                           Json{{"id", "n2"},
                                                {"type", "send_message"},
                                                {"x", 240},
                                                {"y", 0},
                                                {"props", {{"channels", channels}}},
                                                {"values", {{"text", "Lines are up"}}}}})},
                    {"wires", Json::array({Json{{"from", {{"node", "n1"}, {"pin", "exec"}}},
                                                {"to", {{"node", "n2"}, {"pin", "exec"}}}}})}};
    };
    const auto contents = [&](const QString& conversationId) {
        std::vector<std::string> out;
        for (const auto& m : server().query(QStringLiteral("/messages/all?conversationId=") + conversationId))
            if (m.contains("content") && m["content"].is_string())
                out.push_back(m["content"].get<std::string>());
        return out;
    };
    const auto saved = test::runTask(
        ops.saveControlScenario("239", std::nullopt, graphTo(Json::array({"240"})), std::nullopt, true));
    ASSERT_TRUE(saved.saved);
    ASSERT_TRUE(saved.scenario.has_value());
    const QString id = saved.scenario->summary.id;
    test::runTask(ops.runControlScenario("239", id, Json::object(), std::nullopt));
    std::optional<contracts::ControlRunPayload> run;
    ASSERT_TRUE(test::spinUntil([&] {
        run = test::runTask(ops.controlRun("239", id));
        return run && run->status != "running";
    }));
    EXPECT_EQ(run->status, "done") << run->error.value_or(QString()).toStdString();
    const auto posted = contents("conv-240");
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "Lines are up"), 1);
    const auto other = contents("conv-241");
    EXPECT_EQ(std::count(other.begin(), other.end(), "Lines are up"), 0);

    // The run ends failed at the message node, its trace saying why.
    const auto failsAtTheMessage = [&](const QString& scenarioId, const QString& why) {
        const QString runId =
            test::runTask(ops.runControlScenario("239", scenarioId, Json::object(), std::nullopt));
        ASSERT_TRUE(test::spinUntil([&] {
            run = test::runTask(ops.controlRun("239", scenarioId));
            return run && run->runId == runId && run->status != "running";
        }));
        EXPECT_EQ(run->status.toStdString(), "failed");
        EXPECT_EQ(run->error.value_or(QString()).toStdString(), why.toStdString());
        ASSERT_TRUE(run->trace.has_value());
        EXPECT_TRUE(
            std::any_of(run->trace->begin(), run->trace->end(), [&](const contracts::ControlTraceLine& l) {
                return l.level == QStringLiteral("error") && l.node == QStringLiteral("n2") && l.text == why;
            }));
    };

    // A channel of no text channel of this server: the run fails at the message node.
    const auto elsewhere = test::runTask(ops.saveControlScenario("239", id, graphTo(Json::array({"9999"})),
                                                                 saved.scenario->summary.version, true));
    ASSERT_TRUE(elsewhere.saved);
    failsAtTheMessage(id, QStringLiteral("the chosen channel is not there"));

    // A channel variable left empty chooses no channel: the run fails, and no channel of the server gets it.
    for (const Json& empty : {Json(), Json("")}) {
        const auto unset = test::runTask(ops.saveControlScenario(
            "239", std::nullopt,
            graphTo(Json{{"var", "post_to"}},
                    Json::array({Json{{"name", "post_to"}, {"type", "channel"}, {"default", empty}}})),
            std::nullopt, true));
        ASSERT_TRUE(unset.saved);
        ASSERT_TRUE(unset.scenario.has_value());
        failsAtTheMessage(unset.scenario->summary.id, QStringLiteral("no channel is chosen for the message"));
    }
    for (const QString& conversation : QStringList{"conv-240", "conv-241"}) {
        const auto lines = contents(conversation);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Lines are up"), conversation == "conv-240" ? 1 : 0)
            << conversation.toStdString();
    }
}

// Each change of a scenario is written to the control's journal under the scenario's name: created, saved,
// switched off, uploaded, a copy created, deleted; newest first. A run a person starts is written too, and
// takes its outcome when it ends.
TEST_F(ControlBackendTest, ScenarioChangesAreWrittenToTheControlsJournal) {
    open();
    const net::ScenarioOps ops = container->read(net::scenarioOpsProvider);
    net::ControlOps control = container->read(net::controlOpsProvider);
    Json graph{{"format_version", 1},
               {"name", "Journal me"},
               {"nodes", Json::array({Json{{"id", "n1"}, {"type", "on_button"}, {"x", 0}, {"y", 0}}})},
               {"wires", Json::array()}};
    const auto created =
        test::runTask(ops.saveControlScenario("239", std::nullopt, graph, std::nullopt, true));
    ASSERT_TRUE(created.saved);
    const QString id = created.scenario->summary.id;
    const auto again =
        test::runTask(ops.saveControlScenario("239", id, graph, created.scenario->summary.version, true));
    ASSERT_TRUE(again.saved);
    test::runTask(ops.runControlScenario("239", id, Json::object(), std::nullopt));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto run = test::runTask(ops.controlRun("239", id));
        return run && run->status == "done";
    }));
    ASSERT_TRUE(test::runTask(ops.enableControlScenario("239", id, false)).saved);
    graph["name"] = "From a file";
    const auto uploaded = test::runTask(ops.uploadControlScenario("239", graph));
    ASSERT_TRUE(uploaded.saved);
    const auto copy = test::runTask(ops.duplicateControlScenario("239", id));
    ASSERT_TRUE(copy.saved);
    test::runTask(ops.deleteControlScenario("239", id));

    const net::ControlJournalPage page = test::runTask(control.controlJournal("239"));
    std::vector<std::pair<QString, QString>> seen;
    for (const auto& row : page.rows)
        if (row.kind == "scenario" && seen.size() < 6)
            seen.emplace_back(row.what, row.scenarioName.value_or(QString()));
    const std::vector<std::pair<QString, QString>> want{
        {"deleted", "Journal me"},  {"created", "Journal me (copy)"}, {"uploaded", "From a file"},
        {"disabled", "Journal me"}, {"saved", "Journal me"},          {"created", "Journal me"}};
    EXPECT_EQ(seen, want);
    const auto run = std::find_if(page.rows.begin(), page.rows.end(),
                                  [&](const auto& row) { return row.kind == "run" && row.scenarioId == id; });
    ASSERT_NE(run, page.rows.end());
    EXPECT_EQ(run->what, "button");
    EXPECT_EQ(run->outcome.value_or(QString()), "done");
}

// The card editor's sample and preview over the development backend: "players" answers JSON with 25 players,
// the preview counts them, and a scenario source answers a sample or says why not.
TEST_F(ControlBackendTest, ACardSampleOfPlayersIsJsonAndItsPreviewCountsThem) {
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
    open();
    test::runTask(controller().load("239"));
    ASSERT_TRUE(test::spinUntil([&] {
        test::runTask(controller().load("239"));
        return rconState() == "connected";
    }));
    net::ControlCardOps cards = connected().controlCards();
    const contracts::ControlCardSample sample =
        test::runTask(cards.sampleControlCard("239", "rcon", "players"), std::chrono::seconds(30));
    ASSERT_FALSE(sample.error) << sample.error->toStdString();
    EXPECT_TRUE(sample.json);
    const Json doc = Json::parse(sample.text.toStdString());
    EXPECT_EQ(doc["players"].size(), 25u);
    EXPECT_TRUE(doc["players"][0].contains("steam"));
    EXPECT_TRUE(doc["players"][0].contains("ip"));
    const auto field = contracts::ControlCardField::fromJson(
        Json{{"id", "f1"}, {"path", "players"}, {"label", "Players"}, {"kind", "number"}});
    const net::ControlCardPreview preview = test::runTask(cards.previewControlCard(
        "239", json::List<contracts::ControlCardField>({field}), sample.text, std::nullopt));
    ASSERT_TRUE(preview.values.find(u"f1"));
    EXPECT_EQ(preview.values.find(u"f1")->v.json(), 25);
    const contracts::ControlCardSample run = test::runTask(
        cards.sampleControlCard("239", "rcon", "", QStringLiteral("239-sc-1")), std::chrono::seconds(40));
    EXPECT_TRUE(run.error || !run.text.isEmpty());
}

// The RCON card's model against the simulated game server: a wrong password is told as such, the right one
// answers with its latency, the stored password is reported only as held, and a stopped server has no
// answer. Nothing of the password reaches the log.
TEST_F(ControlBackendTest, TheRconCardChecksTheGameServerWithThePasswordItSaves) {
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
    open();
    // The record as loaded once the link stands: the game server's port comes with it (a pushed state
    // carries no port, and the seeded record has none before its first link).
    ASSERT_TRUE(test::spinUntil([&] {
        test::runTask(controller().load("239"));
        const contracts::ControlPayload* c = controller().state().of("239");
        return rconState() == "connected" && c->connections[0].port.value_or(0) > 0;
    }));
    test::LogCapture log;
    RconCardModel model(connectionCallsOf(*container), i18n::Translator(),
                        RconCardModel::Inputs{.channelId = "239",
                                              .connectionsServed = true,
                                              .sourceServed = true,
                                              .controlHost = {},
                                              .egressText = QStringLiteral("192.0.2.10, 198.51.100.7")},
                        *controller().state().of("239"));
    const auto checked = [&](const char* password) {
        model.setPasswordText(QString::fromLatin1(password));
        model.commitPassword();
        model.pressCheck();
        return test::spinUntil([&] { return model.result().has_value() && !model.saving(); },
                               std::chrono::seconds(20));
    };
    ASSERT_TRUE(checked("not-the-password"));
    ASSERT_FALSE(model.result()->ok);
    EXPECT_TRUE(model.result()->error.value_or(QString()).startsWith(QStringLiteral("неверный пароль")))
        << model.result()->error.value_or(QString()).toStdString();
    ASSERT_TRUE(checked("press-demo"));
    EXPECT_TRUE(model.result()->ok) << model.result()->error.value_or(QString()).toStdString();
    EXPECT_TRUE(model.result()->latencyMs.has_value());
    EXPECT_TRUE(controller().state().of("239")->connections[0].hasSecret);
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "stop"}});
    model.check();
    ASSERT_TRUE(test::spinUntil([&] { return model.result().has_value() && !model.checking(); }));
    EXPECT_TRUE(model.result()->error.value_or(QString()).startsWith(QStringLiteral("нет ответа")));
    EXPECT_TRUE(
        failHint(i18n::Translator(), model.result()->error, model.inputs().egressText, model.protocol())
            .has_value());
    EXPECT_FALSE(log.contains(QStringLiteral("not-the-password")));
    EXPECT_FALSE(log.contains(QStringLiteral("press-demo")));
    server().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", "start"}});
}

// Who may use a control: a role's level and the rights rows are kept and come back with the control; a
// row that is no control right is refused.
TEST_F(ControlBackendTest, AccessLevelsAndRightsRowsAreKeptWithTheControl) {
    open();
    test::runTask(controller().setAccess("239", "console", "role-1"));
    const contracts::ControlPayload* c = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        c = controller().state().of("239");
        return c && c->access.has_value() && !controller().state().isLoading("239");
    }));
    ASSERT_EQ(c->access->size(), 1u);
    EXPECT_EQ((*c->access)[0].level, "console");
    contracts::ControlRightsRow row;
    row.targetType = "role";
    row.targetId = "role-1";
    row.permissionKey = "control_run";
    row.effect = "allow";
    test::runTask(controller().setRights("239", {row}));
    // The reload may run after a load that the server's "control:updated" started.
    ASSERT_TRUE(test::spinUntil([&] {
        c = controller().state().of("239");
        return c && c->rightsRows.has_value() && !controller().state().isLoading("239");
    }));
    ASSERT_EQ(c->rightsRows->size(), 1u);
    EXPECT_EQ((*c->rightsRows)[0].permissionKey, "control_run");
    EXPECT_FALSE(nobodySees(*c));
    row.permissionKey = "scenario_run";
    EXPECT_THROW(test::runTask(controller().setRights("239", {row})), net::GatewayException);
    server().control(QStringLiteral("/reset"), Json::object());
}

// The agent's run loop on the fake gateway: a final answer, eight steps and no ninth, a second run while
// one works, confirmations (deny, allow all for this run only, auto-approve), cancel while asking or
// stepping, the account ending while the user is asked, malformed calls, failed steps, and no log line
// carrying the question, the arguments or the results.
#include "features/ai/agent/agent_run_controller.h"

#include <gtest/gtest.h>

#include "core/state/spawn.h"

#include "../friends/friends_test_support.h"
#include "core/net/ops/ai_ops.h"
#include "features/ai/agent/agent_tools.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::ai;
using talemo::Json;

namespace {

Json toolCall(const char* id, const char* name, Json args) {
    return Json{
        {"id", id}, {"name", name}, {"argsJson", args.is_string() ? args.get<std::string>() : args.dump()}};
}

Json stepWith(std::vector<Json> calls, std::optional<std::string> text = std::nullopt) {
    Json out = Json::object();
    if (text) out["text"] = *text;
    out["toolCalls"] = calls;
    out["tokensIn"] = 10;
    out["tokensOut"] = 2;
    return out;
}

preferences::SettingsState bootSettings(bool autoApprove) {
    preferences::SettingsState s = preferences::SettingsState::storedNothingDefaults();
    s.agentAutoApprove = autoApprove;
    return s;
}

class AgentRunTest : public ::testing::Test {
protected:
    explicit AgentRunTest(bool autoApprove = false)
        : fixture({preferences::settingsBootProvider.overrideWithValue(
              std::optional(bootSettings(autoApprove)))}) {}

    AgentRunController& controller() {
        return fixture.container->read(agentRunControllerProvider.notifier());
    }
    AgentRunState now() { return fixture.container->read(agentRunControllerProvider); }
    test::FakeGateway& fake() { return *fixture.fake; }

    // Starts a run; its outcome lands in `outcome` when it ends.
    void start(QString prompt = QStringLiteral("send hi to boris")) {
        auto task = [](AgentRunController& c, QString p,
                       std::shared_ptr<std::optional<AgentOutcome>> out) -> QCoro::Task<> {
            auto running = c.run(QStringLiteral("dev-agent"), p, QStringLiteral("dm-1"));
            *out = co_await std::move(running);
        };
        state::spawn(task(controller(), std::move(prompt), outcome), QStringLiteral("test run"));
    }
    bool until(const std::function<bool()>& pred) {
        return test::spinUntil([&] {
            state::drainMicrotasks();
            return pred();
        });
    }
    std::size_t steps() const { return fixture.fake->payloads(QStringLiteral("ai:agent:step")).size(); }

    test::ContainerFixture fixture;
    std::shared_ptr<std::optional<AgentOutcome>> outcome = std::make_shared<std::optional<AgentOutcome>>();
};

class AgentRunAutoApproveTest : public AgentRunTest {
protected:
    AgentRunAutoApproveTest() : AgentRunTest(true) {}
};

}  // namespace

TEST_F(AgentRunTest, AFinalAnswerAtOnceEndsTheRunWithNoSteps) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "hello"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->text, QStringLiteral("hello"));
    EXPECT_EQ((*outcome)->tokensIn, 10);
    EXPECT_FALSE((*outcome)->error);
    EXPECT_TRUE(now().steps.empty());
    EXPECT_FALSE(now().running);
    EXPECT_EQ(now().scope, QStringLiteral("dm-1"));
    const Json sent = fake().payloads(QStringLiteral("ai:agent:step")).front();
    EXPECT_EQ(sent["model"], "dev-agent");
    ASSERT_EQ(sent["messages"].size(), 2u);
    EXPECT_EQ(sent["messages"][0]["role"], "system");
    EXPECT_EQ(sent["messages"][1]["role"], "user");
    EXPECT_EQ(sent["messages"][1]["content"], "send hi to boris");
    ASSERT_EQ(sent["tools"].size(), 21u);
    EXPECT_EQ(sent["tools"][0]["name"], "list_servers");
}

TEST_F(AgentRunTest, EightStepsThatAllAskForToolsMakeNoNinth) {
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("c", "list_servers", Json::object())}, "partial"), {.times = 0});
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ(steps(), 8u);
    EXPECT_EQ((*outcome)->text, QStringLiteral("partial"));
    EXPECT_FALSE((*outcome)->error);
    EXPECT_EQ((*outcome)->tokensIn, 80);
    EXPECT_EQ(now().steps.size(), 8u);
    EXPECT_EQ(now().steps.front().status, AgentStepStatus::done);
}

TEST_F(AgentRunTest, EightStepsWithoutAnyTextEndInternal) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({toolCall("c", "list_dms", Json::object())}),
                 {.times = 0});
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->error, QStringLiteral("internal"));
    EXPECT_EQ(steps(), 8u);
}

TEST_F(AgentRunTest, ASecondRunWhileOneWorksIsBusyAndLeavesTheFirstAlone) {
    fake().silence(QStringLiteral("ai:agent:step"));
    start();
    ASSERT_TRUE(until([&] { return steps() == 1u; }));
    const AgentRunState before = now();
    const AgentOutcome second = test::runTask(controller().run("dev-agent", "again", "dm-2"));
    EXPECT_EQ(second.error, QStringLiteral("busy"));
    EXPECT_EQ(now(), before);
    EXPECT_EQ(steps(), 1u);
    controller().cancel();
}

TEST_F(AgentRunTest, ADeniedActionIsAnAnswerAndTheRunGoesOn) {
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("c1", "set_mic", Json{{"muted", true}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "ok, not muted"));
    start();
    ASSERT_TRUE(until([&] { return now().pendingIndex.has_value(); }));
    EXPECT_EQ(now().steps.at(0).status, AgentStepStatus::waitingConfirm);
    controller().resolveConfirm(false);
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->text, QStringLiteral("ok, not muted"));
    EXPECT_EQ(now().steps.at(0).status, AgentStepStatus::denied);
    const Json second = fake().payloads(QStringLiteral("ai:agent:step")).at(1);
    const Json toolTurn = second["messages"].back();
    EXPECT_EQ(toolTurn["role"], "tool");
    EXPECT_EQ(toolTurn["toolCallId"], "c1");
    EXPECT_EQ(toolTurn["content"], R"({"denied":true,"note":"the user declined this action"})");
}

TEST_F(AgentRunTest, AllowAllHoldsForItsRunOnly) {
    const Json mute = stepWith(
        {toolCall("a", "set_afk", Json{{"afk", true}}), toolCall("b", "set_afk", Json{{"afk", false}})});
    fake().reply(QStringLiteral("ai:agent:step"), mute);
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    fake().reply(QStringLiteral("user:update"), Json{{"id", "me"}, {"username", "me"}, {"displayName", "me"}},
                 {.times = 0});
    start();
    ASSERT_TRUE(until([&] { return now().pendingIndex == 0; }));
    controller().resolveConfirm(true, true);
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE(now().allowAll);
    // Both calls ran after one answer.
    EXPECT_EQ(now().steps.size(), 2u);
    EXPECT_NE(now().steps.at(1).status, AgentStepStatus::denied);

    // The next run asks again.
    *outcome = std::nullopt;
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({toolCall("c", "set_afk", Json{{"afk", true}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "again"));
    start();
    ASSERT_TRUE(until([&] { return now().pendingIndex == 0; }));
    EXPECT_FALSE(now().allowAll);
    controller().resolveConfirm(false);
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
}

TEST_F(AgentRunAutoApproveTest, AutoApproveAsksNothing) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({toolCall("c", "set_afk", Json{{"afk", true}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    fake().reply(QStringLiteral("user:update"), Json{{"id", "me"}, {"username", "me"}, {"displayName", "me"}},
                 {.times = 0});
    std::vector<std::optional<int>> pending;
    auto sub = fixture.container->listen(
        agentRunControllerProvider,
        [&](const AgentRunState*, const AgentRunState& s) { pending.push_back(s.pendingIndex); });
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    sub.close();
    for (const auto& p : pending) EXPECT_FALSE(p.has_value());
}

TEST_F(AgentRunTest, CancelWhileAskingDeniesTheStepAndMakesNoFurtherStep) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({toolCall("c", "leave_voice", Json::object())}));
    start();
    ASSERT_TRUE(until([&] { return now().pendingIndex.has_value(); }));
    controller().cancel();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->cancelled);
    EXPECT_FALSE((*outcome)->text);
    EXPECT_EQ(now().steps.at(0).status, AgentStepStatus::denied);
    EXPECT_EQ(steps(), 1u);
    EXPECT_FALSE(now().pendingIndex);
}

TEST_F(AgentRunTest, CancelDuringAStepEndsTheRunAtOnceAndTheLateAnswerIsDropped) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "late answer"), {.delay = 500ms});
    start();
    ASSERT_TRUE(until([&] { return steps() == 1u; }));
    controller().cancel();
    // No time passes: the run does not wait for the step's answer.
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->cancelled);
    EXPECT_FALSE((*outcome)->text);
    EXPECT_FALSE((*outcome)->error);
    EXPECT_FALSE(now().running);

    // A new question is answered, not refused as busy.
    *outcome = std::nullopt;
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "second"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->text, QStringLiteral("second"));
    EXPECT_FALSE((*outcome)->error);

    // The first step's answer arrives afterwards and changes nothing.
    fixture.clock.advance(600ms);
    state::drainMicrotasks();
    QCoreApplication::processEvents();
    EXPECT_EQ((*outcome)->text, QStringLiteral("second"));
    EXPECT_FALSE(now().running);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(AgentRunTest, CancelDuringAStepWithToolsRunsNoneOfThem) {
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({toolCall("c", "list_servers", Json::object())}),
                 {.delay = 500ms});
    start();
    ASSERT_TRUE(until([&] { return steps() == 1u; }));
    controller().cancel();
    fixture.clock.advance(600ms);
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->cancelled);
    EXPECT_TRUE(now().steps.empty());
}

TEST_F(AgentRunTest, TheStepWaitsTwoMinutes) {
    fake().silence(QStringLiteral("ai:agent:step"));
    start();
    ASSERT_TRUE(until([&] { return steps() == 1u; }));
    fixture.clock.advance(21s);
    state::drainMicrotasks();
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->has_value());
    fixture.clock.advance(100s);
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->error, QStringLiteral("provider"));
}

TEST_F(AgentRunTest, AFailedStepGivesLimitOrProvider) {
    fake().refuse(QStringLiteral("ai:agent:step"), QStringLiteral("Too many requests"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->error, QStringLiteral("limit"));
    EXPECT_TRUE(fixture.log.contains("ai.agent.run: "));
    *outcome = std::nullopt;
    fake().refuse(QStringLiteral("ai:agent:step"), QStringLiteral("the provider is down"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->error, QStringLiteral("provider"));
}

TEST_F(AgentRunTest, UnknownToolsMalformedArgumentsAndMissingFlagsBecomeToolErrors) {
    fake().reply(
        QStringLiteral("ai:agent:step"),
        stepWith({toolCall("u", "format_disk", Json::object()),
                  toolCall("b", "send_message", Json("{not json")), toolCall("a", "get_server", Json("[]")),
                  toolCall("h", "set_mic", Json(std::string(70 * 1024, ' ') + "{}"))}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "gave up"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->error, std::nullopt) << fixture.log.matching("ai.agent").join(" / ").toStdString();
    const AgentRunState s = now();
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[0].status, AgentStepStatus::failed);
    EXPECT_EQ(s.steps[0].note, QStringLiteral("?"));
    EXPECT_EQ(s.steps[1].note, QStringLiteral("bad args"));
    EXPECT_EQ(s.steps[2].status, AgentStepStatus::failed);
    EXPECT_EQ(s.steps[2].note, QStringLiteral("missing required string \"serverId\""));
    EXPECT_EQ(s.steps[3].note, QStringLiteral("bad args"));
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    EXPECT_EQ(turns[turns.size() - 4]["content"], R"({"error":"unknown tool format_disk"})");
    EXPECT_EQ(turns[turns.size() - 3]["content"], R"({"error":"arguments are not valid JSON"})");
    // Nothing was fetched for the malformed call.
    EXPECT_TRUE(fake().payloads(QStringLiteral("server:get")).empty());
}

TEST_F(AgentRunTest, LogLinesCarryNeitherQuestionNorArgumentsNorResults) {
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("a", "get_server", Json{{"serverId", "secret-server-77"}})}));
    fake().refuse(QStringLiteral("server:get"), QStringLiteral("not a member"));
    fake().refuse(QStringLiteral("ai:agent:step"), QStringLiteral("provider exploded"));
    start(QStringLiteral("my private question 4242"));
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE(fixture.log.contains("ai.agent.tool get_server: "));
    for (const auto& r : fixture.log.records) {
        EXPECT_FALSE(r.message.contains("4242")) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains("secret-server-77")) << r.message.toStdString();
    }
}

TEST_F(AgentRunAutoApproveTest, RefusedArgumentsNeverReachTheLog) {
    fixture.container->read(friends::friendsControllerProvider.notifier())
        .setState({.safes = json::List<contracts::DmPayload>{
                       contracts::DmPayload::fromJson(test::dmJson("safe-secret-9", "Vera"))}});
    const std::string forged = "ARG-SECRET\n2027-01-01T00:00:00.000000 [INFO] talemo: forged line";
    const Json rows = Json::array(
        {Json{{"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", forged}, {"effect", "allow"}}});
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("p", "set_channel_permissions",
                                    Json{{"serverId", "s1"}, {"channelId", "c1"}, {"overwrites", rows}}),
                           toolCall("r", "read_messages", Json{{"conversationId", "safe-secret-9"}})}));
    fake().refuse(QStringLiteral("ai:agent:step"), QStringLiteral("provider echoed ARG-SECRET\nforged"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE(fixture.log.contains("ai.agent.tool set_channel_permissions: arguments refused"));
    EXPECT_TRUE(fixture.log.contains("ai.agent.tool read_messages: arguments refused"));
    EXPECT_TRUE(fake().payloads(QStringLiteral("channel:permissions:set")).empty());
    for (const auto& r : fixture.log.records) {
        EXPECT_FALSE(r.message.contains("ARG-SECRET")) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains("forged")) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains("safe-secret-9")) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(QLatin1Char('\n'))) << r.message.toStdString();
    }
}

TEST(AgentRunDisposal, TheAccountEndingWhileAskingEndsTheRun) {
    auto fixture = std::make_unique<test::ContainerFixture>(std::vector<state::Override>{
        preferences::settingsBootProvider.overrideWithValue(std::optional(bootSettings(false)))});
    fixture->fake->reply(QStringLiteral("ai:agent:step"),
                         stepWith({toolCall("c", "set_mic", Json{{"muted", true}})}));
    auto outcome = std::make_shared<std::optional<AgentOutcome>>();
    auto ended = std::make_shared<bool>(false);
    // Marks the end of the waiting frame, however it ends.
    struct Ended {
        std::shared_ptr<bool> flag;
        ~Ended() { *flag = true; }
    };
    auto& controller = fixture->container->read(agentRunControllerProvider.notifier());
    auto task = [](AgentRunController& c, std::shared_ptr<std::optional<AgentOutcome>> out,
                   std::shared_ptr<bool> done) -> QCoro::Task<> {
        const Ended mark{std::move(done)};
        auto running = c.run(QStringLiteral("dev-agent"), QStringLiteral("mute"), QStringLiteral("dm-1"));
        *out = co_await std::move(running);
    };
    state::spawn(task(controller, outcome, ended), QStringLiteral("test run"));
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return fixture->container->read(agentRunControllerProvider).pendingIndex.has_value();
    }));
    fixture.reset();  // the container and its controllers go
    // The run unwinds with its account: the frame that waited for it ends, and no outcome is handed back.
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return *ended;
    }));
    EXPECT_FALSE(outcome->has_value());
}

// ---- tools through the run (auto-approved, so each runs at once)

namespace {

Json server(const char* roleColor) {
    Json role{{"id", "r1"},         {"name", "Mods"}, {"position", 1},
              {"isDefault", false}, {"hoist", false}, {"permissions", Json::array({"send_messages"})}};
    if (roleColor) role["color"] = roleColor;
    return Json{{"id", "s1"},
                {"name", "Guild"},
                {"ownerId", "me"},
                {"channels", Json::array()},
                {"roles", Json::array({role})},
                {"members", Json::array()}};
}

}  // namespace

TEST_F(AgentRunAutoApproveTest, UpdateRoleWithoutAColourKeepsTheRolesOwn) {
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("g", "get_server", Json{{"serverId", "s1"}}),
                           toolCall("u", "update_role",
                                    Json{{"serverId", "s1"}, {"roleId", "r1"}, {"name", "Moderators"}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "renamed"));
    fake().reply(QStringLiteral("server:get"), server("#7c5cff"));
    fake().replyBy(QStringLiteral("role:update"), [](const Json& p) {
        return Json{{"id", "r1"},
                    {"name", p["name"]},
                    {"color", p["color"]},
                    {"position", 1},
                    {"isDefault", false},
                    {"hoist", false},
                    {"permissions", Json::array({"send_messages"})}};
    });
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    const auto sent = fake().payloads(QStringLiteral("role:update"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["color"], "#7c5cff");
    EXPECT_EQ(sent[0]["name"], "Moderators");
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    EXPECT_EQ(turns.back()["content"], R"({"id":"r1","name":"Moderators","permissions":["send_messages"]})");
}

TEST_F(AgentRunAutoApproveTest, PermissionRowsAreCheckedBeforeAnythingIsSent) {
    const Json bad = Json::array({Json{{"targetType", "role"},
                                       {"targetId", "r1"},
                                       {"permissionKey", "administrator"},
                                       {"effect", "allow"}}});
    const Json good = Json::array({Json{
        {"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", "send_messages"}, {"effect", "deny"}}});
    fake().reply(QStringLiteral("ai:agent:step"),
                 stepWith({toolCall("b", "set_channel_permissions",
                                    Json{{"serverId", "s1"}, {"channelId", "c1"}, {"overwrites", bad}}),
                           toolCall("g", "set_channel_permissions",
                                    Json{{"serverId", "s1"}, {"channelId", "c1"}, {"overwrites", good}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    fake().reply(QStringLiteral("channel:permissions:set"),
                 Json{{"overwrites", Json::array({Json{{"channelId", "c1"},
                                                       {"targetType", "role"},
                                                       {"targetId", "r1"},
                                                       {"permissionKey", "send_messages"},
                                                       {"effect", "deny"}}})}});
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    const auto sent = fake().payloads(QStringLiteral("channel:permissions:set"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["overwrites"][0]["permissionKey"], "send_messages");
    EXPECT_EQ(now().steps.at(0).status, AgentStepStatus::failed);
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    EXPECT_EQ(turns.back()["content"], R"({"ok":true,"overwrites":1})");
}

TEST_F(AgentRunAutoApproveTest, ASafeIsRefusedAndARefusedJoinSaysSo) {
    fixture.container->read(friends::friendsControllerProvider.notifier())
        .setState({.safes = json::List<contracts::DmPayload>{
                       contracts::DmPayload::fromJson(test::dmJson("safe-1", "Vera"))}});
    fake().reply(
        QStringLiteral("ai:agent:step"),
        stepWith({toolCall("r", "read_messages", Json{{"conversationId", "safe-1"}}),
                  toolCall("s", "send_message", Json{{"conversationId", "safe-1"}, {"content", "leak"}}),
                  toolCall("j", "join_voice", Json{{"channelId", "v1"}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    fake().refuse(QStringLiteral("voice:join"), QStringLiteral("You cannot join this channel"), {.times = 0});
    fake().reply(QStringLiteral("voice:leave"), Json{{"ok", true}}, {.times = 0});
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }))
        << fixture.log.matching("voice").join(" / ").toStdString() << " | " << fake().received().size() << " "
        << (fake().received().empty() ? std::string() : fake().received().back().event.toStdString());
    EXPECT_TRUE(fake().payloads(QStringLiteral("messages:history")).empty());
    EXPECT_TRUE(fake().payloads(QStringLiteral("message:send")).empty());
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    const std::size_t n = turns.size();
    EXPECT_EQ(turns[n - 3]["content"], R"({"error":"conversation \"safe-1\" is not available"})");
    EXPECT_EQ(turns[n - 2]["content"], R"({"error":"conversation \"safe-1\" is not available"})");
    // A join the server refuses reports that it failed, with the reason, instead of success.
    const QString joined = QString::fromStdString(turns[n - 1]["content"].get<std::string>());
    EXPECT_TRUE(joined.startsWith(R"({"ok":false,"error":")")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("cannot join")) << joined.toStdString();
}

TEST_F(AgentRunAutoApproveTest, AssignRolesAnswersTheRolesTheServerStored) {
    fake().reply(
        QStringLiteral("ai:agent:step"),
        stepWith({toolCall("a", "assign_roles",
                           Json{{"serverId", "s1"}, {"userId", "u1"}, {"roleIds", Json::array({"r1"})}})}));
    fake().reply(QStringLiteral("member:roles:set"),
                 Json{{"serverId", "s1"}, {"userId", "u1"}, {"roleIds", Json::array({"everyone", "r1"})}});
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_EQ(fake().payloads(QStringLiteral("member:roles:set")).at(0)["roleIds"], Json::array({"r1"}));
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    EXPECT_EQ(turns.back()["content"], R"({"ok":true,"roleIds":["everyone","r1"]})");
}

TEST_F(AgentRunAutoApproveTest, RoleIdsAndPermissionsMustBeTexts) {
    fake().reply(
        QStringLiteral("ai:agent:step"),
        stepWith({toolCall("a", "assign_roles",
                           Json{{"serverId", "s1"}, {"userId", "u1"}, {"roleIds", Json::array({"r1", 7})}}),
                  toolCall("c", "create_role",
                           Json{{"serverId", "s1"},
                                {"name", "Mods"},
                                {"permissions", Json::array({"send_messages", Json{{"all", true}}})}})}));
    fake().reply(QStringLiteral("ai:agent:step"), stepWith({}, "done"));
    start();
    ASSERT_TRUE(until([&] { return outcome->has_value(); }));
    EXPECT_TRUE(fake().payloads(QStringLiteral("member:roles:set")).empty());
    EXPECT_TRUE(fake().payloads(QStringLiteral("role:create")).empty());
    const Json turns = fake().payloads(QStringLiteral("ai:agent:step")).at(1)["messages"];
    const std::size_t n = turns.size();
    EXPECT_EQ(turns[n - 2]["content"], R"({"error":"roleIds must be an array of strings"})");
    EXPECT_EQ(turns[n - 1]["content"], R"({"error":"permissions must be an array of strings"})");
}

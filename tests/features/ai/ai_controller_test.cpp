// The AI chat state on the fake gateway: loading, a question with deltas before and after its
// acknowledgement, the think clock on the manual clock, another chat's events, the stop fallback, and the
// agent question (busy first, model rule), and the consent controller's loads and pushes.
#include "features/ai/ai_controller.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "features/ai/agent/agent_ask.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/agent/agent_tools.h"
#include "features/ai/ai_consent_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::ai;
using talemo::Json;
using talemo::contracts::AiChatPayload;

namespace {

Json chat(const char* id, const char* updatedAt, const char* model = "dev-chat") {
    return Json{{"id", id},
                {"title", id},
                {"model", model},
                {"createdAt", "2026-12-01T09:00:00.000Z"},
                {"updatedAt", updatedAt}};
}

Json message(const char* id, const char* chatId, const char* role, const char* content, bool done = true) {
    Json m{{"id", id},
           {"chatId", chatId},
           {"role", role},
           {"content", content},
           {"createdAt", "2026-12-01T10:00:00.000Z"}};
    if (done) m["model"] = "dev-chat";
    return m;
}

class AiControllerTest : public ::testing::Test {
protected:
    AiControllerTest()
        : fixture({preferences::settingsBootProvider.overrideWithValue(
              std::optional(preferences::SettingsState::storedNothingDefaults()))}) {
        fake().reply(
            QStringLiteral("ai:chats"),
            Json::array({chat("c1", "2026-12-01T10:00:00.000Z"), chat("c2", "2026-11-30T10:00:00.000Z")}),
            {.times = 0});
        fake().reply(QStringLiteral("ai:models"),
                     Json::array({Json{{"id", "dev-chat"},
                                       {"label", "Dev chat"},
                                       {"providerId", "dev"},
                                       {"providerName", "Dev"}},
                                  Json{{"id", "dev-agent"},
                                       {"label", "Dev agent"},
                                       {"providerId", "dev"},
                                       {"providerName", "Dev"},
                                       {"tools", true}}}),
                     {.times = 0});
        fake().reply(QStringLiteral("ai:usage:get"), Json{{"dayTokensUsed", 0}, {"dayImagesUsed", 0}},
                     {.times = 0});
        fake().reply(QStringLiteral("ai:provider:list"), Json::array(), {.times = 0});
        fake().reply(QStringLiteral("ai:history"), Json::array(), {.times = 0});
        subscription = fixture.container->listen(aiControllerProvider, [](auto*, auto&) {});
    }
    ~AiControllerTest() override { subscription.close(); }
    AiController& controller() { return fixture.container->read(aiControllerProvider.notifier()); }
    AiState now() { return fixture.container->read(aiControllerProvider); }
    test::FakeGateway& fake() { return *fixture.fake; }
    void settle() {
        test::spinUntil([&] {
            state::drainMicrotasks();
            return fake().pending() == 0;
        });
        state::drainMicrotasks();
    }
    void openC1() {
        ASSERT_TRUE(test::runTask(controller().refresh()));
        test::runTask(controller().selectChat(QStringLiteral("c1")));
    }
    QStringList contents() {
        QStringList out;
        for (const auto& m : controller().messages()) out << m.id + QLatin1Char('=') + m.content;
        return out;
    }
    void delta(const char* chatId, const char* id, const QString& text) {
        fake().push(QStringLiteral("ai:delta"),
                    Json{{"chatId", chatId}, {"messageId", id}, {"delta", text.toStdString()}});
        state::drainMicrotasks();
    }

    test::ContainerFixture fixture;
    state::ProviderSubscription subscription;
};

}  // namespace

TEST_F(AiControllerTest, RefreshLoadsOnceAndASecondCallerDoesNotWait) {
    fake().reply(QStringLiteral("ai:chats"), Json::array({chat("c1", "2026-12-01T10:00:00.000Z")}),
                 {.delay = 200ms, .first = true});
    auto first = controller().refresh();
    const bool second = test::runTask(controller().refresh());
    EXPECT_TRUE(second);
    EXPECT_FALSE(now().loaded);
    fixture.clock.advance(300ms);
    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_TRUE(now().loaded);
    EXPECT_EQ(fixture.calls("ai:chats"), 1u);
}

TEST_F(AiControllerTest, ADeltaBeforeTheAcknowledgementMakesTheAnswerAndKeepsItsText) {
    openC1();
    fake().reply(QStringLiteral("ai:send"),
                 Json{{"userMessage", message("u1", "c1", "user", "hi")}, {"assistantMessageId", "a1"}},
                 {.delay = 100ms});
    auto sending = controller().send(QStringLiteral("hi"));
    test::spinUntil([&] { return fixture.calls("ai:send") == 1u; });
    delta("c1", "a1", "Hel");
    EXPECT_EQ(contents(), QStringList{"a1=Hel"});
    EXPECT_EQ(now().streamingMessageId, QStringLiteral("a1"));
    fixture.clock.advance(150ms);
    test::runTask(std::move(sending));
    EXPECT_EQ(contents(), (QStringList{"u1=hi", "a1=Hel"}));
    delta("c1", "a1", "lo");
    EXPECT_EQ(contents(), (QStringList{"u1=hi", "a1=Hello"}));
    fake().push(QStringLiteral("ai:message"), message("a1", "c1", "assistant", "Hello!"));
    state::drainMicrotasks();
    EXPECT_EQ(contents(), (QStringList{"u1=hi", "a1=Hello!"}));
    EXPECT_FALSE(now().streamingMessageId);
}

TEST_F(AiControllerTest, AnAnswerThatEndsBeforeTheAcknowledgementIsNotStreamingAfterIt) {
    // An image is made at once, and a failure can be told at once: both come before the question's
    // acknowledgement, and the answer stays over after it.
    Json image = message("a1", "c1", "assistant", "");
    image["model"] = "dev-image";
    image["imageUrl"] = "/api/media/ai/a1.png";
    const Json failure{{"chatId", "c1"}, {"messageId", "a1"}, {"code", "provider"}, {"message", "down"}};
    struct Case {
        const char* name;
        const char* event;
        Json payload;
        bool image;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"image", "ai:image", image, true, std::nullopt},
        {"text", "ai:send", message("a1", "c1", "assistant", "Hello!"), false, std::nullopt},
        {"error", "ai:send", Json(), false, QStringLiteral("provider")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::runTask(controller().refresh()));
        test::runTask(controller().selectChat(QStringLiteral("c2")));
        test::runTask(controller().selectChat(QStringLiteral("c1")));
        fake().reply(QString::fromLatin1(c.event),
                     Json{{"userMessage", message("u1", "c1", "user", "q")}, {"assistantMessageId", "a1"}},
                     {.delay = 100ms});
        const std::size_t before = fixture.calls(c.event);
        auto asking =
            c.image ? controller().sendImage(QStringLiteral("q")) : controller().send(QStringLiteral("q"));
        test::spinUntil([&] { return fixture.calls(c.event) > before; });
        if (c.error)
            fake().push(QStringLiteral("ai:error"), failure);
        else
            fake().push(QStringLiteral("ai:message"), c.payload);
        state::drainMicrotasks();
        fixture.clock.advance(150ms);
        test::runTask(std::move(asking));
        EXPECT_FALSE(now().streamingMessageId);
        EXPECT_EQ(now().lastError, c.error);
        ASSERT_EQ(controller().messages().size(), 2u);
        EXPECT_EQ(controller().messages()[0].id, QStringLiteral("u1"));
        EXPECT_EQ(controller().messages()[1].id, QStringLiteral("a1"));
        EXPECT_EQ(controller().messages()[1].imageUrl.has_value(), c.image);
        // The next question streams as usual.
        fake().reply(QStringLiteral("ai:send"), Json{{"userMessage", message("u2", "c1", "user", "again")},
                                                     {"assistantMessageId", "a2"}});
        test::runTask(controller().send(QStringLiteral("again")));
        EXPECT_EQ(now().streamingMessageId, QStringLiteral("a2"));
        fake().push(QStringLiteral("ai:message"), message("a2", "c1", "assistant", "done"));
        state::drainMicrotasks();
        EXPECT_FALSE(now().streamingMessageId);
    }
}

TEST_F(AiControllerTest, ABurstOfDeltasReachesWatchersAsOneChangeSet) {
    openC1();
    delta("c1", "a1", "x");
    const_cast<AiMessageStore&>(controller().messageStore()).flush();
    int sets = 0;
    auto sub =
        const_cast<AiMessageStore&>(controller().messageStore()).subscribe([&](const auto&) { ++sets; });
    for (int i = 0; i < 50; ++i) {
        fake().push(QStringLiteral("ai:delta"), Json{{"chatId", "c1"}, {"messageId", "a1"}, {"delta", "y"}});
    }
    state::drainMicrotasks();
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(controller().messages().back().content, QString("x") + QString(50, 'y'));
}

TEST_F(AiControllerTest, TheThinkClockTimesThoughtsOnTheManualClock) {
    openC1();
    delta("c1", "a1", "<thi");
    EXPECT_TRUE(now().thinkStartedAt.empty());
    delta("c1", "a1", "nk>plan");
    EXPECT_TRUE(now().thinkStartedAt.contains("a1"));
    fixture.clock.advance(400ms);
    delta("c1", "a1", "</th");
    delta("c1", "a1", "ink>answer");
    EXPECT_FALSE(now().thinkStartedAt.contains("a1"));
    EXPECT_EQ(now().thinkSeconds.at("a1"), 1);

    delta("c1", "a2", "<think>");
    fixture.clock.advance(1500ms);
    delta("c1", "a2", "x</think>");
    EXPECT_EQ(now().thinkSeconds.at("a2"), 2);

    delta("c1", "a3", " <think>x</think>");
    EXPECT_FALSE(now().thinkSeconds.contains("a3"));
    // Another chat's deltas start a thought too, but change no messages.
    delta("c2", "b1", "<think>");
    EXPECT_TRUE(now().thinkStartedAt.contains("b1"));
    EXPECT_FALSE(controller().messageStore().contains("b1"));
}

TEST_F(AiControllerTest, AnErrorDuringAThoughtEndsIt) {
    openC1();
    delta("c1", "a1", "<think>plan");
    fixture.clock.advance(2600ms);
    fake().push(QStringLiteral("ai:error"),
                Json{{"chatId", "c1"}, {"messageId", "a1"}, {"code", "limit"}, {"message", "over"}});
    state::drainMicrotasks();
    EXPECT_EQ(now().thinkSeconds.at("a1"), 3);
    EXPECT_EQ(now().lastError, QStringLiteral("limit"));
    EXPECT_FALSE(now().streamingMessageId);
}

TEST_F(AiControllerTest, AnotherChatsErrorAndMessageLeaveTheOpenChatAlone) {
    openC1();
    delta("c1", "a1", "Hel");
    controller().reportLocalError(QStringLiteral("limit"));
    fake().push(QStringLiteral("ai:error"),
                Json{{"chatId", "c2"}, {"messageId", "b1"}, {"code", "provider"}, {"message", "x"}});
    fake().push(QStringLiteral("ai:message"), message("b2", "c2", "assistant", "elsewhere"));
    state::drainMicrotasks();
    EXPECT_EQ(now().streamingMessageId, QStringLiteral("a1"));
    EXPECT_EQ(now().lastError, QStringLiteral("limit"));
    EXPECT_EQ(contents(), QStringList{"a1=Hel"});
}

TEST_F(AiControllerTest, AStoppedAnswerKeepsTheErrorAUserMessageClearsIt) {
    openC1();
    controller().reportLocalError(QStringLiteral("limit"));
    Json stopped = message("a1", "c1", "assistant", "half");
    stopped["stopped"] = true;
    fake().push(QStringLiteral("ai:message"), stopped);
    state::drainMicrotasks();
    EXPECT_EQ(now().lastError, QStringLiteral("limit"));
    fake().push(QStringLiteral("ai:message"), message("u9", "c1", "user", "q"));
    state::drainMicrotasks();
    EXPECT_FALSE(now().lastError);
}

TEST_F(AiControllerTest, StopFallsBackAfterThreeSeconds) {
    openC1();
    delta("c1", "a1", "Hel");
    fake().silence(QStringLiteral("ai:stop"));
    auto stopping = controller().stopStreaming();
    state::drainMicrotasks();
    EXPECT_EQ(fixture.calls("ai:stop"), 1u);
    fixture.clock.advance(2900ms);
    state::drainMicrotasks();
    EXPECT_EQ(now().streamingMessageId, QStringLiteral("a1"));
    fixture.clock.advance(200ms);
    ASSERT_TRUE(test::spinUntil([&] { return !now().streamingMessageId; }));
}

TEST_F(AiControllerTest, StopWithNoOpenChatSendsNothing) {
    ASSERT_TRUE(test::runTask(controller().refresh()));
    test::runTask(controller().stopStreaming());
    EXPECT_EQ(fixture.calls("ai:stop"), 0u);
}

TEST_F(AiControllerTest, AChatDeletedElsewhereEmptiesTheOpenChat) {
    openC1();
    delta("c1", "a1", "x");
    fake().push(QStringLiteral("ai:chat:deleted"), Json{{"chatId", "nope"}});
    state::drainMicrotasks();
    EXPECT_EQ(now().activeChatId, QStringLiteral("c1"));
    fake().push(QStringLiteral("ai:chat:deleted"), Json{{"chatId", "c1"}});
    state::drainMicrotasks();
    EXPECT_FALSE(now().activeChatId);
    EXPECT_TRUE(controller().messages().empty());
    EXPECT_EQ(now().chats.size(), 1u);
}

TEST_F(AiControllerTest, ChatsWhoseTimeDoesNotParseSortLast) {
    const auto sorted = aiChatsByTime({AiChatPayload{"x", "x", "m", "", "garbage"},
                                       AiChatPayload{"a", "a", "m", "", "2026-01-01T00:00:00Z"},
                                       AiChatPayload{"y", "y", "m", "", ""},
                                       AiChatPayload{"b", "b", "m", "", "2026-02-01T00:00:00Z"}});
    QStringList ids;
    for (const auto& c : sorted) ids << c.id;
    EXPECT_EQ(ids, (QStringList{"b", "a", "x", "y"}));
}

TEST_F(AiControllerTest, AnAgentQuestionWhileARunWorksIsBusyAndLogsNothing) {
    openC1();
    fake().silence(QStringLiteral("ai:agent:step"));
    auto first = fixture.container->read(agentRunControllerProvider.notifier()).run("dev-agent", "q", "dm-1");
    test::spinUntil([&] { return fixture.calls("ai:agent:step") == 1u; });
    test::runTask(controller().sendAgent(QStringLiteral("second"), QStringLiteral("dev-agent")));
    EXPECT_EQ(now().lastError, QStringLiteral("busy"));
    EXPECT_EQ(fixture.calls("ai:agent:log"), 0u);
    fixture.container->read(agentRunControllerProvider.notifier()).cancel();
}

TEST_F(AiControllerTest, AnAgentQuestionWithoutAModelSetsProvider) {
    fake().reply(QStringLiteral("ai:chats"), Json::array({chat("c9", "2026-12-01T10:00:00.000Z", "")}),
                 {.times = 0, .first = true});
    ASSERT_TRUE(test::runTask(controller().refresh()));
    test::runTask(controller().selectChat(QStringLiteral("c9")));
    test::runTask(controller().sendAgent(QStringLiteral("hi")));
    EXPECT_EQ(now().lastError, QStringLiteral("provider"));
    EXPECT_EQ(fixture.calls("ai:agent:step"), 0u);
}

TEST_F(AiControllerTest, AnAgentQuestionIsLoggedRunAndAnswered) {
    openC1();
    fake().replyBy(QStringLiteral("ai:agent:log"),
                   [](const Json& p) {
                       const bool user = p["role"] == "user";
                       return message(user ? "u1" : "r1", "c1", user ? "user" : "assistant",
                                      p["content"].get<std::string>().c_str());
                   },
                   {.times = 0});
    fake().reply(
        QStringLiteral("ai:agent:step"),
        Json{{"text", "the answer"}, {"toolCalls", Json::array()}, {"tokensIn", 3}, {"tokensOut", 4}});
    test::runTask(controller().sendAgent(QStringLiteral("question"), QStringLiteral("dev-agent")));
    EXPECT_EQ(contents(), (QStringList{"u1=question", "r1=the answer"}));
    const auto logs = fake().payloads(QStringLiteral("ai:agent:log"));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1]["tokensIn"], 3);
    EXPECT_EQ(logs[1]["model"], "dev-agent");
    EXPECT_EQ(fake().payloads(QStringLiteral("ai:agent:step")).front()["messages"].back()["content"],
              "question");
}

// ---- consent

class AiConsentTest : public ::testing::Test {
protected:
    AiConsentController& controller() {
        return fixture.container->read(aiConsentControllerProvider.notifier());
    }
    AiConsentState now() { return fixture.container->read(aiConsentControllerProvider); }
    test::ContainerFixture fixture;
};

TEST_F(AiConsentTest, ConcurrentLoadsShareOneFetch) {
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}}, {.delay = 100ms});
    auto a = controller().load();
    auto b = controller().load();
    fixture.clock.advance(200ms);
    EXPECT_FALSE(test::runTask(std::move(a)).consentAt);
    EXPECT_TRUE(test::runTask(std::move(b)).loaded);
    EXPECT_EQ(fixture.calls("ai:consent:get"), 1u);
}

TEST_F(AiConsentTest, APushWithATimeClearsTheDeclineWithoutOneKeepsIt) {
    controller().decline();
    fixture.fake->push(QStringLiteral("ai:consent"), Json{{"consentAt", nullptr}});
    state::drainMicrotasks();
    EXPECT_TRUE(now().declined);
    EXPECT_TRUE(now().loaded);
    fixture.fake->push(QStringLiteral("ai:consent"), Json{{"consentAt", "not a time"}});
    state::drainMicrotasks();
    EXPECT_FALSE(now().consentAt);
    fixture.fake->push(QStringLiteral("ai:consent"), Json{{"consentAt", "2026-12-01T10:00:00.000Z"}});
    state::drainMicrotasks();
    EXPECT_TRUE(now().consentAt);
    EXPECT_FALSE(now().declined);
}

TEST_F(AiConsentTest, GrantAndRevokeAskTheServer) {
    fixture.fake->reply(QStringLiteral("ai:consent:set"), Json{{"consentAt", "2026-12-01T10:00:00.000Z"}});
    controller().decline();
    test::runTask(controller().grant());
    EXPECT_TRUE(now().consentAt);
    EXPECT_FALSE(now().declined);
    fixture.fake->reply(QStringLiteral("ai:consent:set"), Json{{"consentAt", nullptr}});
    test::runTask(controller().revoke());
    EXPECT_FALSE(now().consentAt);
    EXPECT_EQ(fixture.fake->payloads(QStringLiteral("ai:consent:set")).back(), (Json{{"granted", false}}));
}

TEST(AiChatRules, TouchingMovesAChatOnlyForALaterTime) {
    const std::vector<AiChatPayload> chats{AiChatPayload{"a", "a", "m", "", "2026-12-02T10:00:00Z"},
                                           AiChatPayload{"b", "b", "m", "", "2026-12-01T10:00:00Z"}};
    const auto ids = [](const std::vector<AiChatPayload>& list) {
        QStringList out;
        for (const auto& c : list) out << c.id;
        return out;
    };
    EXPECT_EQ(ids(aiTouched(chats, "b", "2026-12-03T10:00:00Z")), (QStringList{"b", "a"}));
    EXPECT_EQ(aiTouched(chats, "b", "2026-11-30T10:00:00Z"), chats);
    EXPECT_EQ(aiTouched(chats, "b", "not a time"), chats);
    EXPECT_EQ(aiTouched(chats, "zz", "2026-12-03T10:00:00Z"), chats);
}

TEST(AiChatRules, TheAskedQuestionAndItsAnswerGoLast) {
    contracts::AiMessagePayload early;
    early.id = "a1";
    early.content = "Hel";
    contracts::AiMessagePayload older;
    older.id = "m0";
    contracts::AiMessagePayload u;
    u.id = "u1";
    u.chatId = "c1";
    u.createdAt = "2026-12-01T10:00:00Z";
    const auto list = aiWithAsked({early, older}, u, "a1");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "m0");
    EXPECT_EQ(list[1].id, "u1");
    EXPECT_EQ(list[2].content, "Hel");
    const auto fresh = aiWithAsked({older}, u, "a2");
    EXPECT_EQ(fresh.back().id, "a2");
    EXPECT_EQ(fresh.back().role, "assistant");
    EXPECT_EQ(fresh.back().chatId, "c1");
    EXPECT_FALSE(fresh.back().model);
}

TEST(AgentNamesTest, AFetchedDetailNamesItsChannelsAndAChangedOneIsReadAgain) {
    test::ContainerFixture fixture;
    auto keep = fixture.container->listen(agentNamesProvider, [](auto*, auto&) {});
    auto detail = contracts::ServerDetailPayload::fromJson(
        Json{{"id", "s1"},
             {"name", "Guild"},
             {"ownerId", "me"},
             {"channels", Json::array({Json{{"id", "ch1"},
                                            {"name", "general"},
                                            {"type", "text"},
                                            {"conversationId", "conv-1"},
                                            {"isPrivate", false},
                                            {"position", 0}}})},
             {"roles", Json::array()},
             {"members", Json::array()}});
    EXPECT_FALSE(fixture.container->read(agentNamesProvider)->channel("ch1"));
    auto& details = fixture.container->read(agentServerDetailsProvider.notifier());
    details.put(detail);
    EXPECT_EQ(fixture.container->read(agentNamesProvider)->channel("ch1")->name, "general");
    EXPECT_EQ(fixture.container->read(agentNamesProvider)->conversation("conv-1")->serverId, "s1");
    EXPECT_EQ(fixture.container->read(agentNamesProvider)->server("s1"), QStringLiteral("Guild"));
    auto renamed = detail;
    std::vector<contracts::ChannelPayload> channels = renamed.channels.toVector();
    channels[0].name = "news";
    renamed.channels = json::List<contracts::ChannelPayload>(channels);
    details.put(renamed);
    EXPECT_EQ(fixture.container->read(agentNamesProvider)->channel("ch1")->name, "news");
    details.clear();
    EXPECT_FALSE(fixture.container->read(agentNamesProvider)->channel("ch1"));
    keep.close();
}

// AI assistant operations against the development gateway: payloads key by key, results, the lenient and
// the required fields of the answers, and refusals.
#include "core/net/ops/ai_ops.h"

#include "core/contracts/ai.gen.h"
#include "core/net/ops/ai_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kChat{{"id", "a1"},
                 {"title", "Plans"},
                 {"model", "gpt"},
                 {"createdAt", "2024-01-01T00:00:00Z"},
                 {"updatedAt", "2024-01-02T00:00:00Z"}};
const Json kMessage{{"id", "am1"},
                    {"chatId", "a1"},
                    {"role", "user"},
                    {"content", "hi"},
                    {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kAnswer{{"id", "am2"},      {"chatId", "a1"},   {"role", "assistant"},
                   {"content", "yes"}, {"model", "gpt"},   {"tokensIn", 12},
                   {"tokensOut", 3},   {"stopped", false}, {"createdAt", "2024-01-01T00:00:01Z"}};
const Json kModel{
    {"id", "gpt"}, {"label", "GPT"}, {"providerId", "p1"}, {"providerName", "Hosted"}, {"tools", true}};
const Json kProvider{{"id", "pr1"},
                     {"name", "Local"},
                     {"dialect", "openai"},
                     {"baseUrl", "http://127.0.0.1:11434/v1"},
                     {"models", {"llama", "qwen"}},
                     {"hasKey", false}};
const Json kUsage{{"dayTokensUsed", 1200}, {"dayTokensLimit", 50000}, {"dayImagesUsed", 0}};
const Json kSent{{"assistantMessageId", "am2"}, {"userMessage", kMessage}};
const Json kSentResult{{"assistantMessageId", "am2"}, {"userMessage", recordOf<AiMessagePayload>(kMessage)}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> aiCases() {
    const auto turns = std::vector<AgentTurn>{
        {.role = "user", .content = "list files"},
        {.role = "assistant",
         .content = "",
         .toolCalls = talemo::json::List<AgentToolCall>{{.id = "t1", .name = "ls", .argsJson = "{}"}}},
        {.role = "tool", .content = "a.txt", .toolCallId = "t1"},
    };
    using Schema = talemo::json::Map<talemo::json::Value>;
    const auto tools = std::vector<AgentToolDef>{
        {.name = "ls",
         .description = "Lists files",
         .parameters = Schema(std::vector<Schema::Entry>{{"type", Json("object")}})}};
    Json turnsJson = Json::array();
    for (const auto& t : turns) turnsJson.push_back(t.toJson());
    const Json step{{"text", "a.txt"}, {"toolCalls", Json::array()}, {"tokensIn", 40}, {"tokensOut", 2}};
    return std::vector<OpCase>{
        {"ai:chats", [](const Areas& g) { return asJsonTask(g.ai().aiChats()); }, Json::object(),
         Json::array({kChat}), recordsOf<AiChatPayload>(Json::array({kChat}))},
        {"ai:history",
         [](const Areas& g) { return asJsonTask(g.ai().aiHistory("a1")); },
         {{"chatId", "a1"}},
         Json::array({kMessage, kAnswer}),
         recordsOf<AiMessagePayload>(Json::array({kMessage, kAnswer}))},
        {"ai:models", [](const Areas& g) { return asJsonTask(g.ai().aiModels()); }, Json::object(),
         Json::array({kModel}), recordsOf<AiModelPayload>(Json::array({kModel}))},
        {"ai:provider:list", [](const Areas& g) { return asJsonTask(g.ai().aiProviderList()); },
         Json::object(), Json::array({kProvider}), recordsOf<AiProviderPayload>(Json::array({kProvider}))},
        {"ai:usage:get", [](const Areas& g) { return asJsonTask(g.ai().aiUsage()); }, Json::object(), kUsage,
         recordOf<AiUsagePayload>(kUsage)},
        {"ai:consent:get",
         [](const Areas& g) { return asJsonTask(g.ai().aiConsent()); },
         Json::object(),
         {{"consentAt", "2024-03-01T10:00:00Z"}},
         "2024-03-01T10:00:00Z"},
        // No consent: no "consentAt", or one that is not a text, reads as none.
        {"ai:consent:get", [](const Areas& g) { return asJsonTask(g.ai().aiConsent()); }, Json::object(),
         Json::object(), nullptr},
        {"ai:consent:set",
         [](const Areas& g) { return asJsonTask(g.ai().aiConsentSet(true)); },
         {{"granted", true}},
         {{"consentAt", "2024-03-01T10:00:00Z"}},
         "2024-03-01T10:00:00Z"},
        {"ai:consent:set",
         [](const Areas& g) { return asJsonTask(g.ai().aiConsentSet(false)); },
         {{"granted", false}},
         {{"consentAt", 0}},
         nullptr},
        {"ai:chat:create", [](const Areas& g) { return asJsonTask(g.ai().aiChatCreate()); }, Json::object(),
         kChat, recordOf<AiChatPayload>(kChat)},
        {"ai:chat:create",
         [](const Areas& g) { return asJsonTask(g.ai().aiChatCreate("gpt")); },
         {{"model", "gpt"}},
         kChat,
         recordOf<AiChatPayload>(kChat)},
        {"ai:chat:rename",
         [](const Areas& g) { return asJsonTask(g.ai().aiChatRename("a1", "Plans")); },
         {{"chatId", "a1"}, {"title", "Plans"}},
         kChat,
         recordOf<AiChatPayload>(kChat)},
        {"ai:chat:delete",
         [](const Areas& g) { return asJsonTask(g.ai().aiChatDelete("a1")); },
         {{"chatId", "a1"}},
         {{"deleted", true}},
         nullptr},
        {"ai:send",
         [](const Areas& g) { return asJsonTask(g.ai().aiSend("a1", "hi")); },
         {{"chatId", "a1"}, {"content", "hi"}},
         kSent,
         kSentResult},
        {"ai:send",
         [](const Areas& g) { return asJsonTask(g.ai().aiSend("a1", "hi", "gpt")); },
         {{"chatId", "a1"}, {"content", "hi"}, {"model", "gpt"}},
         kSent,
         kSentResult},
        {"ai:image",
         [](const Areas& g) { return asJsonTask(g.ai().aiImage("a1", "a red fox")); },
         {{"chatId", "a1"}, {"prompt", "a red fox"}},
         kSent,
         kSentResult},
        {"ai:stop",
         [](const Areas& g) { return asJsonTask(g.ai().aiStop("a1")); },
         {{"chatId", "a1"}},
         {{"stopped", true}},
         true},
        // Anything but the boolean true is "not stopped".
        {"ai:stop",
         [](const Areas& g) { return asJsonTask(g.ai().aiStop("a1")); },
         {{"chatId", "a1"}},
         {{"stopped", "true"}},
         false},
        {"ai:stop",
         [](const Areas& g) { return asJsonTask(g.ai().aiStop("a1")); },
         {{"chatId", "a1"}},
         Json::object(),
         false},
        {"ai:stop",
         [](const Areas& g) { return asJsonTask(g.ai().aiStop("a1")); },
         {{"chatId", "a1"}},
         nullptr,
         false},
        {"ai:agent:step",
         [turns, tools](const Areas& g) { return asJsonTask(g.ai().aiAgentStep("gpt", turns, tools)); },
         {{"model", "gpt"}, {"messages", turnsJson}, {"tools", Json::array({tools[0].toJson()})}},
         step,
         recordOf<AgentStepResult>(step)},
        {"ai:agent:log",
         [](const Areas& g) { return asJsonTask(g.ai().aiAgentLog("a1", "list files", "user")); },
         {{"chatId", "a1"}, {"role", "user"}, {"content", "list files"}},
         kMessage,
         recordOf<AiMessagePayload>(kMessage)},
        {"ai:agent:log",
         [](const Areas& g) { return asJsonTask(g.ai().aiAgentLog("a1", "yes", "assistant", "gpt", 12, 3)); },
         {{"chatId", "a1"},
          {"role", "assistant"},
          {"content", "yes"},
          {"tokensIn", 12},
          {"tokensOut", 3},
          {"model", "gpt"}},
         kAnswer,
         recordOf<AiMessagePayload>(kAnswer)},
        // A new provider; an empty key field sends no key.
        {"ai:provider:set",
         [](const Areas& g) {
             return asJsonTask(g.ai().aiProviderSet(std::nullopt, "Local", "openai",
                                                    "http://127.0.0.1:11434/v1", "", {"llama", "qwen"}));
         },
         {{"name", "Local"},
          {"dialect", "openai"},
          {"baseUrl", "http://127.0.0.1:11434/v1"},
          {"models", {"llama", "qwen"}}},
         kProvider,
         recordOf<AiProviderPayload>(kProvider)},
        {"ai:provider:set",
         [](const Areas& g) {
             return asJsonTask(g.ai().aiProviderSet("pr1", "Hosted", "anthropic", "https://api.example.com",
                                                    "sk-typed", {}));
         },
         {{"id", "pr1"},
          {"name", "Hosted"},
          {"dialect", "anthropic"},
          {"baseUrl", "https://api.example.com"},
          {"apiKey", "sk-typed"},
          {"models", Json::array()}},
         kProvider,
         recordOf<AiProviderPayload>(kProvider)},
        {"ai:provider:delete",
         [](const Areas& g) { return asJsonTask(g.ai().aiProviderDelete("pr1")); },
         {{"id", "pr1"}},
         nullptr,
         nullptr},
        {"ai:provider:test",
         [](const Areas& g) { return asJsonTask(g.ai().aiProviderTest("pr1")); },
         {{"id", "pr1"}},
         {{"latencyMs", 812.6}},
         {{"latencyMs", 812}, {"reply", ""}}},
        {"ai:provider:test",
         [](const Areas& g) { return asJsonTask(g.ai().aiProviderTest("pr1")); },
         {{"id", "pr1"}},
         {{"latencyMs", 40}, {"reply", "pong"}},
         {{"latencyMs", 40}, {"reply", "pong"}}},
        {"ai:provider:test",
         [](const Areas& g) { return asJsonTask(g.ai().aiProviderTest("pr1")); },
         {{"id", "pr1"}},
         {{"latencyMs", 7}, {"reply", nullptr}},
         {{"latencyMs", 7}, {"reply", ""}}},
    };
}

TEST_F(FakeOpsTest, AiOperationsSendTheirKeysInOrderAndReadTheirResults) {
    runTable(connected(), aiCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, AiOperationsReachTheBackend) {
    runTable(connected(), firstRows(aiCases()));
}

TEST_F(FakeOpsTest, AiAnswersMissingTheirRequiredFieldsFailWithReaderErrors) {
    auto& c = connected();
    const auto send = [](const Areas& g) { return asJsonTask(g.ai().aiSend("a1", "hi")); };
    const auto probe = [](const Areas& g) { return asJsonTask(g.ai().aiProviderTest("pr1")); };
    const std::vector<ReaderErrorCase> cases{
        {"ai:send", {{"assistantMessageId", "am2"}}, send},
        {"ai:send", {{"assistantMessageId", "am2"}, {"userMessage", "hi"}}, send},
        {"ai:send", {{"userMessage", kMessage}}, send},
        {"ai:image",
         {{"assistantMessageId", 2}, {"userMessage", kMessage}},
         [](const Areas& g) { return asJsonTask(g.ai().aiImage("a1", "fox")); }},
        {"ai:provider:test", {{"reply", "pong"}}, probe},
        {"ai:provider:test", {{"latencyMs", "812"}}, probe},
        {"ai:chats", {{"chats", Json::array()}}, [](const Areas& g) { return asJsonTask(g.ai().aiChats()); }},
        {"ai:usage:get", Json::array({kUsage}), [](const Areas& g) { return asJsonTask(g.ai().aiUsage()); }},
    };
    runReaderErrors(c, cases);
    expectRefusal(c, "ai:send", "ai_limit", send);
}

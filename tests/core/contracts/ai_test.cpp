// AI chats, messages, models, providers, usage, errors and agent steps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/ai.gen.h"
#include "core/json/codec.h"
#include "core/json/failures.h"
#include "record_checks.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(AiRecords, ReadDefaultsAndTruncatedCounts) {
    const auto message = AiMessagePayload::fromJson(parseJson(
        R"({"id": "m", "chatId": "c", "role": "assistant", "content": "x", "tokensIn": 12.9, "model": null,
            "createdAt": "t"})"));
    EXPECT_FALSE(message.stopped);
    EXPECT_EQ(message.tokensIn, 12);
    EXPECT_FALSE(message.tokensOut.has_value());
    EXPECT_FALSE(message.model.has_value());

    const char* const model = R"({"id": "m", "label": "M", "providerId": "p", "providerName": "P")";
    const auto plain = AiModelPayload::fromJson(parseJson(std::string(model) + "}"));
    EXPECT_FALSE(plain.vision || plain.imageGen || plain.tools || plain.byok);
    EXPECT_FALSE(plain.multiplier.has_value());
    EXPECT_EQ(AiModelPayload::fromJson(parseJson(std::string(model) + R"(, "multiplier": 0})")).multiplier,
              0);
    EXPECT_EQ(AiModelPayload::fromJson(parseJson(std::string(model) + R"(, "multiplier": 1.5})")).multiplier,
              1);

    const char* const provider =
        R"({"id": "p", "name": "n", "dialect": "openai", "baseUrl": "http://127.0.0.1")";
    const auto keyless = AiProviderPayload::fromJson(parseJson(std::string(provider) + "}"));
    EXPECT_TRUE(keyless.models.empty());
    EXPECT_FALSE(keyless.hasKey);
    EXPECT_EQ(keyless.toJson().at("models"), Json::array());
    EXPECT_THROW(AiProviderPayload::fromJson(parseJson(std::string(provider) + R"(, "models": ["a", 1]})")),
                 TypeFailure);

    const auto step = AgentStepResult::fromJson(Json::object());
    EXPECT_FALSE(step.text.has_value());
    EXPECT_TRUE(step.toolCalls.empty());
    EXPECT_EQ(step.tokensIn, 0);
    EXPECT_EQ(step.tokensOut, 0);

    const auto usage = AiUsagePayload::fromJson(parseJson(R"({"dayTokensUsed": 5, "dayImagesUsed": 0})"));
    EXPECT_FALSE(usage.dayTokensLimit.has_value());
    EXPECT_FALSE(usage.dayImagesLimit.has_value());
    EXPECT_FALSE(
        AiErrorPayload::fromJson(parseJson(R"({"chatId": "c", "code": "limit", "message": "m"})")).messageId);
}

TEST(AiRecords, FailOnMissingOrMistypedValues) {
    using talemo::test::expectTypeFailures;
    expectTypeFailures<AgentToolCall>({R"({"id": "1", "name": "n", "argsJson": {"a": 1}})"});
    expectTypeFailures<AgentStepResult>(
        {R"({"toolCalls": [{"id": "1", "name": "n"}]})", R"({"toolCalls": [null]})"});
    expectTypeFailures<AiUsagePayload>(
        {R"({"dayImagesUsed": 0})", R"({"dayTokensUsed": "5", "dayImagesUsed": 0})"});
    expectTypeFailures<AiErrorPayload>({R"({"chatId": "c", "message": "m"})"});
    expectTypeFailures<AiMessagePayload>(
        {R"({"id": "m", "chatId": "c", "role": "user", "content": "x", "stopped": 1, "createdAt": "t"})"});
    expectTypeFailures<AiChatPayload>({R"({"id": "c", "title": "t", "createdAt": "a", "updatedAt": "b"})"});
}

TEST(AgentTurn, WritesEveryKeyOfTheTurn) {
    const AgentTurn system{.role = QStringLiteral("system"), .content = QStringLiteral("be brief")};
    EXPECT_EQ(system.toJson().dump(),
              R"({"role":"system","content":"be brief","toolCallId":null,"toolCalls":null})");

    const AgentToolCall call{
        .id = QStringLiteral("c1"), .name = QStringLiteral("read"), .argsJson = QStringLiteral("{}")};
    const AgentTurn assistant{.role = QStringLiteral("assistant"),
                              .content = QString(),
                              .toolCalls = talemo::json::List<AgentToolCall>{call}};
    EXPECT_EQ(assistant.toJson().dump(), R"({"role":"assistant","content":"","toolCallId":null,)"
                                         R"("toolCalls":[{"id":"c1","name":"read","argsJson":"{}"}]})");
    EXPECT_EQ(AgentToolCall::fromJson(assistant.toJson().at("toolCalls").at(0)), call);
    EXPECT_EQ(assistant.copyWith({.toolCalls = talemo::clear}).toJson().at("toolCalls"), nullptr);

    const Json schema =
        parseJson(R"({"type": "object", "properties": {"path": {"type": "string", "description": "p"}},
                                      "required": ["path"], "additionalProperties": false})");
    const AgentToolDef tool{
        .name = QStringLiteral("read"),
        .description = QStringLiteral("Reads a file"),
        .parameters = talemo::json::fromJson<talemo::json::Map<talemo::json::Value>>(schema, "p")};
    const Json written = tool.toJson();
    EXPECT_EQ(written.at("name"), "read");
    EXPECT_TRUE(talemo::json::jsonEquals(written.at("parameters"), schema));
    EXPECT_EQ(written.at("parameters").dump(), schema.dump());
}

TEST(AiRecordsRoundTrip, EveryReadRecord) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<AiChatPayload>(
        {R"({"id": "c", "title": "t", "model": "m", "createdAt": "a", "updatedAt": "b"})"});
    expectRoundTrip<AiMessagePayload>(
        {R"({"id": "m", "chatId": "c", "role": "user", "content": "x", "createdAt": "t"})",
         R"({"id": "m", "chatId": "c", "role": "assistant", "content": "<think>a</think>b", "model": "m",
             "tokensIn": 1, "tokensOut": 2, "stopped": true, "imageUrl": "/i.png", "createdAt": "t"})"});
    expectRoundTrip<AiModelPayload>(
        {R"({"id": "m", "label": "M", "providerId": "p", "providerName": "P", "vision": true, "imageGen": true,
             "tools": true, "byok": true, "multiplier": 3})"});
    expectRoundTrip<AiProviderPayload>(
        {R"({"id": "p", "name": "n", "dialect": "anthropic", "baseUrl": "u", "models": ["a", "b"], "hasKey": true})"});
    expectRoundTrip<AiUsagePayload>(
        {R"({"dayTokensUsed": 5, "dayTokensLimit": 10, "dayImagesUsed": 0, "dayImagesLimit": 2})"});
    expectRoundTrip<AiErrorPayload>(
        {R"({"chatId": "c", "messageId": "m", "code": "provider", "message": "m"})"});
    expectRoundTrip<AgentStepResult>(
        {"{}",
         R"({"text": "done", "toolCalls": [{"id": "1", "name": "n", "argsJson": "{\"a\": 1}"}], "tokensIn": 4,
                   "tokensOut": 5})"});
    expectRoundTrip<AgentToolCall>({R"({"id": "1", "name": "n", "argsJson": ""})"});
}

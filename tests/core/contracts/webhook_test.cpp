// Webhooks, their lists, links and test calls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/webhook.gen.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(WebhookPayload, ReadsDefaults) {
    const auto hook = WebhookPayload::fromJson(parseJson(R"({"id": "1", "name": "n"})"));
    EXPECT_EQ(hook.response, QStringLiteral("immediate"));
    EXPECT_EQ(hook.timeoutSec, 10);
    EXPECT_EQ(hook.createdAt, QString());
    EXPECT_FALSE(hook.controlId || hook.channelId || hook.scenario || hook.nodeId || hook.lastCallAt ||
                 hook.lastStatus || hook.createdBy);
    EXPECT_EQ(hook.toJson().size(), 12u);

    const auto numbers = WebhookPayload::fromJson(
        parseJson(R"({"id": "1", "name": "n", "timeoutSec": 12.9, "lastStatus": 204.0})"));
    EXPECT_EQ(numbers.timeoutSec, 12);
    EXPECT_EQ(numbers.lastStatus, 204);
    EXPECT_FALSE(WebhookScenarioRef::fromJson(parseJson(R"({"id": "s"})")).enabled);

    for (const char* text : {R"({"id": "1"})", R"({"id": "1", "name": "n", "timeoutSec": "10"})",
                             R"({"id": "1", "name": "n", "scenario": {"name": "s"}})",
                             R"({"id": "1", "name": "n", "createdBy": {"name": "a"}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WebhookPayload::fromJson(parseJson(text)), TypeFailure);
    }
}

TEST(WebhookListPayload, ReadsListsUsageAndLinks) {
    const auto list = WebhookListPayload::fromJson(parseJson("{}"));
    EXPECT_TRUE(list.webhooks.empty());
    EXPECT_EQ(list.base, QString());
    EXPECT_FALSE(list.usage.has_value());
    const auto usage = WebhookUsage::fromJson(parseJson("{}"));
    EXPECT_EQ(usage.hour, 0);
    EXPECT_FALSE(usage.limit.has_value());
    EXPECT_EQ(usage.toString(), QStringLiteral("WebhookUsage(hour: 0, limit: null)"));
    EXPECT_THROW(WebhookListPayload::fromJson(parseJson(R"({"webhooks": [{"id": "1"}]})")), TypeFailure);

    EXPECT_THROW(WebhookWithLink::fromJson(parseJson(R"({"url": "https://x/h/1/abc"})")), TypeFailure);
    const auto link = WebhookWithLink::fromJson(
        parseJson(R"({"webhook": {"id": "1", "name": "n"}, "url": "https://x/h/1/abc"})"));
    EXPECT_EQ(link.url, QStringLiteral("https://x/h/1/abc"));
    EXPECT_FALSE(link.toString().contains(QStringLiteral("abc")));
}

TEST(WebhookTestResult, HoldsTheBodyAsParsed) {
    const auto result =
        WebhookTestResult::fromJson(parseJson(R"({"status": 502, "body": {"a": [1, {"b": null}]}})"));
    EXPECT_EQ(result.status, 502);
    EXPECT_EQ(result.ms, 0);
    EXPECT_TRUE(result.body.json().is_object());
    const auto same =
        WebhookTestResult::fromJson(parseJson(R"({"body": {"a": [1.0, {"b": null}]}, "status": 502})"));
    EXPECT_EQ(result, same);
    EXPECT_EQ(result.hash(), same.hash());
    EXPECT_NE(result, WebhookTestResult::fromJson(parseJson(R"({"status": 502, "body": {"a": [1]}})")));
    for (const char* text : {"{}", R"({"status": null})", R"({"status": "200"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WebhookTestResult::fromJson(parseJson(text)), TypeFailure);
    }
}

TEST(WebhookRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    constexpr const char* kHook =
        R"({"id": "1", "name": "n", "controlId": "c", "channelId": "ch", "scenario": {"id": "s", "name": "S", "enabled": true},
            "nodeId": "n1", "response": "wait", "timeoutSec": 30, "lastCallAt": "t", "lastStatus": 200, "createdAt": "c",
            "createdBy": {"id": "u", "name": "A"}})";
    expectRoundTrip<WebhookPayload>({R"({"id": "1", "name": "n"})", kHook});
    expectRoundTrip<WebhookScenarioRef>({R"({"id": "s"})"});
    expectRoundTrip<WebhookAuthor>({R"({"id": "u"})"});
    expectRoundTrip<WebhookUsage>({R"({"hour": 3, "limit": 100})"});
    expectRoundTrip<WebhookListPayload>(
        {R"({"webhooks": [{"id": "1", "name": "n"}], "usage": {}, "base": "https://x/h/"})"});
    expectRoundTrip<WebhookWithLink>({R"({"webhook": {"id": "1", "name": "n"}, "url": "u"})"});
    expectRoundTrip<WebhookTestResult>({R"({"status": 200})", R"({"status": 404, "body": "no", "ms": 12})",
                                        R"({"status": 200, "body": [null, 1.5]})"});
}

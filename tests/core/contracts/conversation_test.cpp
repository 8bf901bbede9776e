// Media pages of a conversation and conversation locations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/conversation.gen.h"
#include "core/json/codec.h"
#include "core/json/failures.h"
#include "read_failure_check.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using namespace talemo::contracts;

namespace {

const char* const kAttachment = R"({"url": "/m/1", "filename": "a.png", "type": "image/png", "size": 10})";

Json item() {
    Json json = parseJson(R"({"messageId": "m", "createdAt": "2024-01-01T00:00:00Z", "authorId": "a"})");
    json["attachment"] = parseJson(kAttachment);
    return json;
}

}  // namespace

TEST(ConversationMediaPagePayload, EmptyPageAndBrokenItems) {
    const auto empty = ConversationMediaPagePayload::fromJson(Json::object());
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.toJson().dump(), R"({"items":[],"total":0})");

    const auto page =
        ConversationMediaPagePayload::fromJson(Json{{"items", Json::array({item()})}, {"total", 7}});
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items.front().attachment.filename, QStringLiteral("a.png"));

    for (const char* key : {"messageId", "createdAt", "authorId", "attachment"}) {
        SCOPED_TRACE(key);
        Json broken = item();
        broken.erase(key);
        EXPECT_THROW(ConversationMediaItemPayload::fromJson(broken), talemo::json::TypeFailure);
        EXPECT_THROW(ConversationMediaPagePayload::fromJson(Json{{"items", Json::array({item(), broken})}}),
                     talemo::json::TypeFailure);
    }
    Json badAttachment = item();
    badAttachment["attachment"].erase("url");
    EXPECT_THROW(ConversationMediaItemPayload::fromJson(badAttachment), talemo::json::TypeFailure);
}

TEST(ConversationLocationPayload, KindIsRequired) {
    const auto location =
        ConversationLocationPayload::fromJson(parseJson(R"({"kind": "channel", "channelId": "c"})"));
    EXPECT_FALSE(location.serverId.has_value());
    EXPECT_EQ(location.channelId, QStringLiteral("c"));
    talemo::test::expectTypeFailures<ConversationLocationPayload>({R"({"serverId": "s"})", R"({"kind": 1})"});
}

TEST(ConversationRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    const std::string page = Json{{"items", Json::array({item(), item()})}, {"total", 2}}.dump();
    const std::string one = item().dump();
    expectRoundTrip<ConversationMediaPagePayload>({"{}", page.c_str()});
    expectRoundTrip<ConversationMediaItemPayload>({one.c_str()});
    expectRoundTrip<ConversationLocationPayload>(
        {R"({"kind": "dm"})", R"({"kind": "channel", "serverId": "s", "channelId": "c"})"});
}

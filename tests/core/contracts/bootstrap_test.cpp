// The ready snapshot and its unread-reaction counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/json/codec.h"
#include "record_round_trip.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* const user = R"({"id": "1", "username": "u", "displayName": "U"})";
const char* const notification =
    R"({"id": "n1", "type": "mention", "userId": "1", "conversationId": "c", "createdAt": "2024-01-01T00:00:00Z"})";

Json minimalSnapshot() {
    return Json{{"me", parseJson(user)}, {"privacy", Json::object()}, {"serverTs", 1'700'000'000'000}};
}

Json snapshotWith(const char* key, const Json& value) {
    Json json = minimalSnapshot();
    json[key] = value;
    return json;
}

}  // namespace

TEST(ReadySnapshot, MinimalSnapshotHasEmptyListsAndAbsentSections) {
    const ReadySnapshot snapshot = ReadySnapshot::fromJson(minimalSnapshot());
    EXPECT_TRUE(snapshot.servers.empty() && snapshot.friends.empty() && snapshot.pending.empty() &&
                snapshot.dms.empty() && snapshot.readStates.empty() && snapshot.notifications.empty() &&
                snapshot.mutes.empty() && snapshot.blocks.empty());
    EXPECT_FALSE(snapshot.notificationPrefs || snapshot.dmFolders || snapshot.railLayout || snapshot.defaultReaction ||
                 snapshot.unreadReactions || snapshot.locale || snapshot.controlPins);
    EXPECT_EQ(snapshot.serverTs, 1'700'000'000'000);
    EXPECT_EQ(ReadySnapshot::fromJson(snapshotWith("serverTs", 12.9)).serverTs, 12);

    const Json written = snapshot.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"me", "servers", "friends", "pending", "dms", "readStates",
                                              "notifications", "mutes", "privacy", "blocks", "serverTs",
                                              "notificationPrefs", "dmFolders", "railLayout", "defaultReaction",
                                              "unreadReactions", "locale", "controlPins"}));
}

TEST(ReadySnapshot, AbsentOptionalListsDifferFromEmptyOnes) {
    const ReadySnapshot absent = ReadySnapshot::fromJson(minimalSnapshot());
    for (const char* key : {"dmFolders", "unreadReactions"}) {
        SCOPED_TRACE(key);
        const ReadySnapshot empty = ReadySnapshot::fromJson(snapshotWith(key, Json::array()));
        EXPECT_NE(empty, absent);
        EXPECT_EQ(ReadySnapshot::fromJson(snapshotWith(key, nullptr)), absent);
        EXPECT_EQ(ReadySnapshot::fromJson(empty.toJson()), empty);
    }
    EXPECT_TRUE(ReadySnapshot::fromJson(snapshotWith("dmFolders", Json::array())).dmFolders->empty());
}

TEST(ReadySnapshot, NotificationsAreReadTolerantly) {
    EXPECT_TRUE(ReadySnapshot::fromJson(snapshotWith("notifications", "x")).notifications.empty());
    Json inbox = Json::array({parseJson(notification), 5, parseJson(R"({"id": "n2", "type": "party", "userId": "1",
                                                                         "createdAt": "t"})")});
    const ReadySnapshot snapshot = ReadySnapshot::fromJson(snapshotWith("notifications", inbox));
    ASSERT_EQ(snapshot.notifications.size(), 1u);
    EXPECT_EQ(snapshot.notifications.front().id, QStringLiteral("n1"));
    EXPECT_EQ(snapshot.toJson().at("notifications").at(0).at("id"), "n1");
}

TEST(ReadySnapshot, EveryOtherBrokenPartFailsTheWholeRead) {
    struct Case {
        const char* key;
        Json value;
    };
    const Case cases[] = {
        {"me", nullptr},
        {"privacy", nullptr},
        {"privacy", "everyone"},
        {"serverTs", nullptr},
        {"serverTs", "1700000000000"},
        {"servers", Json::array({1})},
        {"friends", Json::array({parseJson(R"({"id": "2"})")})},
        {"dms", Json::array({parseJson(R"({"conversationId": "c"})")})},
        {"readStates", Json::array({nullptr})},
        {"mutes", "x"},
        {"blocks", Json::object()},
        {"dmFolders", Json::array({parseJson(R"({"id": "f"})")})},
        {"unreadReactions", Json::array({parseJson(R"({"count": 2})")})},
        {"railLayout", Json::array()},
        {"notificationPrefs", true},
        {"controlPins", parseJson(R"({"pins": [{"scenarioId": "s"}]})")},
        {"locale", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        EXPECT_THROW(ReadySnapshot::fromJson(snapshotWith(c.key, c.value)), TypeFailure);
    }
}

TEST(ReadySnapshot, RoundTripOfAFullSnapshot) {
    const std::string u = user;
    const std::string text = R"({"me": )" + u + R"(, "servers": [{"id": "s", "name": "S", "ownerId": "1"}], "friends": [)" + u +
                             R"(], "pending": [{"id": "r", "createdAt": "t", "from": )" + u + R"(, "to": )" + u +
                             R"(}], "dms": [{"conversationId": "c", "user": )" + u +
                             R"(}], "readStates": [{"conversationId": "c", "unreadCount": 1, "mentionCount": 0}],
        "notifications": [)" + notification +
                             R"(], "mutes": [{"sourceType": "user", "sourceId": "2", "createdAt": "t"}],
        "privacy": {"dms": "friends", "invisible": true}, "blocks": [], "serverTs": 5,
        "notificationPrefs": {"dms": false}, "dmFolders": [{"id": "f", "title": "F"}],
        "railLayout": {"items": [{"serverId": "s"}]}, "defaultReaction": "🔥",
        "unreadReactions": [{"conversationId": "c", "count": 2}], "locale": "ru",
        "controlPins": {"items": [{"scenarioId": "x"}], "pins": [{"scenarioId": "x", "channelId": "ch", "serverId": "s"}]}})";
    talemo::test::expectRoundTrip<ReadySnapshot>(text.c_str());
    talemo::test::expectRoundTrip<ReactionUnreadPayload>(R"({"conversationId": "c", "count": 3})");
    EXPECT_EQ(ReactionUnreadPayload::fromJson(parseJson(R"({"conversationId": "c"})")).count, 0);
}

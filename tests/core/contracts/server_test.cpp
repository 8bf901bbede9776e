// Servers, server details, the rail layout, channels with their rules, roles, member pages and bans.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/json/codec.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

ChannelPayload channel(const std::string& extra) {
    return ChannelPayload::fromJson(
        parseJson(R"({"id": "1", "name": "c", "isPrivate": false, "position": 0)" + extra + "}"));
}

}  // namespace

TEST(ChannelPayload, DerivedFlagsLookAtTypeAndTheirFlag) {
    struct Case {
        const char* extra;
        bool hidesMembers;
        bool isEntry;
    };
    const Case cases[] = {
        {R"(, "type": "voice", "showMembers": false)", true, false},
        {R"(, "type": "voice", "showMembers": true)", false, false},
        {R"(, "type": "voice", "showMembers": null)", false, false},
        {R"(, "type": "voice")", false, false},
        {R"(, "type": "text", "showMembers": false)", false, false},
        {R"(, "type": "Voice", "showMembers": false, "createsRooms": true)", false, false},
        {R"(, "type": "voice", "createsRooms": true)", false, true},
        {R"(, "type": "voice", "createsRooms": false)", false, false},
        {R"(, "type": "text", "createsRooms": true)", false, false},
        {R"(, "type": "control", "createsRooms": true)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const ChannelPayload ch = channel(c.extra);
        EXPECT_EQ(ch.hidesMembers(), c.hidesMembers);
        EXPECT_EQ(ch.isEntry(), c.isEntry);
    }
}

TEST(ChannelPayload, RequiredFieldsOverwritesAndPosition) {
    EXPECT_THROW(ChannelPayload::fromJson(parseJson(R"({"id": "1", "name": "c", "type": "text", "position": 0})")),
                 TypeFailure);
    EXPECT_THROW(ChannelPayload::fromJson(parseJson(R"({"id": "1", "name": "c", "type": "text", "isPrivate": true})")),
                 TypeFailure);
    EXPECT_EQ(channel(R"(, "type": "text", "position": 3.7)").position, 3);

    const ChannelPayload plain = channel(R"(, "type": "text")");
    EXPECT_FALSE(plain.permissionOverwrites.has_value());
    EXPECT_TRUE(plain.toJson().at("permissionOverwrites").is_null());
    const ChannelPayload empty = channel(R"(, "type": "text", "permissionOverwrites": [])");
    EXPECT_EQ(empty.toJson().at("permissionOverwrites"), Json::array());
    EXPECT_NE(plain, empty);

    EXPECT_THROW(channel(R"(, "type": "text", "permissionOverwrites": [{"channelId": "1", "targetType": "role",
                                "targetId": "2", "permissionKey": "speak"}])"),
                 TypeFailure);
    // A broken reaction rule breaks the channel.
    EXPECT_THROW(channel(R"(, "type": "text", "reactions": {"mode": "selected", "selected": ["👍", 5]})"), TypeFailure);
}

TEST(ChannelReactionsPayload, ModeFallsBackToAll) {
    struct Case {
        const char* json;
        ChannelReactionMode mode;
    };
    const Case cases[] = {
        {R"({"mode": "standard_and_server"})", ChannelReactionMode::standardAndServer},
        {R"({"mode": "STANDARD_AND_SERVER"})", ChannelReactionMode::all},
        {R"({"mode": 3})", ChannelReactionMode::all},
        {R"({"mode": null})", ChannelReactionMode::all},
        {R"({})", ChannelReactionMode::all},
        {R"({"mode": "selected", "selected": ["👍"]})", ChannelReactionMode::selected},
        {R"({"mode": "off"})", ChannelReactionMode::off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ChannelReactionsPayload::fromJson(parseJson(c.json)).mode, c.mode);
    }
    EXPECT_EQ(ChannelReactionsPayload::fromJson(parseJson(R"({"mode": 3})")).toJson().dump(),
              R"({"mode":"all","selected":[]})");
}

TEST(ChannelCategoryPayload, OnlyTheIdIsRequired) {
    const auto category = ChannelCategoryPayload::fromJson(parseJson(R"({"id": "5"})"));
    EXPECT_FALSE(category.name.has_value());
    EXPECT_FALSE(category.defaultKind.has_value());
    EXPECT_EQ(category.position, 0);
    EXPECT_THROW(ChannelCategoryPayload::fromJson(parseJson(R"({"id": 5})")), TypeFailure);
}

TEST(ServerDetailPayload, ListsDefaultButCategoriesStayAbsent) {
    const auto detail = ServerDetailPayload::fromJson(parseJson(R"({"id": "1", "name": "S", "ownerId": "2"})"));
    EXPECT_TRUE(detail.channels.empty());
    EXPECT_TRUE(detail.members.empty());
    EXPECT_TRUE(detail.roles.empty());
    EXPECT_FALSE(detail.categories.has_value());
    EXPECT_FALSE(detail.memberCount.has_value());
    EXPECT_FALSE(detail.callRooms.has_value());
    EXPECT_TRUE(detail.toJson().at("categories").is_null());

    const auto rooms = ServerDetailPayload::fromJson(parseJson(R"({"id": "1", "name": "S", "ownerId": "2", "callRooms": {}})"));
    ASSERT_TRUE(rooms.callRooms.has_value());
    EXPECT_FALSE(rooms.callRooms->showcase);

    EXPECT_THROW(ServerDetailPayload::fromJson(parseJson(R"({"id": "1", "name": "S", "ownerId": "2", "roles": [{"id": "r"}]})")),
                 TypeFailure);
}

TEST(ServerRecords, ListEntriesMutualServersAndFolders) {
    const auto server = ServerPayload::fromJson(
        parseJson(R"({"id": "1", "name": "S", "ownerId": "2", "invitesPausedUntil": "infinity"})"));
    EXPECT_EQ(server.invitesPausedUntil, QStringLiteral("infinity"));
    EXPECT_FALSE(server.memberCount.has_value());
    EXPECT_FALSE(server.canInvite.has_value());
    EXPECT_EQ(MutualServerPayload::fromJson(parseJson(R"({"id": "1", "name": "S"})")).memberCount, 0);

    const auto folder = ServerFolderPayload::fromJson(parseJson("{}"));
    EXPECT_EQ(folder.toJson().dump(), R"({"id":"","name":"","color":null,"serverIds":[]})");
    EXPECT_THROW(RailLayoutPayload::fromJson(parseJson(R"({"items": [{"folder": {"serverIds": ["1", 2]}}]})")),
                 TypeFailure);
    const auto rail = RailLayoutPayload::fromJson(parseJson(R"({"items": [{"serverId": "1"}, {"folder": {"id": "f"}}, {}]})"));
    ASSERT_EQ(rail.items.size(), 3u);
    EXPECT_EQ(rail.items[1].folder->id, QStringLiteral("f"));
}

TEST(RoleRecords, RolesDuplicatesPagesAndBans) {
    EXPECT_THROW(RolePayload::fromJson(parseJson(R"({"id": "1", "name": "r", "position": 1, "hoist": false})")), TypeFailure);
    EXPECT_THROW(RolePayload::fromJson(parseJson(R"({"id": "1", "name": "r", "position": 1, "isDefault": false})")),
                 TypeFailure);
    const auto role = RolePayload::fromJson(parseJson(R"({"id": "1", "name": "r", "position": 1, "isDefault": false,
                                                          "hoist": true})"));
    EXPECT_EQ(role.toJson().at("permissions"), Json::array());

    const auto duplicate = RoleDuplicatePayload::fromJson(Json{{"role", role.toJson()}});
    EXPECT_TRUE(duplicate.roles.empty());
    EXPECT_TRUE(duplicate.overwrites.empty());
    EXPECT_THROW(RoleDuplicatePayload::fromJson(parseJson(R"({"roles": []})")), TypeFailure);

    const auto page = ServerMembersPagePayload::fromJson(parseJson("{}"));
    EXPECT_TRUE(page.members.empty());
    EXPECT_FALSE(page.next.has_value());
    EXPECT_EQ(page.memberCount, 0);
    EXPECT_EQ(page.onlineCount, 0);

    const auto ban = BanPayload::fromJson(parseJson(R"({"serverId": "s", "createdAt": "t", "reason": "",
        "user": {"id": "1", "username": "u", "displayName": "U"}})"));
    EXPECT_EQ(ban.reason, QString());
    EXPECT_THROW(BanPayload::fromJson(parseJson(R"({"serverId": "s", "createdAt": "t", "user": null})")), TypeFailure);
}

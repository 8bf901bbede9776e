// Invite records, the invite link settings and the server audit pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "contract_checks.h"
#include "core/contracts/invite.gen.h"
#include "core/contracts/invite_link_settings.h"
#include "core/contracts/server_audit.gen.h"
#include "core/json/codec.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using talemo::test::expectRoundTrip;
using talemo::test::without;
using namespace talemo::contracts;

namespace {

const char* const inviteJson =
    R"({"code": "abc", "url": "https://x/i/abc", "serverId": "1", "createdAt": "t"})";
const char* const userJson = R"({"id": "9", "username": "u", "displayName": "U"})";

}  // namespace

TEST(InviteRecords, RoundTrip) {
    expectRoundTrip<InvitePayload>(inviteJson);
    expectRoundTrip<InvitePayload>(
        R"({"code": "abc", "url": "u", "kind": "vanity", "serverId": "1", "channelId": "2", "channelName": "general",
            "inviter": {"id": "9", "username": "u", "displayName": "U"}, "uses": 3, "maxUses": 10,
            "maxAgeSeconds": 3600, "expiresAt": "e", "createdAt": "t", "temporary": true, "guest": true,
            "roleIds": ["r2", "r1"], "targetCount": 2})");
    expectRoundTrip<InvitePreviewPayload>(
        R"({"code": "c", "url": "u", "server": {"id": "1", "name": "S", "iconId": "i"},
            "channel": {"id": "2", "name": "g", "type": "text"}, "roles": [{"id": "r", "name": "R", "color": "#fff"}],
            "memberCount": 5, "onlineCount": 2, "paused": true, "isMember": false})");
    expectRoundTrip<InviteServerRef>(R"({"id": "1", "name": "S"})");
    expectRoundTrip<InviteChannelRef>(R"({"id": "1", "name": "g", "type": "voice"})");
    expectRoundTrip<InviteRoleRef>(R"({"id": "1", "name": "R"})");
    expectRoundTrip<InviteJoinPayload>(
        R"({"id": "1", "name": "S", "ownerId": "9", "landingChannelId": "2", "guestChannelId": "3"})");
    expectRoundTrip<InviteUsePayload>(
        R"({"user": {"id": "9", "username": "u", "displayName": "U"}, "usedAt": "t", "source": "link"})");
    expectRoundTrip<MemberJoinMethodPayload>(
        R"({"serverId": "1", "userId": "9", "source": "vanity", "code": "v"})");
    expectRoundTrip<ServerAuditPagePayload>(R"({})");
    expectRoundTrip<ServerAuditPagePayload>(
        R"({"entries": [{"id": "e", "action": "member_roles", "actorId": "9", "targetId": "8",
                         "changes": {"added": ["Mod", 3], "removed": []}, "reason": "r", "createdAt": "t"}],
            "users": [{"id": "8", "username": "v", "displayName": "V"}], "actors": [], "next": "e"})");
    expectRoundTrip<ServerAuditEntryPayload>(R"({"id": "e", "action": "x", "createdAt": "t"})");
}

TEST(InviteRecords, DefaultsAndRequiredFields) {
    const InvitePayload invite = InvitePayload::fromJson(parseJson(inviteJson));
    EXPECT_EQ(invite.kind, QStringLiteral("normal"));
    EXPECT_EQ(invite.uses, 0);
    EXPECT_EQ(invite.targetCount, 0);
    EXPECT_FALSE(invite.temporary);
    EXPECT_FALSE(invite.guest);
    EXPECT_TRUE(invite.roleIds.empty());
    EXPECT_FALSE(invite.maxUses.has_value());
    const Json written = invite.toJson();
    EXPECT_EQ(written.at("kind"), "normal");
    EXPECT_EQ(written.at("uses"), 0);
    EXPECT_EQ(written.at("targetCount"), 0);
    EXPECT_EQ(written.at("temporary"), false);
    EXPECT_EQ(written.at("roleIds"), Json::array());
    EXPECT_TRUE(written.at("maxUses").is_null());
    // Invite codes and the links that carry them stay out of text forms.
    EXPECT_FALSE(invite.toString().contains(QStringLiteral("abc")));

    // Each reader with an object it must refuse.
    const auto invite_ = [](const Json& j) { InvitePayload::fromJson(j); };
    const auto preview_ = [](const Json& j) { InvitePreviewPayload::fromJson(j); };
    const auto use_ = [](const Json& j) { InviteUsePayload::fromJson(j); };
    const auto join_ = [](const Json& j) { InviteJoinPayload::fromJson(j); };
    Json badRole = parseJson(inviteJson);
    badRole["roleIds"] = Json::array({"r1", 2});
    Json badInviter = parseJson(inviteJson);
    badInviter["inviter"] = parseJson(R"({"id": "9"})");
    const char* preview = R"({"code": "c", "url": "u", "server": {"id": "1", "name": "S"}})";
    const char* use =
        R"({"user": {"id": "9", "username": "u", "displayName": "U"}, "usedAt": "t", "source": "s"})";
    const char* join = R"({"id": "1", "name": "S", "ownerId": "9"})";
    const std::tuple<const char*, std::function<void(const Json&)>, Json> failures[] = {
        {"invite code", invite_, without(inviteJson, "code")},
        {"invite url", invite_, without(inviteJson, "url")},
        {"invite serverId", invite_, without(inviteJson, "serverId")},
        {"invite createdAt", invite_, without(inviteJson, "createdAt")},
        {"invite role ids", invite_, badRole},
        {"invite inviter", invite_, badInviter},
        {"preview server", preview_, without(preview, "server")},
        {"use user", use_, without(use, "user")},
        {"use usedAt", use_, without(use, "usedAt")},
        {"use source", use_, without(use, "source")},
        {"join id", join_, without(join, "id")},
        {"join name", join_, without(join, "name")},
        {"join ownerId", join_, without(join, "ownerId")},
    };
    for (const auto& [what, read, json] : failures) {
        SCOPED_TRACE(what);
        EXPECT_THROW(read(json), TypeFailure);
    }

    const InvitePreviewPayload read = InvitePreviewPayload::fromJson(parseJson(preview));
    EXPECT_FALSE(read.isMember.has_value());
    EXPECT_EQ(read.memberCount, 0);
    EXPECT_TRUE(read.roles.empty());
    Json member = parseJson(preview);
    member["isMember"] = false;
    EXPECT_NE(InvitePreviewPayload::fromJson(member), read);
}

TEST(InviteJoinPayload, ServerEntryCarriesNoDetail) {
    const auto joined = InviteJoinPayload::fromJson(
        parseJson(R"({"id": "1", "name": "S", "ownerId": "9", "iconId": "i", "landingChannelId": "2"})"));
    EXPECT_EQ(joined.server(),
              (ServerPayload{.id = "1", .name = "S", .ownerId = "9", .iconId = QStringLiteral("i")}));
    EXPECT_FALSE(joined.server().memberCount.has_value());
    EXPECT_FALSE(joined.server().invitesPausedUntil.has_value());
    EXPECT_FALSE(joined.server().vanityCode.has_value());
    EXPECT_FALSE(InviteJoinPayload::fromJson(parseJson(R"({"id": "1", "name": "S", "ownerId": "9"})"))
                     .server()
                     .iconId);
}

TEST(InviteLinkSettings, WireHoursEqualityAndCopies) {
    const std::pair<std::optional<double>, const char*> hours[] = {
        {168.0, "168"}, {24.0, "24"}, {0.5, "0.5"}, {1.0, "1"}, {-2.0, "-2"}, {std::nullopt, nullptr}};
    for (const auto& [expiry, wire] : hours) {
        SCOPED_TRACE(wire ? wire : "none");
        const auto sent = InviteLinkSettings{.expiryHours = expiry}.wireHours();
        if (wire == nullptr) {
            EXPECT_FALSE(sent.has_value());
        } else {
            ASSERT_TRUE(sent.has_value());
            EXPECT_EQ(sent->toJson().dump(), wire);
        }
    }
    const auto nan = InviteLinkSettings{.expiryHours = std::nan("")}.wireHours();
    ASSERT_TRUE(nan.has_value());
    EXPECT_FALSE(nan->isInteger());
    EXPECT_FALSE(InviteLinkSettings{.expiryHours = 1e300}.wireHours()->isInteger());

    const InviteLinkSettings a{.expiryHours = 168, .roleIds = {QStringLiteral("r1"), QStringLiteral("r2")}};
    QSet<QString> reversed;
    reversed.insert(QStringLiteral("r2"));
    reversed.insert(QStringLiteral("r1"));
    const InviteLinkSettings b{.expiryHours = 168, .roleIds = reversed};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, (InviteLinkSettings{.expiryHours = 168, .targetIds = a.roleIds}));
    EXPECT_NE(a.hash(), (InviteLinkSettings{.expiryHours = 168, .targetIds = a.roleIds}).hash());

    const InviteLinkSettings limited = a.copyWith({.maxUses = std::int64_t{5}, .guest = true});
    EXPECT_EQ(limited.maxUses, 5);
    EXPECT_TRUE(limited.guest);
    EXPECT_EQ(limited.roleIds, a.roleIds);
    const InviteLinkSettings unlimited =
        limited.copyWith({.expiryHours = talemo::clear, .maxUses = talemo::clear});
    EXPECT_FALSE(unlimited.maxUses.has_value());
    EXPECT_FALSE(unlimited.expiryHours.has_value());
    EXPECT_EQ(a.copyWith({}), a);
}

TEST(ServerAuditRecords, PagesAndEntries) {
    const ServerAuditPagePayload empty = ServerAuditPagePayload::fromJson(parseJson("{}"));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(empty.users.empty());
    EXPECT_FALSE(empty.actors.has_value());
    EXPECT_FALSE(empty.next.has_value());
    EXPECT_EQ(empty.toJson().dump(), R"({"entries":[],"users":[],"actors":null,"next":null})");
    EXPECT_NE(ServerAuditPagePayload::fromJson(parseJson(R"({"actors": []})")), empty);

    const char* entry = R"({"id": "e", "action": "some_future_action", "createdAt": "t"})";
    const ServerAuditEntryPayload read = ServerAuditEntryPayload::fromJson(parseJson(entry));
    EXPECT_EQ(read.action, QStringLiteral("some_future_action"));
    EXPECT_FALSE(read.changes.has_value());
    for (const char* key : {"id", "action", "createdAt"}) {
        SCOPED_TRACE(key);
        Json page = parseJson(R"({"entries": []})");
        page["entries"].push_back(without(entry, key));
        EXPECT_THROW(ServerAuditPagePayload::fromJson(page), TypeFailure);
    }
    Json badChanges = parseJson(entry);
    badChanges["changes"] = Json::array({"code"});
    EXPECT_THROW(ServerAuditEntryPayload::fromJson(badChanges), TypeFailure);

    Json changes = parseJson(entry);
    changes["changes"] = parseJson(R"({"to": "new", "from": "old", "seconds": 61.5})");
    Json reordered = parseJson(entry);
    reordered["changes"] = parseJson(R"({"seconds": 61.5, "from": "old", "to": "new"})");
    EXPECT_EQ(ServerAuditEntryPayload::fromJson(changes), ServerAuditEntryPayload::fromJson(reordered));
    EXPECT_EQ(ServerAuditEntryPayload::fromJson(changes).changes->value(QStringLiteral("seconds"))->json(),
              61.5);

    Json withUsers = parseJson("{}");
    withUsers["users"] = Json::array({parseJson(userJson), parseJson(R"({"id": "8"})")});
    EXPECT_THROW(ServerAuditPagePayload::fromJson(withUsers), TypeFailure);
}

// Users, members and user tags.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/user.gen.h"
#include "core/contracts/user_tag.h"
#include "core/json/codec.h"
#include "core/json/json_equality.h"

using talemo::Json;
using talemo::json::jsonEquals;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(UserPayload, ReadsDefaultsAndFailsOnMissingNames) {
    const UserPayload user =
        UserPayload::fromJson(parseJson(R"({"id": "1", "username": "ann", "displayName": "Ann"})"));
    EXPECT_EQ(user.discriminator, QStringLiteral("0000"));
    EXPECT_FALSE(user.avatarId.has_value());
    EXPECT_FALSE(user.deleted);
    EXPECT_FALSE(user.system);
    EXPECT_EQ(UserPayload::fromJson(parseJson(
                  R"({"id": "1", "username": "ann", "displayName": "Ann", "discriminator": null})")),
              user);

    EXPECT_THROW(UserPayload::fromJson(parseJson(R"({"id": "1", "username": "ann"})")), TypeFailure);
    EXPECT_THROW(UserPayload::fromJson(parseJson(R"({"id": 17, "username": "ann", "displayName": "Ann"})")),
                 TypeFailure);
    EXPECT_THROW(UserPayload::fromJson(
                     parseJson(R"({"id": "1", "username": "ann", "displayName": "Ann", "deleted": "true"})")),
                 TypeFailure);

    EXPECT_EQ(user.toString(),
              QStringLiteral("UserPayload(id: 1, username: ann, discriminator: 0000, displayName: Ann, "
                             "avatarId: null, status: null, lastSeenAt: null, deleted: false, "
                             "system: false)"));
}

TEST(UserPayload, WritesBackTheTextsItRead) {
    const Json input =
        parseJson(R"({"id": "1", "username": "ann", "displayName": "Ann", "lastSeenAt": "not a time",
                                     "status": "away", "extra": 5})");
    const Json written = UserPayload::fromJson(input).toJson();
    EXPECT_EQ(written.dump(),
              R"({"id":"1","username":"ann","discriminator":"0000","displayName":"Ann","avatarId":null,)"
              R"("status":"away","lastSeenAt":"not a time","deleted":false,"system":false})");
}

TEST(UserPayload, PresenceChangesAreCopies) {
    const UserPayload user = UserPayload::fromJson(parseJson(
        R"({"id": "1", "username": "ann", "displayName": "Ann", "status": "offline", "lastSeenAt": "2024-05-01T10:00:00Z"})"));
    const UserPayload online =
        user.copyWith({.status = QStringLiteral("online"), .lastSeenAt = talemo::clear});
    EXPECT_EQ(online.status, QStringLiteral("online"));
    EXPECT_FALSE(online.lastSeenAt.has_value());
    EXPECT_EQ(online.copyWith({.status = QStringLiteral("offline"),
                               .lastSeenAt = QStringLiteral("2024-05-01T10:00:00Z")}),
              user);
}

TEST(ServerMemberPayload, TellsAbsentFlagsFromFalse) {
    const ServerMemberPayload member = ServerMemberPayload::fromJson(
        parseJson(R"({"id": "1", "username": "ann", "displayName": "Ann", "serverId": "9"})"));
    EXPECT_FALSE(member.voiceMuted.has_value());
    EXPECT_FALSE(member.isBot);
    EXPECT_FALSE(member.guest);
    EXPECT_TRUE(member.roleIds.empty());
    const Json written = member.toJson();
    EXPECT_TRUE(written.at("voiceMuted").is_null());
    EXPECT_EQ(written.at("isBot"), false);
    EXPECT_EQ(written.at("guest"), false);
    EXPECT_EQ(written.at("roleIds"), Json::array());
    EXPECT_FALSE(written.contains("serverId"));

    const ServerMemberPayload muted = ServerMemberPayload::fromJson(parseJson(
        R"({"id": "1", "username": "ann", "displayName": "Ann", "voiceMuted": false, "roleIds": ["r2", "r1"]})"));
    EXPECT_EQ(muted.voiceMuted, false);
    EXPECT_NE(muted, member);
    EXPECT_EQ(muted.roleIds.front(), QStringLiteral("r2"));
    EXPECT_THROW(ServerMemberPayload::fromJson(parseJson(
                     R"({"id": "1", "username": "ann", "displayName": "Ann", "roleIds": ["r1", 2]})")),
                 TypeFailure);
    EXPECT_THROW(ServerMemberPayload::fromJson(
                     parseJson(R"({"id": "1", "username": "ann", "displayName": "Ann", "roleIds": [null]})")),
                 TypeFailure);
}

TEST(ServerMemberPayload, ReadsInListsAsAWhole) {
    const Json list = parseJson(R"([{"id": "1", "username": "a", "displayName": "A"},
                                    {"id": "2", "username": "b", "displayName": "B", "isBot": true}])");
    const auto members =
        talemo::json::fromJson<talemo::json::List<ServerMemberPayload>>(list, "server:member-lookup");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(members[1].isBot);
    EXPECT_TRUE(jsonEquals(talemo::json::toJson(members).at(1).at("isBot"), true));
    EXPECT_THROW(
        talemo::json::fromJson<talemo::json::List<ServerMemberPayload>>(parseJson(R"([{"id": "1"}])"), "x"),
        TypeFailure);
    EXPECT_THROW(talemo::json::fromJson<talemo::json::List<ServerMemberPayload>>(parseJson("null"), "x"),
                 TypeFailure);

    // A filtered list: anything but a list is empty, elements that are not objects are left out.
    using talemo::json::Read;
    const auto filtered = talemo::json::fromJson<talemo::json::List<ServerMemberPayload>>(
        parseJson(R"([1, {"id": "1", "username": "a", "displayName": "A"}, "x"])"), "x", Read::lenientSkip);
    EXPECT_EQ(filtered.size(), 1u);
    EXPECT_TRUE(talemo::json::fromJson<talemo::json::List<ServerMemberPayload>>(parseJson(R"("x")"), "x",
                                                                                Read::lenientSkip)
                    .empty());
}

TEST(UserTag, TestsFormatsAndParsesTags) {
    struct Disc {
        const char* text;
        bool valid;
    };
    const Disc discs[] = {{"1234", true},   {"0001", true},    {"0000", false},     {"12", false},
                          {"12345", false}, {"1234\n", false}, {"１２３４", false}, {"", false},
                          {"12a4", false},  {" 123", false}};
    for (const Disc& d : discs) {
        SCOPED_TRACE(d.text);
        EXPECT_EQ(isDiscriminator(QString::fromUtf8(d.text)), d.valid);
    }

    EXPECT_EQ(formatUserTag(u"ann", u"0000"), QStringLiteral("ann#0000"));
    EXPECT_EQ(userTag(u"ann", u"0000"), QStringLiteral("ann"));
    EXPECT_EQ(userTag(u"ann", u"0042"), QStringLiteral("ann#0042"));
    EXPECT_EQ(userTag(u"ann", u"42"), QStringLiteral("ann"));
    EXPECT_EQ(tagSubtitle(u"ann", u"0042"), QStringLiteral("ann#0042"));
    EXPECT_EQ(tagSubtitle(u"ann", u"0000"), QString());
    EXPECT_EQ(discriminatorLabel(u"0042"), QStringLiteral("#0042"));
    EXPECT_EQ(discriminatorLabel(u"0000"), QString());

    struct Parse {
        const char* text;
        const char* username;  // null: absent
        const char* discriminator;
    };
    const Parse parses[] = {
        {"  ann # 1234  ", "ann", "1234"}, {"a#b#1234", "a#b", "1234"},
        {"ann#1234", "ann", "1234"},       {"\u00a0ann\u3000#\ufeff1234\u2003", "ann", "1234"},
        {"#1234", nullptr, nullptr},       {"  #1234", nullptr, nullptr},
        {"ann#0000", nullptr, nullptr},    {"ann#", nullptr, nullptr},
        {"ann#12", nullptr, nullptr},      {"ann", nullptr, nullptr},
        {"   ", nullptr, nullptr},         {"", nullptr, nullptr},
        {"ann#1234#", nullptr, nullptr},
    };
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        const auto parsed = parseUserTag(QString::fromUtf8(p.text));
        if (p.username == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->username, QString::fromUtf8(p.username));
            EXPECT_EQ(parsed->discriminator, QString::fromUtf8(p.discriminator));
        }
    }
}

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/permissions/channel_rights.h"

namespace talemo::permissions {
namespace {

using contracts::ChannelPermissionOverwritePayload;
using Rows = std::optional<json::List<ChannelPermissionOverwritePayload>>;

ChannelPermissionOverwritePayload row(const char* type, const char* id, const char* key, const char* effect) {
    return {.channelId = QStringLiteral("c1"),
            .targetType = QString::fromLatin1(type),
            .targetId = QString::fromLatin1(id),
            .permissionKey = QString::fromLatin1(key),
            .effect = QString::fromLatin1(effect)};
}

OverwriteSlot slot(const char* id, const char* key, const char* type = "role") {
    return {QString::fromLatin1(id), QString::fromLatin1(key), QString::fromLatin1(type)};
}

std::optional<QString> eff(const char* e) {
    return e ? std::optional<QString>(QString::fromLatin1(e)) : std::nullopt;
}

contracts::ServerDetailPayload server() {
    return contracts::ServerDetailPayload::fromJson(Json::parse(R"({
      "id": "s1", "name": "S", "ownerId": "owner",
      "roles": [
        {"id": "everyone", "name": "@everyone", "position": 0, "isDefault": true, "hoist": false, "permissions": []},
        {"id": "low", "name": "Low", "position": 1, "isDefault": false, "hoist": false, "permissions": []},
        {"id": "mid", "name": "Mid", "position": 2, "isDefault": false, "hoist": false, "permissions": ["manage_roles"]},
        {"id": "high", "name": "High", "position": 3, "isDefault": false, "hoist": false, "permissions": []}
      ],
      "members": [
        {"id": "owner", "username": "olga", "displayName": "olga", "discriminator": "0001", "roleIds": [], "guest": false},
        {"id": "m", "username": "mark", "displayName": "mark", "discriminator": "0002", "roleIds": ["mid"], "guest": false},
        {"id": "z", "username": "zed", "displayName": "zed", "nickname": "Alf", "discriminator": "0003", "roleIds": ["low"], "guest": false},
        {"id": "e", "username": "eve", "displayName": "eve", "nickname": "", "discriminator": "0004", "roleIds": [], "guest": false}
      ],
      "channels": [], "categories": []
    })"));
}

std::vector<QString> summary(const std::vector<ChannelPermissionOverwritePayload>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) out.push_back(r.targetId + ':' + r.permissionKey + '=' + r.effect);
    return out;
}

TEST(ChannelRightsDraft, SettingBackToTheStoredValueLeavesNoChange) {
    const StoredOverwrites stored = overwritesBySlot(Rows{{row("role", "low", "speak", "deny")}});
    ChannelRightsDraft draft;
    draft.set(stored, slot("low", "speak"), eff("allow"));
    EXPECT_FALSE(draft.empty());
    EXPECT_EQ(draft.effect(stored, slot("low", "speak")), eff("allow"));
    draft.set(stored, slot("low", "speak"), eff("deny"));
    EXPECT_TRUE(draft.empty());
    // Removing a row that is not stored is no change either.
    draft.set(stored, slot("mid", "speak"), std::nullopt);
    EXPECT_TRUE(draft.empty());
}

TEST(ChannelRightsDraft, ClearOfATargetWithoutRowsLeavesNoTrace) {
    const StoredOverwrites stored = overwritesBySlot(Rows{{row("role", "low", "speak", "deny")}});
    ChannelRightsDraft draft;
    const RightsTarget zed{QStringLiteral("z"), QStringLiteral("member")};
    draft.add(zed);
    draft.set(stored, slot("z", "speak", "member"), eff("allow"));
    draft.clear(stored, zed, {QStringLiteral("speak"), QStringLiteral("connect")});
    EXPECT_TRUE(draft.empty());
    EXPECT_TRUE(draft.added().empty());
    const auto s = server();
    const auto targets = rightTargets(&s, draft, {QStringLiteral("speak")}, stored);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), zed), 0);
    // Clearing a target with a stored row removes that row on save.
    draft.clear(stored, {QStringLiteral("low"), QStringLiteral("role")}, {QStringLiteral("speak")});
    ASSERT_EQ(draft.edits().size(), 1u);
    EXPECT_EQ(draft.edits()[0].second, std::nullopt);
}

TEST(ChannelRightsDraft, MergeKeepsTheStoredOrderAndAppendsNewRowsInEditOrder) {
    const Rows rows{{row("role", "low", "speak", "deny"), row("member", "z", "connect", "allow"),
                     row("role", "mid", "speak", "allow")}};
    const StoredOverwrites stored = overwritesBySlot(rows);
    ChannelRightsDraft draft;
    draft.set(stored, slot("zz", "speak"), eff("deny"));              // new, first edited
    draft.set(stored, slot("low", "speak"), eff("allow"));            // changed in place
    draft.set(stored, slot("aa", "speak"), eff("allow"));             // new, edited second
    draft.set(stored, slot("z", "connect", "member"), std::nullopt);  // removed
    draft.set(stored, slot("nobody", "speak"), std::nullopt);         // removal of nothing: no row
    const auto merged = mergeOverwrites(QStringLiteral("c1"), rows, draft.edits());
    EXPECT_EQ(summary(merged), (std::vector<QString>{"low:speak=allow", "mid:speak=allow", "zz:speak=deny",
                                                     "aa:speak=allow"}));
    EXPECT_EQ(draft.edits().size(), 4u);  // the caller's edits are kept
}

TEST(ChannelRightsDraft, AccessEdits) {
    const StoredOverwrites base = overwritesBySlot(
        Rows{{row("role", "everyone", "view_channel", "deny"), row("role", "low", "view_channel", "allow"),
              row("member", "z", "view_channel", "allow"), row("role", "low", "speak", "allow")}});
    const QSet<QString> roles{QStringLiteral("everyone"), QStringLiteral("low"), QStringLiteral("mid")};
    struct Case {
        const char* name;
        QSet<QString> members;
        QSet<QString> roleIds;
        std::optional<QString> everyone;
        StoredOverwrites stored;
        bool makePrivate;
        OverwriteEdits expected;
    };
    const std::vector<Case> cases{
        {"no default role", {}, {}, std::nullopt, base, true, {}},
        {"public lifts only the default denial",
         {},
         {},
         QStringLiteral("everyone"),
         base,
         false,
         {{slot("everyone", "view_channel"), std::nullopt}}},
        {"public when already public", {}, {}, QStringLiteral("everyone"), {}, false, {}},
        {"private with nobody chosen",
         {},
         {},
         QStringLiteral("everyone"),
         base,
         true,
         {{slot("low", "view_channel"), std::nullopt}, {slot("z", "view_channel", "member"), std::nullopt}}},
        {"private from public",
         {QStringLiteral("z")},
         {QStringLiteral("mid"), QStringLiteral("gone")},
         QStringLiteral("everyone"),
         {},
         true,
         {{slot("everyone", "view_channel"), eff("deny")},
          {slot("mid", "view_channel"), eff("allow")},
          {slot("z", "view_channel", "member"), eff("allow")}}},
        {"private keeps the chosen",
         {QStringLiteral("z")},
         {QStringLiteral("low")},
         QStringLiteral("everyone"),
         base,
         true,
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accessEdits(c.members, c.roleIds, c.everyone, c.stored, c.makePrivate, roles), c.expected)
            << c.name;
    }
}

TEST(ChannelRightsDraft, TargetOrder) {
    const auto s = server();
    const StoredOverwrites stored =
        overwritesBySlot(Rows{{row("member", "z", "speak", "allow"), row("role", "gone", "speak", "deny"),
                               row("role", "low", "speak", "deny"), row("member", "left", "speak", "deny"),
                               row("role", "high", "send_messages", "deny")}});
    ChannelRightsDraft draft;
    draft.set(stored, slot("m", "speak", "member"), eff("allow"));
    draft.add({QStringLiteral("mid"), QStringLiteral("role")});
    draft.add({QStringLiteral("e"), QStringLiteral("member")});
    std::vector<QString> order;
    for (const auto& t : rightTargets(&s, draft, {QStringLiteral("speak")}, stored)) order.push_back(t.id);
    // The default role first (no row names it), roles by position, gone roles by id, members by label
    // ("Alf", "eve", "mark"), members not loaded by id; "high" has rows only for a key not offered.
    EXPECT_EQ(order, (std::vector<QString>{"everyone", "mid", "low", "gone", "z", "e", "m", "left"}));
}

TEST(ChannelRightsDraft, FollowDropsEditsOfGoneRolesButKeepsTheirRemovals) {
    const StoredOverwrites before = overwritesBySlot(Rows{{row("role", "low", "speak", "deny")}});
    ChannelRightsDraft draft;
    draft.set(before, slot("mid", "speak"), eff("allow"));
    draft.set(before, slot("low", "speak"), std::nullopt);
    draft.set(before, slot("z", "speak", "member"), eff("allow"));
    draft.set(before, slot("high", "speak"), eff("deny"));
    draft.add({QStringLiteral("mid"), QStringLiteral("role")});
    draft.add({QStringLiteral("z"), QStringLiteral("member")});
    // "mid" and "low" are deleted; "high" got the same row on the server meanwhile.
    StoredOverwrites after = before;
    after[slot("high", "speak")] = QStringLiteral("deny");
    draft.follow(after, {QStringLiteral("everyone"), QStringLiteral("high")});
    EXPECT_EQ(draft.edits(), (OverwriteEdits{{slot("low", "speak"), std::nullopt},
                                             {slot("z", "speak", "member"), eff("allow")}}));
    EXPECT_EQ(draft.added(), (std::set<RightsTarget>{{QStringLiteral("z"), QStringLiteral("member")}}));
}

TEST(ChannelRightsDraft, GivesGroupsWhoMayEditAndLabels) {
    struct GiveCase {
        const char* stored;
        const char* chosen;
        bool gives;
    };
    for (const GiveCase& c : std::vector<GiveCase>{{"deny", nullptr, true},
                                                   {"allow", nullptr, false},
                                                   {nullptr, "deny", false},
                                                   {"allow", "allow", false},
                                                   {nullptr, "allow", true}}) {
        EXPECT_EQ(rightChangeGives(eff(c.stored), eff(c.chosen)), c.gives)
            << (c.stored ? c.stored : "none") << " -> " << (c.chosen ? c.chosen : "none");
    }
    contracts::ChannelPayload voice = contracts::ChannelPayload::fromJson(
        Json::parse(R"({"id": "v", "name": "V", "type": "voice", "position": 0, "isPrivate": false})"));
    auto groups = channelRightGroups(voice);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, ChannelRightGroup::voice);
    voice = voice.copyWith({.conversationId = QStringLiteral("conv")});
    groups = channelRightGroups(voice);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, ChannelRightGroup::voice);
    EXPECT_EQ(groups[1].first, ChannelRightGroup::messages);
    EXPECT_FALSE(channelRightsOffered(voice.copyWith({.locked = true})));

    const auto s = server();
    const std::optional<QString> mark = QStringLiteral("m");
    struct EditCase {
        RightsTarget target;
        bool editable;
    };
    for (const EditCase& c : std::vector<EditCase>{{{"low", "role"}, true},
                                                   {{"mid", "role"}, false},
                                                   {{"everyone", "role"}, true},
                                                   {{"deleted", "role"}, true},
                                                   {{"m", "member"}, true},
                                                   {{"z", "member"}, true},
                                                   {{"owner", "member"}, false}}) {
        EXPECT_EQ(canEditRightsTarget(&s, mark, c.target), c.editable) << c.target.id.toStdString();
    }
    EXPECT_FALSE(canEditRightsTarget(&s, std::nullopt, {QStringLiteral("low"), QStringLiteral("role")}));
    EXPECT_TRUE(
        canEditRightsTarget(&s, QStringLiteral("owner"), {QStringLiteral("high"), QStringLiteral("role")}));

    EXPECT_EQ(memberLabel(s.members[3]), QStringLiteral("eve"));
    EXPECT_EQ(memberLabel(s.members[2]), QStringLiteral("Alf"));
    ChannelRightsDraft draft;
    const StoredOverwrites stored = overwritesBySlot(Rows{{row("role", "low", "speak", "deny")}});
    draft.set(stored, slot("low", "connect"), eff("allow"));
    EXPECT_EQ(rightCounts(draft, {QStringLiteral("speak"), QStringLiteral("connect")}, stored,
                          {QStringLiteral("low"), QStringLiteral("role")}),
              (RightCounts{1, 1}));
}

}  // namespace
}  // namespace talemo::permissions

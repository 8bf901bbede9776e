#include "core/permissions/permissions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/json/json_fwd.h"

namespace talemo::permissions {
namespace {

using contracts::ChannelPayload;
using contracts::RolePayload;
using contracts::ServerDetailPayload;
using contracts::ServerMemberPayload;

// A small world: owner "o"; roles everyone (default, 0), mod (5, hoist, colour), admin (9); members.
Json role(const char* id, int position, std::vector<std::string> keys, bool isDefault = false,
          bool hoist = false, std::optional<std::string> color = std::nullopt) {
    Json r{{"id", id},       {"name", id},         {"position", position}, {"isDefault", isDefault},
           {"hoist", hoist}, {"permissions", keys}};
    if (color) r["color"] = *color;
    return r;
}
Json member(const char* id, std::vector<std::string> roles, bool guest = false) {
    return Json{{"id", id}, {"username", id}, {"displayName", id}, {"roleIds", roles}, {"guest", guest}};
}
Json row(const char* type, const char* target, const char* key, const char* effect) {
    return Json{{"channelId", "c1"},
                {"targetType", type},
                {"targetId", target},
                {"permissionKey", key},
                {"effect", effect}};
}
ChannelPayload channel(std::vector<Json> rows, const char* type = "text", Json extra = Json::object()) {
    Json c{{"id", "c1"},
           {"name", "c1"},
           {"type", type},
           {"isPrivate", false},
           {"position", 0},
           {"conversationId", "conv-1"},
           {"permissionOverwrites", rows}};
    for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
    return ChannelPayload::fromJson(c);
}
ServerDetailPayload world(std::vector<Json> channels = {}) {
    Json d{{"id", "s1"},
           {"name", "S"},
           {"ownerId", "o"},
           {"roles",
            {role("everyone", 0, {"view_channel", "send_messages"}, true),
             role("mod", 5, {"manage_messages", "kick_members", "manage_roles"}, false, true, "#ff0000"),
             role("admin", 9, {"ban_members", "manage_roles", "mute_members"}, false, true, ""),
             role("low", 2, {"attach_files"})}},
           {"members",
            {member("o", {}), member("m", {"everyone", "mod"}), member("a", {"everyone", "admin", "mod"}),
             member("u", {"everyone"}), member("g", {"everyone"}, true), member("n", {})}},
           {"channels", channels}};
    return ServerDetailPayload::fromJson(d);
}

std::set<QString> keysOf(const PermissionSet& set) {
    return std::set<QString>(set.begin(), set.end());
}

TEST(Permissions, EditorListAndOwnerSetHoldTheSameTwentyThreeKeys) {
    std::set<QString> editor, owner;
    for (const auto& d : kPermissionDefinitions)
        editor.insert(QString::fromLatin1(d.key.data(), qsizetype(d.key.size())));
    for (auto k : kOwnerKeys) owner.insert(QString::fromLatin1(k.data(), qsizetype(k.size())));
    EXPECT_EQ(editor.size(), 23u);
    EXPECT_EQ(editor, owner);
    EXPECT_EQ(keysOf(ownerPermissions()), owner);
    EXPECT_EQ(channelRightKeys().size(), 9u);
}

struct ChannelCase {
    const char* name;
    const char* user;
    std::vector<Json> rows;
    const char* key;
    bool holds;
};

TEST(Permissions, ChannelTiersApplyDenialsBeforeGrantsAndLaterTiersWin) {
    const std::vector<ChannelCase> cases{
        {"no rows: server level", "u", {}, "send_messages", true},
        {"owner ignores denials",
         "o",
         {row("member", "o", "view_channel", "deny"), row("role", "everyone", "view_channel", "deny")},
         "view_channel",
         true},
        {"default role deny",
         "u",
         {row("role", "everyone", "send_messages", "deny")},
         "send_messages",
         false},
        {"grant beats deny inside the roles tier",
         "a",
         {row("role", "mod", "speak", "deny"), row("role", "admin", "speak", "allow")},
         "speak",
         true},
        {"grant beats deny whatever the order",
         "a",
         {row("role", "admin", "speak", "allow"), row("role", "mod", "speak", "deny")},
         "speak",
         true},
        {"member row beats default allow",
         "u",
         {row("role", "everyone", "attach_files", "allow"), row("member", "u", "attach_files", "deny")},
         "attach_files",
         false},
        {"member allow beats role deny",
         "m",
         {row("role", "mod", "attach_files", "deny"), row("member", "m", "attach_files", "allow")},
         "attach_files",
         true},
        {"role row beats default row",
         "m",
         {row("role", "everyone", "use_ai", "deny"), row("role", "mod", "use_ai", "allow")},
         "use_ai",
         true},
        {"odd effect changes nothing",
         "u",
         {row("role", "everyone", "send_messages", "maybe")},
         "send_messages",
         true},
        {"a role the member lacks does not apply",
         "u",
         {row("role", "mod", "send_messages", "deny")},
         "send_messages",
         true},
        {"denial removes a server-level key",
         "m",
         {row("role", "mod", "manage_messages", "deny")},
         "manage_messages",
         false},
        {"unknown user gets the default role's rows",
         "x",
         {row("role", "everyone", "view_channel", "allow")},
         "view_channel",
         true},
        {"unknown user gets nothing else",
         "x",
         {row("role", "everyone", "view_channel", "allow")},
         "send_messages",
         false},
    };
    const ServerDetailPayload d = world();
    for (const auto& c : cases) {
        const ChannelPayload ch = channel(c.rows);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(computeChannelPermissions(&d, QString::fromLatin1(c.user), &ch).contains(key), c.holds)
            << c.name;
        // The one-key check the member panel uses answers as the whole set does, for every loaded member.
        const ChannelKeyCheck check(d, &ch, key);
        for (const ServerMemberPayload& m : d.members)
            EXPECT_EQ(check.allows(m), channelPermissionsOf(d, m, &ch).contains(key))
                << c.name << ", member " << m.id.toStdString();
    }
    const ChannelPayload only = channel({row("role", "everyone", "view_channel", "allow")});
    EXPECT_EQ(keysOf(computeChannelPermissions(&d, QStringLiteral("x"), &only)),
              std::set<QString>{"view_channel"});
    EXPECT_TRUE(computeMemberPermissions(&d, QStringLiteral("x")).isEmpty());
    // A loaded member whose roles leave out the default role holds nothing of it, but its rows reach them.
    EXPECT_TRUE(computeMemberPermissions(&d, QStringLiteral("n")).isEmpty());
    EXPECT_EQ(keysOf(computeChannelPermissions(&d, QStringLiteral("n"), &only)),
              std::set<QString>{"view_channel"});
    EXPECT_EQ(computeChannelPermissions(&d, QStringLiteral("o"), &only).size(), 23);
}

struct ServerLevelCase {
    const char* name;
    const char* user;
    std::set<QString> keys;
};

TEST(Permissions, ServerLevelKeysComeOnlyFromTheRolesAMemberHolds) {
    Json d = world().toJson();
    d["members"].push_back(member("ghost", {"gone", "low"}));
    d["members"].push_back(member("twice", {"everyone", "everyone"}));
    d["members"].push_back(member("lowonly", {"low"}));
    // A later role with the same id replaces an earlier one.
    d["roles"].push_back(role("low", 2, {"speak"}));
    const ServerDetailPayload server = ServerDetailPayload::fromJson(d);
    const std::vector<ServerLevelCase> cases{
        {"the default role counts when its id is among the roles", "u", {"view_channel", "send_messages"}},
        {"a guest holding the default role", "g", {"view_channel", "send_messages"}},
        {"no roles: nothing, the default role is not added", "n", {}},
        {"a role without the default one gives that role's keys only", "lowonly", {"speak"}},
        {"unknown role ids are skipped", "ghost", {"speak"}},
        {"a role listed twice counts once", "twice", {"view_channel", "send_messages"}},
        {"the union of every held role",
         "a",
         {"view_channel", "send_messages", "ban_members", "manage_roles", "mute_members", "manage_messages",
          "kick_members"}},
        {"a user not loaded holds nothing", "x", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysOf(computeMemberPermissions(&server, QString::fromLatin1(c.user))), c.keys) << c.name;
        for (const auto& k : c.keys)
            EXPECT_TRUE(can(&server, QString::fromLatin1(c.user), k)) << c.name << " " << k.toStdString();
    }
    EXPECT_EQ(computeMemberPermissions(&server, QStringLiteral("o")).size(), 23) << "the owner holds all";
    EXPECT_TRUE(computeMemberPermissions(nullptr, QStringLiteral("u")).isEmpty());
    EXPECT_TRUE(computeMemberPermissions(&server, std::nullopt).isEmpty());
    // The member panel's one-key check agrees: a member without the default role does not see a channel
    // the default role may see, unless a row of the channel lets everyone in.
    const ChannelPayload plain = channel({});
    const ChannelPayload open = channel({row("role", "everyone", "view_channel", "allow")});
    for (const ChannelPayload* ch : {&plain, &open}) {
        const ChannelKeyCheck check(server, ch, QStringLiteral("view_channel"));
        for (const ServerMemberPayload& m : server.members)
            EXPECT_EQ(check.allows(m),
                      channelPermissionsOf(server, m, ch).contains(QStringLiteral("view_channel")))
                << m.id.toStdString();
    }
    const auto* roleless = memberById(&server, QStringLiteral("n"));
    ASSERT_NE(roleless, nullptr);
    EXPECT_FALSE(ChannelKeyCheck(server, &plain, QStringLiteral("view_channel")).allows(*roleless));
    EXPECT_TRUE(ChannelKeyCheck(server, &open, QStringLiteral("view_channel")).allows(*roleless));
    // The default role at position 0 leaves a member's top position at 0.
    EXPECT_EQ(memberTopPosition(&server, QStringLiteral("u")), 0);
}

struct HierarchyCase {
    const char* name;
    const char* actor;
    const char* target;
    bool actOn;
    bool manageRoles;
};

TEST(Permissions, HierarchyDecidesWhoActsOnWhom) {
    const std::vector<HierarchyCase> cases{
        {"owner on anyone", "o", "a", true, true},
        {"nobody on the owner", "a", "o", false, false},
        {"not on oneself", "a", "a", false, false},
        {"owner not on oneself, but manages own roles", "o", "o", false, true},
        {"higher on lower", "a", "m", true, true},
        {"lower on higher", "m", "a", false, false},
        {"equal tops cannot", "m", "m2", false, false},
        {"anyone loaded outranks an unknown user", "u", "x", true, false},
        {"no role on a roleless member: 0 vs 0", "u", "n", false, false},
    };
    Json d = world().toJson();
    d["members"].push_back(member("m2", {"mod"}));
    const ServerDetailPayload server = ServerDetailPayload::fromJson(d);
    for (const auto& c : cases) {
        EXPECT_EQ(canActOn(server, QString::fromLatin1(c.actor), QString::fromLatin1(c.target)), c.actOn)
            << c.name;
        EXPECT_EQ(canManageRolesOf(&server, QString::fromLatin1(c.actor), QString::fromLatin1(c.target)),
                  c.manageRoles)
            << c.name;
    }
    EXPECT_EQ(memberTopPosition(&server, QStringLiteral("x")), -1);
    EXPECT_EQ(memberTopPosition(&server, QStringLiteral("n")), 0);
    EXPECT_EQ(memberTopPosition(&server, QStringLiteral("a")), 9);
    EXPECT_TRUE(std::isinf(memberTopPosition(&server, QStringLiteral("o"))));
}

TEST(Permissions, RoleEditingAndRoleMenuFollowTheTopPosition) {
    const ServerDetailPayload d = world();
    const auto sorted = rolesSortedDesc(&d);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted.front().id, u"admin");
    auto roleNamed = [&](const char* id) {
        for (const auto& r : d.roles)
            if (r.id == QLatin1String(id)) return r;
        throw std::logic_error("no role");
    };
    // "m" (top 5) edits the default role and "low", not its own "mod" nor "admin".
    EXPECT_TRUE(canEditRole(&d, QStringLiteral("m"), roleNamed("everyone")));
    EXPECT_TRUE(canEditRole(&d, QStringLiteral("m"), roleNamed("low")));
    EXPECT_FALSE(canEditRole(&d, QStringLiteral("m"), roleNamed("mod")));
    EXPECT_FALSE(canEditRole(&d, QStringLiteral("u"), roleNamed("everyone")));
    EXPECT_EQ(roleMenuAccess(&d, QStringLiteral("o"), QStringLiteral("admin")),
              (RoleMenuAccess{.deleteRole = true, .duplicate = true, .moveDown = true, .moveUp = false}));
    EXPECT_EQ(roleMenuAccess(&d, QStringLiteral("o"), QStringLiteral("low")),
              (RoleMenuAccess{.deleteRole = true, .duplicate = true, .moveDown = false, .moveUp = true}));
    // Directly below a role at the user's own top: no move up.
    EXPECT_EQ(roleMenuAccess(&d, QStringLiteral("m"), QStringLiteral("low")),
              (RoleMenuAccess{.deleteRole = true, .duplicate = true, .moveDown = false, .moveUp = false}));
    EXPECT_EQ(roleMenuAccess(&d, QStringLiteral("o"), QStringLiteral("everyone")), RoleMenuAccess{});
}

TEST(Permissions, ColourAndHoistRolesSkipEmptyColoursAndTheDefaultRole) {
    const ServerDetailPayload d = world();
    // "a" holds admin (9, colour "") and mod (5, "#ff0000"): the colour comes from mod, the group from admin.
    const auto* a = memberById(&d, QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(topColorRole(&d, a)->id, u"mod");
    EXPECT_EQ(topHoistRole(&d, *a)->id, u"admin");
    EXPECT_FALSE(topColorRole(&d, memberById(&d, QStringLiteral("u"))));
}

TEST(Permissions, VoiceAndAttachmentPredicates) {
    const ServerDetailPayload d = world();
    const ChannelPayload hidden = channel({}, "voice", Json{{"showMembers", false}});
    const ChannelPayload shown = channel({}, "voice", Json{{"showMembers", true}});
    const ChannelPayload rooms = channel({}, "voice", Json{{"createsRooms", true}});
    EXPECT_TRUE(canSeeHiddenMembers(nullptr, std::nullopt, shown));
    EXPECT_FALSE(canSeeHiddenMembers(&d, QStringLiteral("u"), hidden));
    const ChannelPayload lockedWithRight = channel({row("role", "everyone", "view_hidden_members", "allow"),
                                                    row("role", "everyone", "view_channel", "deny")},
                                                   "voice", Json{{"showMembers", false}, {"locked", true}});
    EXPECT_TRUE(canSeeHiddenMembers(&d, QStringLiteral("u"), lockedWithRight));
    const ChannelPayload openWithRight = channel({row("role", "everyone", "view_hidden_members", "allow"),
                                                  row("role", "everyone", "view_channel", "deny")},
                                                 "voice", Json{{"showMembers", false}, {"locked", false}});
    EXPECT_FALSE(canSeeHiddenMembers(&d, QStringLiteral("u"), openWithRight));
    EXPECT_FALSE(canMoveInto(&d, QStringLiteral("o"), channel({})));
    EXPECT_FALSE(canMoveInto(&d, QStringLiteral("o"), rooms));
    EXPECT_TRUE(canMoveInto(&d, QStringLiteral("o"), shown));
    EXPECT_FALSE(canMoveVoiceMember(&d, QStringLiteral("o"), QStringLiteral("g"), &shown));
    EXPECT_FALSE(canMoveVoiceMember(&d, QStringLiteral("o"), QStringLiteral("o"), &shown));
    EXPECT_TRUE(canMoveVoiceMember(&d, QStringLiteral("o"), QStringLiteral("u"), &shown));
    EXPECT_FALSE(
        memberVoiceVisible(&d, QStringLiteral("o"), QStringLiteral("c1"), QStringLiteral("invisible")));
    EXPECT_TRUE(memberVoiceVisible(nullptr, std::nullopt, QStringLiteral("c1"), QStringLiteral("online")));
    EXPECT_EQ(canAttachFilesIn(nullptr, QStringLiteral("u"), channel({})), std::nullopt);
    EXPECT_EQ(canAttachFilesIn(&d, QStringLiteral("x"), channel({})), std::nullopt);
    const ChannelPayload attachAll = channel({row("role", "everyone", "attach_files", "allow")});
    EXPECT_EQ(canAttachFilesIn(&d, QStringLiteral("g"), attachAll), false);
    EXPECT_EQ(canAttachFilesIn(&d, QStringLiteral("u"), attachAll), true);
    EXPECT_TRUE(canModerateMessages(&d, QStringLiteral("m"), QStringLiteral("conv-1")) ==
                false);  // no channel yet
    const ServerDetailPayload withChannel = world({channel({}).toJson()});
    EXPECT_TRUE(canModerateMessages(&withChannel, QStringLiteral("m"), QStringLiteral("conv-1")));
    EXPECT_FALSE(canModerateMessages(&withChannel, QStringLiteral("u"), QStringLiteral("conv-1")));
}

TEST(Permissions, InviteGrantableRolesCarryOnlyInviteSafeGrants) {
    const RolePayload bare = RolePayload::fromJson(role("bare", 1, {}));
    const ServerDetailPayload allowed =
        world({channel({row("role", "bare", "manage_messages", "allow")}).toJson()});
    const ServerDetailPayload denied =
        world({channel({row("role", "bare", "manage_messages", "deny")}).toJson()});
    EXPECT_FALSE(inviteGrantableRole(allowed, bare));
    EXPECT_TRUE(inviteGrantableRole(denied, bare));
    EXPECT_FALSE(inviteGrantableRole(world(), RolePayload::fromJson(role("k", 1, {"kick_members"}))));
    EXPECT_TRUE(inviteGrantableRole(world(), RolePayload::fromJson(role("k", 1, {"connect", "speak"}))));
}

}  // namespace
}  // namespace talemo::permissions

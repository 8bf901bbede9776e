// Role, member, ban, invite and audit operations against the development gateway.
#include "core/contracts/invite.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/server_audit.gen.h"
#include "core/contracts/user.gen.h"
#include "core/net/ops/member_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using talemo::net::RoleUpdate;
using namespace talemo::test;

namespace {

const Json kUser{{"id", "u2"}, {"username", "bob"}, {"displayName", "Bob"}};
const Json kRole{{"id", "r1"}, {"name", "Mods"}, {"position", 2}, {"isDefault", false}, {"hoist", true}};
const Json kInvite{
    {"code", "abc"}, {"url", "https://x/abc"}, {"serverId", "s1"}, {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kPreview{{"code", "abc"}, {"url", "https://x/abc"}, {"server", {{"id", "s1"}, {"name", "Den"}}}};
const Json kJoin{{"id", "s1"}, {"name", "Den"}, {"ownerId", "u1"}};
const Json kUse{{"user", kUser}, {"usedAt", "2024-01-01T00:00:00Z"}, {"source", "invite"}};
const Json kJoinMethod{{"serverId", "s1"}, {"userId", "u2"}, {"source", "vanity"}};
const Json kBan{{"serverId", "s1"}, {"user", kUser}, {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kMembersPage{{"members", Json::array({kUser})}, {"next", "c2"}};
const Json kAudit{{"entries", Json::array()}, {"next", "e5"}};
const Json kRef{{"serverId", "s1"}, {"userId", "u2"}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> roleCases() {
    const Json duplicate{{"role", kRole}};
    const Json places{{"roles", Json::array({{{"id", "r2"}, {"position", 1}}})}};
    return std::vector<OpCase>{
        {"role:create",
         [](const Areas& g) { return asJsonTask(g.members().createRole("s1", "Mods")); },
         {{"serverId", "s1"}, {"name", "Mods"}},
         kRole,
         recordOf<RolePayload>(kRole)},
        {"role:create",
         [](const Areas& g) {
             return asJsonTask(g.members().createRole("s1", "Mods", "#fff", QStringList{"kick"}));
         },
         {{"serverId", "s1"}, {"name", "Mods"}, {"color", "#fff"}, {"permissions", Json::array({"kick"})}},
         kRole,
         recordOf<RolePayload>(kRole)},
        {"role:update",
         [](const Areas& g) {
             return asJsonTask(g.members().updateRole("s1", "r1", "Admins", std::nullopt));
         },
         {{"serverId", "s1"}, {"roleId", "r1"}, {"name", "Admins"}, {"color", nullptr}},
         kRole,
         recordOf<RolePayload>(kRole)},
        {"role:update",
         [](const Areas& g) {
             return asJsonTask(g.members().updateRole("s1", "r1", std::nullopt, "#000", true, QStringList{}));
         },
         {{"serverId", "s1"},
          {"roleId", "r1"},
          {"color", "#000"},
          {"hoist", true},
          {"permissions", Json::array()}},
         kRole,
         recordOf<RolePayload>(kRole)},
        {"role:delete",
         [](const Areas& g) { return asJsonTask(g.members().deleteRole("s1", "r1")); },
         {{"serverId", "s1"}, {"roleId", "r1"}},
         {{"roleId", "r1"}, {"serverId", "s1"}},
         {{"roleId", "r1"}, {"serverId", "s1"}}},
        {"role:duplicate",
         [](const Areas& g) { return asJsonTask(g.members().duplicateRole("s1", "r1", "Mods 2")); },
         {{"serverId", "s1"}, {"roleId", "r1"}, {"name", "Mods 2"}},
         duplicate,
         recordOf<RoleDuplicatePayload>(duplicate)},
        {"roles:update",
         [](const Areas& g) {
             return asJsonTask(g.members().updateRoles("s1", {RoleUpdate{.roleId = "r0",
                                                                         .name = {},
                                                                         .color = {},
                                                                         .hoist = {},
                                                                         .permissions = QStringList{"send"}},
                                                              RoleUpdate{.roleId = "r1",
                                                                         .name = "A",
                                                                         .color = "#1",
                                                                         .hoist = false,
                                                                         .permissions = QStringList{}},
                                                              RoleUpdate{.roleId = "r2", .name = "B"}}));
         },
         // An empty list takes every permission away; no list leaves them as they are.
         {{"serverId", "s1"},
          {"updates",
           Json::array({{{"roleId", "r0"}, {"color", nullptr}, {"permissions", Json::array({"send"})}},
                        {{"roleId", "r1"},
                         {"name", "A"},
                         {"color", "#1"},
                         {"hoist", false},
                         {"permissions", Json::array()}},
                        {{"roleId", "r2"}, {"name", "B"}, {"color", nullptr}}})}},
         Json::array({kRole}),
         recordsOf<RolePayload>(Json::array({kRole}))},
        {"roles:reorder",
         [](const Areas& g) {
             return asJsonTask(g.members().reorderRoles("s1", {"r2", "r1"}));
         },
         {{"serverId", "s1"}, {"orderedRoleIds", {"r2", "r1"}}},
         places,
         places["roles"]},
    };
}

TEST_F(FakeOpsTest, RoleOperations) {
    runTable(connected(), roleCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, MemberOperationsReachTheBackend) {
    runTable(connected(), firstRows(roleCases()));
}

TEST_F(FakeOpsTest, MemberAndBanOperations) {
    auto& c = connected();
    const std::vector<OpCase> cases{
        {"member:roles:set",
         [](const Areas& g) {
             return asJsonTask(g.members().setMemberRoles("s1", "u2", {"r1", "r2"}));
         },
         {{"serverId", "s1"}, {"userId", "u2"}, {"roleIds", {"r1", "r2"}}},
         {{"roleIds", {"r1", "r2"}}, {"serverId", "s1"}, {"userId", "u2"}},
         {{"roleIds", {"r1", "r2"}}, {"serverId", "s1"}, {"userId", "u2"}}},
        {"member:nickname:set",
         [](const Areas& g) { return asJsonTask(g.members().setMemberNickname("s1", "u2", std::nullopt)); },
         {{"serverId", "s1"}, {"userId", "u2"}, {"nickname", nullptr}},
         kRef,
         {{"nickname", nullptr}, {"serverId", "s1"}, {"userId", "u2"}}},
        {"member:voice-mute:set",
         [](const Areas& g) { return asJsonTask(g.members().setMemberVoiceMute("s1", "u2", true)); },
         {{"serverId", "s1"}, {"userId", "u2"}, {"muted", true}},
         {{"serverId", "s1"}, {"userId", "u2"}, {"voiceMuted", "yes"}},
         {{"serverId", "s1"}, {"userId", "u2"}, {"voiceMuted", false}}},
        {"member:voice-mute:set",
         [](const Areas& g) { return asJsonTask(g.members().setMemberVoiceMute("s1", "u2", true)); },
         {{"serverId", "s1"}, {"userId", "u2"}, {"muted", true}},
         {{"serverId", "s1"}, {"userId", "u2"}, {"voiceMuted", true}},
         {{"serverId", "s1"}, {"userId", "u2"}, {"voiceMuted", true}}},
        {"member:join-method",
         [](const Areas& g) { return asJsonTask(g.members().memberJoinMethod("s1", "u2")); },
         {{"serverId", "s1"}, {"userId", "u2"}},
         kJoinMethod,
         recordOf<MemberJoinMethodPayload>(kJoinMethod)},
        {"server:members",
         [](const Areas& g) { return asJsonTask(g.members().serverMembers("s1")); },
         {{"serverId", "s1"}},
         kMembersPage,
         recordOf<ServerMembersPagePayload>(kMembersPage)},
        {"server:members",
         [](const Areas& g) { return asJsonTask(g.members().serverMembers("s1", "c1", 50, "bo")); },
         {{"serverId", "s1"}, {"after", "c1"}, {"limit", 50}, {"query", "bo"}},
         kMembersPage,
         recordOf<ServerMembersPagePayload>(kMembersPage)},
        {"server:member-lookup",
         [](const Areas& g) { return asJsonTask(g.members().serverMemberLookup("s1", {"u2"})); },
         {{"serverId", "s1"}, {"userIds", Json::array({"u2"})}},
         {{"members", Json::array({kUser})}},
         recordsOf<ServerMemberPayload>(Json::array({kUser}))},
        {"server:bans:list",
         [](const Areas& g) { return asJsonTask(g.members().listBans("s1")); },
         {{"serverId", "s1"}},
         Json::array({kBan}),
         recordsOf<BanPayload>(Json::array({kBan}))},
        {"server:member:ban",
         [](const Areas& g) { return asJsonTask(g.members().banMember("s1", "u2", "spam")); },
         {{"serverId", "s1"}, {"userId", "u2"}, {"reason", "spam"}},
         kRef,
         kRef},
        {"server:member:ban",
         [](const Areas& g) { return asJsonTask(g.members().banMember("s1", "u2")); },
         {{"serverId", "s1"}, {"userId", "u2"}},
         kRef,
         kRef},
        {"server:member:kick",
         [](const Areas& g) { return asJsonTask(g.members().kickServerMember("s1", "u2")); },
         {{"serverId", "s1"}, {"userId", "u2"}},
         kRef,
         kRef},
        {"server:member:unban",
         [](const Areas& g) { return asJsonTask(g.members().unbanMember("s1", "u2")); },
         {{"serverId", "s1"}, {"userId", "u2"}},
         kRef,
         kRef},
    };
    runTable(c, cases);

    // A reply without the server fails the call; the role list must be a list.
    const auto setRoles = [](const Areas& g) {
        return asJsonTask(g.members().setMemberRoles("s1", "u2", {}));
    };
    const std::vector<FailureCase> failures{
        {"member:roles:set",
         {{"roleIds", Json::array()}, {"userId", "u2"}},
         setRoles,
         "MemberRoles.serverId: expected a text, got nothing (missing or null)"},
        {"member:roles:set",
         {{"roleIds", "r1"}, {"serverId", "s1"}, {"userId", "u2"}},
         setRoles,
         "MemberRoles.roleIds: expected a list, got a text"},
    };
    runFailures(c, failures);
}

TEST_F(FakeOpsTest, MemberLookupWithoutIdsSendsNothing) {
    auto& c = connected();
    gateway().setConnected(false);  // a call would wait for the connection
    EXPECT_TRUE(runTask(c.members().serverMemberLookup("s1", {})).empty());
    EXPECT_TRUE(gateway().received().empty());
}

TEST_F(FakeOpsTest, InviteAndAuditOperations) {
    auto& c = connected();
    using Options = talemo::net::MemberOps::CreateInviteOptions;
    const std::vector<OpCase> cases{
        {"invite:list",
         [](const Areas& g) { return asJsonTask(g.members().listInvites("s1")); },
         {{"serverId", "s1"}},
         Json::array({kInvite}),
         recordsOf<InvitePayload>(Json::array({kInvite}))},
        {"invite:create",
         [](const Areas& g) { return asJsonTask(g.members().createInvite("s1", {})); },
         {{"serverId", "s1"}},
         kInvite,
         recordOf<InvitePayload>(kInvite)},
        {"invite:create",
         [](const Areas& g) {
             return asJsonTask(g.members().createInvite("s1", Options{.channelId = "ch1",
                                                                      .maxUses = 5,
                                                                      .expiresInHours = 1.5,
                                                                      .temporary = true,
                                                                      .guest = true,
                                                                      .roleIds = {"r1"},
                                                                      .targetUserIds = {"u9"},
                                                                      .reuse = true}));
         },
         {{"serverId", "s1"},
          {"channelId", "ch1"},
          {"maxUses", 5},
          {"expiresInHours", 1.5},
          {"temporary", true},
          {"guest", true},
          {"roleIds", Json::array({"r1"})},
          {"targetUserIds", Json::array({"u9"})},
          {"reuse", true}},
         kInvite,
         recordOf<InvitePayload>(kInvite)},
        {"invite:update",
         [](const Areas& g) {
             return asJsonTask(g.members().updateInvite("s1", "abc", std::nullopt, std::nullopt));
         },
         {{"serverId", "s1"}, {"code", "abc"}},
         kInvite,
         recordOf<InvitePayload>(kInvite)},
        {"invite:update",
         [](const Areas& g) {
             return asJsonTask(g.members().updateInvite("s1", "abc", std::optional<std::int64_t>(),
                                                        std::optional<double>(24.0), QStringList{}));
         },
         {{"serverId", "s1"},
          {"code", "abc"},
          {"maxUses", nullptr},
          {"expiresInHours", 24.0},
          {"roleIds", Json::array()}},
         kInvite,
         recordOf<InvitePayload>(kInvite)},
        {"invite:revoke",
         [](const Areas& g) { return asJsonTask(g.members().revokeInvite("abc")); },
         {{"code", "abc"}},
         nullptr,
         nullptr},
        {"invite:uses",
         [](const Areas& g) { return asJsonTask(g.members().inviteUses("s1", "abc")); },
         {{"serverId", "s1"}, {"code", "abc"}},
         Json::array({kUse}),
         recordsOf<InviteUsePayload>(Json::array({kUse}))},
        {"invite:resolve",
         [](const Areas& g) { return asJsonTask(g.members().resolveInvite("abc")); },
         {{"code", "abc"}},
         kPreview,
         recordOf<InvitePreviewPayload>(kPreview)},
        {"invite:join",
         [](const Areas& g) { return asJsonTask(g.members().joinInvite("abc")); },
         {{"code", "abc"}},
         kJoin,
         recordOf<InviteJoinPayload>(kJoin)},
        {"server:vanity:set",
         [](const Areas& g) { return asJsonTask(g.members().setVanityCode("s1", std::nullopt)); },
         {{"serverId", "s1"}, {"code", nullptr}},
         {{"vanityCode", nullptr}},
         nullptr},
        {"server:vanity:set",
         [](const Areas& g) { return asJsonTask(g.members().setVanityCode("s1", "den")); },
         {{"serverId", "s1"}, {"code", "den"}},
         {{"vanityCode", "den"}},
         "den"},
        {"server:invites-pause",
         [](const Areas& g) { return asJsonTask(g.members().setInvitesPaused("s1", true)); },
         {{"serverId", "s1"}, {"paused", true}},
         {{"invitesPausedUntil", "2030-01-01T00:00:00Z"}},
         "2030-01-01T00:00:00Z"},
        {"audit:list",
         [](const Areas& g) { return asJsonTask(g.members().auditLog("s1")); },
         {{"serverId", "s1"}},
         kAudit,
         recordOf<ServerAuditPagePayload>(kAudit)},
        {"audit:list",
         [](const Areas& g) { return asJsonTask(g.members().auditLog("s1", "e9", "roles", "u1")); },
         {{"serverId", "s1"}, {"before", "e9"}, {"group", "roles"}, {"actorId", "u1"}},
         kAudit,
         recordOf<ServerAuditPagePayload>(kAudit)},
    };
    runTable(c, cases);
}

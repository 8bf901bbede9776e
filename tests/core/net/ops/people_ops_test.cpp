// Friend, presence, user, profile, privacy and block operations against the development gateway.
#include "core/contracts/privacy.gen.h"
#include "core/contracts/profile.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using talemo::net::GatewayClient;
using namespace talemo::test;

namespace {

const Json kUser{{"id", "u2"}, {"username", "bob"}, {"displayName", "Bob"}};
const Json kPending{{"id", "p1"}, {"createdAt", "2024-01-01T00:00:00Z"}, {"from", kUser}, {"to", kUser}};
const Json kProfile{{"userId", "u2"}, {"about", "hi"}};
const Json kMutual{{"id", "s1"}, {"name", "Den"}};
const Json kPrivacy{{"dms", "friends"}};

Json presence(const std::map<QString, QString>& m) {
    Json out = Json::object();
    for (const auto& [k, v] : m) out[k.toStdString()] = v.toStdString();
    return out;
}

}  // namespace

TEST_F(OpsTest, FriendUserAndBlockOperations) {
    auto& c = connected();
    const std::vector<OpCase> cases{
        {"friends:list", [](GatewayClient& g) { return asJsonTask(g.listFriends()); }, Json::object(), Json::array({kUser}),
         recordsOf<UserPayload>(Json::array({kUser}))},
        {"friends:pending", [](GatewayClient& g) { return asJsonTask(g.listPending()); }, Json::object(),
         Json::array({kPending}), recordsOf<PendingRequestPayload>(Json::array({kPending}))},
        {"friend:request", [](GatewayClient& g) { return asJsonTask(g.sendFriendRequest("bob")); }, {{"username", "bob"}},
         {{"id", "p1"}}, "p1"},
        {"friend:accept", [](GatewayClient& g) { return asJsonTask(g.acceptFriend("u2")); }, {{"userId", "u2"}},
         {{"userId", "u2"}}, "u2"},
        {"friend:reject", [](GatewayClient& g) { return asJsonTask(g.rejectFriend("u2")); }, {{"userId", "u2"}},
         {{"userId", "u2"}}, "u2"},
        {"friend:remove", [](GatewayClient& g) { return asJsonTask(g.removeFriend("u2")); }, {{"userId", "u2"}},
         {{"userId", "u2"}}, "u2"},
        {"user:get", [](GatewayClient& g) { return asJsonTask(g.getUser("u2")); }, {{"userId", "u2"}}, kUser,
         recordOf<UserPayload>(kUser)},
        {"user:profile", [](GatewayClient& g) { return asJsonTask(g.getProfile("u2")); }, {{"userId", "u2"}}, kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"user:update", [](GatewayClient& g) { return asJsonTask(g.updateMe(std::nullopt, std::nullopt, false)); },
         {{"pokesEnabled", false}}, kUser, recordOf<UserPayload>(kUser)},
        {"user:update", [](GatewayClient& g) { return asJsonTask(g.updateMe("bob2", "idle")); },
         {{"username", "bob2"}, {"status", "idle"}}, kUser, recordOf<UserPayload>(kUser)},
        {"user:update", [](GatewayClient& g) { return asJsonTask(g.setLanguage("de")); }, {{"locale", "de"}}, "odd",
         nullptr},
        {"user:update", [](GatewayClient& g) { return asJsonTask(g.setDefaultReaction("🔥")); },
         {{"defaultReaction", "🔥"}}, Json::array(), nullptr},
        {"users:mutual-servers", [](GatewayClient& g) { return asJsonTask(g.mutualServers("u2")); }, {{"userId", "u2"}},
         Json::array({kMutual}), recordsOf<MutualServerPayload>(Json::array({kMutual}))},
        {"users:mutual-friends", [](GatewayClient& g) { return asJsonTask(g.mutualFriends("u2")); }, {{"userId", "u2"}},
         Json::array({kUser}), recordsOf<UserPayload>(Json::array({kUser}))},
        {"blocks:list", [](GatewayClient& g) { return asJsonTask(g.listBlocks()); }, Json::object(), Json::array(),
         Json::array()},
        {"blocks:add", [](GatewayClient& g) { return asJsonTask(g.blockUser("u2")); }, {{"userId", "u2"}},
         Json::array({kUser}), recordsOf<UserPayload>(Json::array({kUser}))},
        {"blocks:remove", [](GatewayClient& g) { return asJsonTask(g.unblockUser("u2")); }, {{"userId", "u2"}},
         Json::array(), Json::array()},
    };
    runTable(c, cases);

    script("friend:request", {{"id", 5}});
    EXPECT_EQ(failureOf([](GatewayClient& g) { return asJsonTask(g.sendFriendRequest("bob")); }, c),
              "gateway: \"id\" must be a text, got number");
}

TEST_F(OpsTest, ProfileAndPrivacyOperations) {
    auto& c = connected();
    using Change = GatewayClient::PrivacyChange;
    const auto link = ProfileLinkPayload{.service = ProfileLinkService::github, .handle = "bob"};
    const std::vector<OpCase> cases{
        {"user:profile:set", [](GatewayClient& g) { return asJsonTask(g.setProfile("text", true, std::nullopt)); },
         {{"about", nullptr}}, kProfile, recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set", [](GatewayClient& g) { return asJsonTask(g.setProfile(std::nullopt, false, std::nullopt)); },
         Json::object(), kProfile, recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set",
         [link](GatewayClient& g) { return asJsonTask(g.setProfile("hi", false, talemo::json::List{link})); },
         {{"about", "hi"}, {"links", Json::array({{{"service", "github"}, {"handle", "bob"}}})}}, kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set",
         [](GatewayClient& g) { return asJsonTask(g.setProfile(std::nullopt, false, talemo::json::List<ProfileLinkPayload>{})); },
         {{"links", Json::array()}}, kProfile, recordOf<UserProfilePayload>(kProfile)},
        {"privacy:get", [](GatewayClient& g) { return asJsonTask(g.getPrivacySettings()); }, Json::object(), kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set",
         [](GatewayClient& g) { return asJsonTask(g.setPrivacy(Change{.friendRequests = PrivacyLevel::friendsOfFriends})); },
         {{"friendRequests", "friends_of_friends"}}, kPrivacy, recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set",
         [](GatewayClient& g) {
             return asJsonTask(g.setPrivacy(Change{.online = PrivacyLevel::nobody, .invisible = false,
                                                   .links = PrivacyLevel::mutualServers}));
         },
         {{"online", "nobody"}, {"invisible", false}, {"links", "mutual_servers"}}, kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set", [](GatewayClient& g) { return asJsonTask(g.setPrivacy({})); }, Json::object(), kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:exception:add",
         [](GatewayClient& g) { return asJsonTask(g.addPrivacyException(PrivacyExceptionScope::videoCalls, "u2")); },
         {{"scope", "video_calls"}, {"userId", "u2"}}, kPrivacy, recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:exception:remove",
         [](GatewayClient& g) { return asJsonTask(g.removePrivacyException(PrivacyExceptionScope::dms, "u2")); },
         {{"scope", "dms"}, {"userId", "u2"}}, kPrivacy, recordOf<PrivacySettingsPayload>(kPrivacy)},
    };
    runTable(c, cases);
}

TEST_F(OpsTest, PresenceKeepsOnlyTextStatuses) {
    auto& c = connected();
    script("presence:query", {{"statuses", {{"u1", "online"}, {"u2", 3}, {"u3", "idle"}}}});
    EXPECT_EQ(presence(runTask(c.presenceQuery({"u1", "u2", "u3"}))), (Json{{"u1", "online"}, {"u3", "idle"}}));
    EXPECT_EQ(lastRaw("presence:query"), rawOf("presence:query", {{"userIds", {"u1", "u2", "u3"}}}));
    script("presence:query", {{"statuses", Json::array()}});
    EXPECT_TRUE(runTask(c.presenceQuery({"u1"})).empty());
    const std::size_t sent = received("presence:query").size();
    EXPECT_TRUE(runTask(c.presenceQuery({})).empty());
    EXPECT_EQ(received("presence:query").size(), sent);
}

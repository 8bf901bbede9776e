// Friend, presence, user, profile, privacy and block operations against the development gateway.
#include "core/contracts/privacy.gen.h"
#include "core/contracts/profile.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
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

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> peopleCases() {
    return std::vector<OpCase>{
        {"friends:list", [](const Areas& g) { return asJsonTask(g.people().listFriends()); }, Json::object(),
         Json::array({kUser}), recordsOf<UserPayload>(Json::array({kUser}))},
        {"friends:pending", [](const Areas& g) { return asJsonTask(g.people().listPending()); },
         Json::object(), Json::array({kPending}), recordsOf<PendingRequestPayload>(Json::array({kPending}))},
        {"friend:request",
         [](const Areas& g) { return asJsonTask(g.people().sendFriendRequest("bob")); },
         {{"username", "bob"}},
         {{"id", "p1"}},
         "p1"},
        {"friend:accept",
         [](const Areas& g) { return asJsonTask(g.people().acceptFriend("u2")); },
         {{"userId", "u2"}},
         {{"userId", "u2"}},
         "u2"},
        {"friend:reject",
         [](const Areas& g) { return asJsonTask(g.people().rejectFriend("u2")); },
         {{"userId", "u2"}},
         {{"userId", "u2"}},
         "u2"},
        {"friend:remove",
         [](const Areas& g) { return asJsonTask(g.people().removeFriend("u2")); },
         {{"userId", "u2"}},
         {{"userId", "u2"}},
         "u2"},
        {"user:get",
         [](const Areas& g) { return asJsonTask(g.people().getUser("u2")); },
         {{"userId", "u2"}},
         kUser,
         recordOf<UserPayload>(kUser)},
        {"user:profile",
         [](const Areas& g) { return asJsonTask(g.people().getProfile("u2")); },
         {{"userId", "u2"}},
         kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"user:update",
         [](const Areas& g) { return asJsonTask(g.people().updateMe(std::nullopt, std::nullopt, false)); },
         {{"pokesEnabled", false}},
         kUser,
         recordOf<UserPayload>(kUser)},
        {"user:update",
         [](const Areas& g) { return asJsonTask(g.people().updateMe("bob2", "idle")); },
         {{"username", "bob2"}, {"status", "idle"}},
         kUser,
         recordOf<UserPayload>(kUser)},
        {"user:update",
         [](const Areas& g) { return asJsonTask(g.people().setLanguage("de")); },
         {{"locale", "de"}},
         "odd",
         nullptr},
        {"user:update",
         [](const Areas& g) { return asJsonTask(g.people().setDefaultReaction("🔥")); },
         {{"defaultReaction", "🔥"}},
         Json::array(),
         nullptr},
        {"users:mutual-servers",
         [](const Areas& g) { return asJsonTask(g.people().mutualServers("u2")); },
         {{"userId", "u2"}},
         Json::array({kMutual}),
         recordsOf<MutualServerPayload>(Json::array({kMutual}))},
        {"users:mutual-friends",
         [](const Areas& g) { return asJsonTask(g.people().mutualFriends("u2")); },
         {{"userId", "u2"}},
         Json::array({kUser}),
         recordsOf<UserPayload>(Json::array({kUser}))},
        {"blocks:list", [](const Areas& g) { return asJsonTask(g.people().listBlocks()); }, Json::object(),
         Json::array(), Json::array()},
        {"blocks:add",
         [](const Areas& g) { return asJsonTask(g.people().blockUser("u2")); },
         {{"userId", "u2"}},
         Json::array({kUser}),
         recordsOf<UserPayload>(Json::array({kUser}))},
        {"blocks:remove",
         [](const Areas& g) { return asJsonTask(g.people().unblockUser("u2")); },
         {{"userId", "u2"}},
         Json::array(),
         Json::array()},
    };
}

TEST_F(FakeOpsTest, FriendUserAndBlockOperations) {
    auto& c = connected();
    runTable(c, peopleCases());

    script("friend:request", {{"id", 5}});
    EXPECT_EQ(failureOf([](const Areas& g) { return asJsonTask(g.people().sendFriendRequest("bob")); }, c),
              "gateway: \"id\" must be a text, got number");
}

// The first rows over the real gateway.
TEST_F(OpsTest, PeopleOperationsReachTheBackend) {
    runTable(connected(), firstRows(peopleCases()));
}

TEST_F(FakeOpsTest, ProfileAndPrivacyOperations) {
    auto& c = connected();
    using Change = talemo::net::PeopleOps::PrivacyChange;
    const auto link = ProfileLinkPayload{.service = ProfileLinkService::github, .handle = "bob"};
    const std::vector<OpCase> cases{
        {"user:profile:set",
         [](const Areas& g) { return asJsonTask(g.people().setProfile("text", true, std::nullopt)); },
         {{"about", nullptr}},
         kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set",
         [](const Areas& g) { return asJsonTask(g.people().setProfile(std::nullopt, false, std::nullopt)); },
         Json::object(), kProfile, recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set",
         [link](const Areas& g) {
             return asJsonTask(g.people().setProfile("hi", false, talemo::json::List{link}));
         },
         {{"about", "hi"}, {"links", Json::array({{{"service", "github"}, {"handle", "bob"}}})}},
         kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"user:profile:set",
         [](const Areas& g) {
             return asJsonTask(
                 g.people().setProfile(std::nullopt, false, talemo::json::List<ProfileLinkPayload>{}));
         },
         {{"links", Json::array()}},
         kProfile,
         recordOf<UserProfilePayload>(kProfile)},
        {"privacy:get", [](const Areas& g) { return asJsonTask(g.people().getPrivacySettings()); },
         Json::object(), kPrivacy, recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set",
         [](const Areas& g) {
             return asJsonTask(
                 g.people().setPrivacy(Change{.friendRequests = PrivacyLevel::friendsOfFriends}));
         },
         {{"friendRequests", "friends_of_friends"}},
         kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set",
         [](const Areas& g) {
             return asJsonTask(g.people().setPrivacy(Change{
                 .online = PrivacyLevel::nobody, .invisible = false, .links = PrivacyLevel::mutualServers}));
         },
         {{"online", "nobody"}, {"invisible", false}, {"links", "mutual_servers"}},
         kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:set", [](const Areas& g) { return asJsonTask(g.people().setPrivacy({})); }, Json::object(),
         kPrivacy, recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:exception:add",
         [](const Areas& g) {
             return asJsonTask(g.people().addPrivacyException(PrivacyExceptionScope::videoCalls, "u2"));
         },
         {{"scope", "video_calls"}, {"userId", "u2"}},
         kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
        {"privacy:exception:remove",
         [](const Areas& g) {
             return asJsonTask(g.people().removePrivacyException(PrivacyExceptionScope::dms, "u2"));
         },
         {{"scope", "dms"}, {"userId", "u2"}},
         kPrivacy,
         recordOf<PrivacySettingsPayload>(kPrivacy)},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, PresenceKeepsOnlyTextStatuses) {
    auto& c = connected();
    script("presence:query", {{"statuses", {{"u1", "online"}, {"u2", 3}, {"u3", "idle"}}}});
    EXPECT_EQ(presence(runTask(c.people().presenceQuery({"u1", "u2", "u3"}))),
              (Json{{"u1", "online"}, {"u3", "idle"}}));
    EXPECT_EQ(lastRaw("presence:query"), rawOf("presence:query", {{"userIds", {"u1", "u2", "u3"}}}));
    script("presence:query", {{"statuses", Json::array()}});
    EXPECT_TRUE(runTask(c.people().presenceQuery({"u1"})).empty());
    const std::size_t sent = received("presence:query").size();
    EXPECT_TRUE(runTask(c.people().presenceQuery({})).empty());
    EXPECT_EQ(received("presence:query").size(), sent);
}

// Server, rail layout, expression, category and channel operations against the development gateway.
#include "core/contracts/notification.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/net/ops/server_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kServer{{"id", "s1"}, {"name", "Den"}, {"ownerId", "u1"}};
const Json kChannel{
    {"id", "ch1"}, {"name", "general"}, {"type", "text"}, {"isPrivate", false}, {"position", 0}};
const Json kCategory{{"id", "k1"}, {"name", "Talk"}, {"position", 1}};
const Json kNotify{{"serverId", "s1"}, {"suppressEveryone", true}};
const Json kExpressions{{"serverId", "s1"}};
const Json kOverwrite{{"channelId", "ch1"},
                      {"targetType", "role"},
                      {"targetId", "r1"},
                      {"permissionKey", "send"},
                      {"effect", "allow"}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> serverCases() {
    const Json layout{{"items", Json::array({{{"serverId", "s1"}}})}};
    return std::vector<OpCase>{
        {"server:list", [](const Areas& g) { return asJsonTask(g.servers().listServers()); }, Json::object(),
         Json::array({kServer}), recordsOf<ServerPayload>(Json::array({kServer}))},
        {"server:get",
         [](const Areas& g) { return asJsonTask(g.servers().getServer("s1")); },
         {{"serverId", "s1"}},
         kServer,
         recordOf<ServerDetailPayload>(kServer)},
        {"server:create",
         [](const Areas& g) { return asJsonTask(g.servers().createServer("Den")); },
         {{"name", "Den"}},
         kServer,
         recordOf<ServerPayload>(kServer)},
        {"server:rename",
         [](const Areas& g) { return asJsonTask(g.servers().renameServer("s1", "Lair")); },
         {{"serverId", "s1"}, {"name", "Lair"}},
         kServer,
         recordOf<ServerPayload>(kServer)},
        {"server:icon:update",
         [](const Areas& g) { return asJsonTask(g.servers().updateServerIcon("s1", "media9")); },
         {{"serverId", "s1"}, {"mediaId", "media9"}},
         kServer,
         recordOf<ServerPayload>(kServer)},
        {"server:leave",
         [](const Areas& g) { return asJsonTask(g.servers().leaveServer("s1")); },
         {{"serverId", "s1"}},
         {{"serverId", "s1"}},
         "s1"},
        {"server:delete",
         [](const Areas& g) { return asJsonTask(g.servers().deleteServer("s1")); },
         {{"serverId", "s1"}},
         {{"id", "s1"}},
         "s1"},
        {"server:notify-settings:get",
         [](const Areas& g) { return asJsonTask(g.servers().getServerNotifySettings("s1")); },
         {{"serverId", "s1"}},
         kNotify,
         recordOf<ServerNotifySettingsPayload>(kNotify)},
        {"server:notify-settings:set",
         [](const Areas& g) {
             return asJsonTask(g.servers().setServerNotifySettings("s1", std::nullopt, false));
         },
         {{"serverId", "s1"}, {"suppressRoles", false}},
         kNotify,
         recordOf<ServerNotifySettingsPayload>(kNotify)},
        {"server:notify-settings:set",
         [](const Areas& g) {
             return asJsonTask(g.servers().setServerNotifySettings("s1", true, std::nullopt));
         },
         {{"serverId", "s1"}, {"suppressEveryone", true}},
         kNotify,
         recordOf<ServerNotifySettingsPayload>(kNotify)},
        {"servers:reorder",
         [](const Areas& g) {
             return asJsonTask(g.servers().reorderServers({"s2", "s1"}));
         },
         {{"orderedServerIds", {"s2", "s1"}}},
         {{"orderedServerIds", {"s2", "s1"}}},
         {"s2", "s1"}},
        {"servers:reorder",
         [](const Areas& g) {
             return asJsonTask(g.servers().reorderServers({"s2", "s1"}));
         },
         {{"orderedServerIds", {"s2", "s1"}}},
         Json::object(),
         Json::array()},
        {"servers:layout:get", [](const Areas& g) { return asJsonTask(g.servers().getRailLayout()); },
         Json::object(), layout, recordOf<RailLayoutPayload>(layout)},
        {"servers:expressions",
         [](const Areas& g) { return asJsonTask(g.servers().serverExpressions("s1")); },
         {{"serverId", "s1"}},
         kExpressions,
         recordOf<ServerExpressionsPayload>(kExpressions)},
        {"servers:expressions-add",
         [](const Areas& g) { return asJsonTask(g.servers().addServerExpression("s1", "p1")); },
         {{"serverId", "s1"}, {"packId", "p1"}},
         kExpressions,
         recordOf<ServerExpressionsPayload>(kExpressions)},
        {"servers:expressions-remove",
         [](const Areas& g) { return asJsonTask(g.servers().removeServerExpression("s1", "p1")); },
         {{"serverId", "s1"}, {"packId", "p1"}},
         kExpressions,
         recordOf<ServerExpressionsPayload>(kExpressions)},
        {"servers:expressions-reorder",
         [](const Areas& g) {
             return asJsonTask(g.servers().reorderServerExpressions("s1", "emoji", {"p2", "p1"}));
         },
         {{"serverId", "s1"}, {"kind", "emoji"}, {"packIds", {"p2", "p1"}}},
         kExpressions,
         recordOf<ServerExpressionsPayload>(kExpressions)},
    };
}

TEST_F(FakeOpsTest, ServerAndExpressionOperations) {
    runTable(connected(), serverCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, ServerOperationsReachTheBackend) {
    runTable(connected(), firstRows(serverCases()));
}

TEST_F(FakeOpsTest, RailLayoutItemsGoOutInTheirWireForm) {
    auto& c = connected();
    const Json stored{{"items", Json::array({{{"serverId", "s1"}}})}};
    const auto layout = RailLayoutPayload::fromJson(
        {{"items",
          Json::array(
              {{{"serverId", "s1"}},
               {{"folder", {{"name", "New"}, {"serverIds", {"s2", "s3"}}}}},
               {{"folder",
                 {{"id", "f1"}, {"name", "Old"}, {"color", "#ff0000"}, {"serverIds", Json::array()}}}}})}});
    script("servers:layout:set", stored);
    EXPECT_EQ(runTask(c.servers().setRailLayout(layout)).toJson(), recordOf<RailLayoutPayload>(stored));
    EXPECT_EQ(
        lastRaw("servers:layout:set"),
        rawOf("servers:layout:set",
              {{"items",
                Json::array({{{"serverId", "s1"}},
                             {{"folder", {{"name", "New"}, {"color", nullptr}, {"serverIds", {"s2", "s3"}}}}},
                             {{"folder",
                               {{"id", "f1"},
                                {"name", "Old"},
                                {"color", "#ff0000"},
                                {"serverIds", Json::array()}}}}})}}));
}

TEST_F(FakeOpsTest, CategoryAndChannelOperations) {
    auto& c = connected();
    const auto overwrite = ChannelPermissionOverwritePayload::fromJson(kOverwrite);
    const Json places{
        {"channels", Json::array({{{"id", "ch2"}, {"position", 0}}, {{"id", "ch1"}, {"position", 1}}})}};
    const std::vector<OpCase> cases{
        {"category:create",
         [](const Areas& g) { return asJsonTask(g.servers().createCategory("s1", "Talk")); },
         {{"serverId", "s1"}, {"name", "Talk"}},
         kCategory,
         recordOf<ChannelCategoryPayload>(kCategory)},
        {"category:update",
         [](const Areas& g) { return asJsonTask(g.servers().renameCategory("s1", "k1", "Chat")); },
         {{"serverId", "s1"}, {"categoryId", "k1"}, {"name", "Chat"}},
         kCategory,
         recordOf<ChannelCategoryPayload>(kCategory)},
        {"category:delete",
         [](const Areas& g) { return asJsonTask(g.servers().deleteCategory("s1", "k1")); },
         {{"serverId", "s1"}, {"categoryId", "k1"}},
         nullptr,
         nullptr},
        {"channel:rename",
         [](const Areas& g) { return asJsonTask(g.servers().renameChannel("s1", "ch1", "talk")); },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"name", "talk"}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:rename",
         [](const Areas& g) { return asJsonTask(g.servers().renameChannel("s1", "ch1", "talk", "")); },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"name", "talk"}, {"topic", ""}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:delete",
         [](const Areas& g) { return asJsonTask(g.servers().deleteChannel("s1", "ch1")); },
         {{"serverId", "s1"}, {"channelId", "ch1"}},
         {{"id", "ch1"}, {"serverId", "s1"}},
         {{"id", "ch1"}, {"serverId", "s1"}}},
        {"channel:permissions:set",
         [overwrite](const Areas& g) {
             return asJsonTask(g.servers().setChannelPermissions("s1", "ch1", talemo::json::List{overwrite}));
         },
         // The request's overwrites carry their four keys; the channel is named once, beside them.
         {{"serverId", "s1"},
          {"channelId", "ch1"},
          {"overwrites", Json::array({{{"targetType", "role"},
                                       {"targetId", "r1"},
                                       {"permissionKey", "send"},
                                       {"effect", "allow"}}})}},
         {{"overwrites", Json::array({kOverwrite})}},
         recordsOf<ChannelPermissionOverwritePayload>(Json::array({kOverwrite}))},
        {"channel:privacy:set",
         [](const Areas& g) { return asJsonTask(g.servers().setChannelPrivacy("s1", "ch1", true)); },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"isPrivate", true}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:visibility:set",
         [](const Areas& g) {
             return asJsonTask(g.servers().setChannelVisibility("s1", "ch1", std::nullopt, true));
         },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"showMembers", true}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:rooms:set",
         [](const Areas& g) { return asJsonTask(g.servers().setChannelRooms("s1", "ch1", false)); },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"on", false}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:reactions:set",
         [](const Areas& g) {
             return asJsonTask(g.servers().setChannelReactions("s1", "ch1", ChannelReactionMode::off, {"👍"}));
         },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"mode", "off"}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:reactions:set",
         [](const Areas& g) {
             return asJsonTask(
                 g.servers().setChannelReactions("s1", "ch1", ChannelReactionMode::selected, {"👍"}));
         },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"mode", "selected"}, {"selected", Json::array({"👍"})}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channel:reactions:set",
         [](const Areas& g) {
             return asJsonTask(
                 g.servers().setChannelReactions("s1", "ch1", ChannelReactionMode::standardAndServer));
         },
         {{"serverId", "s1"}, {"channelId", "ch1"}, {"mode", "standard_and_server"}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"channels:reorder",
         [](const Areas& g) {
             return asJsonTask(g.servers().reorderChannels("s1", {"ch2", "ch1"}));
         },
         {{"serverId", "s1"}, {"orderedChannelIds", {"ch2", "ch1"}}},
         places,
         places["channels"]},
        {"channels:arrange",
         [](const Areas& g) {
             return asJsonTask(g.servers().arrangeChannels(
                 "s1",
                 {talemo::net::ChannelLayoutGroup{.channelIds = {"ch1"}},
                  talemo::net::ChannelLayoutGroup{.categoryId = QString("c1"), .channelIds = {"ch2"}}}));
         },
         {{"serverId", "s1"},
          {"layout", Json::array({{{"categoryId", nullptr}, {"channelIds", {"ch1"}}},
                                  {{"categoryId", "c1"}, {"channelIds", {"ch2"}}}})}},
         {{"serverId", "s1"},
          {"categories", Json::array({{{"id", "c1"}, {"position", 0}}})},
          {"channels", Json::array({{{"id", "ch1"}, {"position", 1}},
                                    {{"id", "ch2"}, {"categoryId", "c1"}, {"position", 2}},
                                    {{"id", "bad"}}})}},
         {{"serverId", "s1"},
          {"categories", {{"c1", 0}}},
          {"places",
           {{"ch1", {{"categoryId", nullptr}, {"position", 1}}},
            {"ch2", {{"categoryId", "c1"}, {"position", 2}}}}}}},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, NewChannelsCarryAFreshConversationKey) {
    auto& c = connected();
    for (int i = 0; i < 2; ++i) {
        script("channel:create", kChannel);
        runTask(c.servers().createChannel("s1", "general",
                                          i == 0 ? std::nullopt : std::optional<QString>("voice"),
                                          i == 0 ? std::nullopt : std::optional<QString>("k1"), i == 1));
    }
    const Json got = received("channel:create");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0]["payload"]["encKey"], got[1]["payload"]["encKey"]);
    EXPECT_EQ(withKeyChecked(got[0]).dump(),
              Json({{"serverId", "s1"}, {"name", "general"}, {"encKey", "K"}}).dump());
    EXPECT_EQ(withKeyChecked(got[1]).dump(), Json({{"serverId", "s1"},
                                                   {"name", "general"},
                                                   {"type", "voice"},
                                                   {"categoryId", "k1"},
                                                   {"createsRooms", true},
                                                   {"encKey", "K"}})
                                                 .dump());
}

TEST_F(FakeOpsTest, JoiningAServerIsAPlainEmit) {
    auto& c = connected();
    c.servers().joinServer("s1");
    ASSERT_TRUE(spinUntil([&] { return received("server:join").size() == 1; }));
    EXPECT_EQ(received("server:join")[0]["raw"], rawOf("server:join", {{"serverId", "s1"}}));
    EXPECT_FALSE(received("server:join")[0]["acked"].get<bool>());
}

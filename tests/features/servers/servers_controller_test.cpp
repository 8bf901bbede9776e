// The servers controller on the fake gateway: list and order, detail selection and its sequence guard, live
// events with their key-presence rules, arrangement with rollback and overlap, members and roles.
#include "features/servers/servers_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/channel_settings_save.h"
#include "features/servers/member_page.h"
#include "features/servers/server_display_names.h"
#include "features/servers/server_notify_settings_controller.h"
#include "features/view/view_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::servers;
using talemo::Json;
using test::FakeGateway;

namespace {

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

Json channelJson(const char* id, const char* type, int position, std::optional<const char*> category = {}) {
    Json c{{"id", id}, {"name", id}, {"type", type}, {"isPrivate", false}, {"position", position}};
    if (category) c["categoryId"] = *category;
    return c;
}

// Every member holds the default role, as the server sends it.
Json memberJson(const char* id, bool guest = false) {
    return Json{{"id", id},
                {"username", std::string("u") + id},
                {"displayName", id},
                {"roleIds", Json::array({"everyone"})},
                {"guest", guest}};
}

Json detailJson(const char* id) {
    return Json{
        {"id", id},
        {"name", "S"},
        {"ownerId", "owner"},
        {"memberCount", 3},
        {"channels", Json::array({channelJson("t1", "text", 1, "c1"), channelJson("v1", "voice", 2),
                                  channelJson("t2", "text", 3, "c2")})},
        {"categories", Json::array({{{"id", "c1"}, {"name", "A"}, {"position", 0}},
                                    {{"id", "c2"}, {"name", "B"}, {"position", 1}}})},
        {"members", Json::array({memberJson("me"), memberJson("m2"), memberJson("g1", true)})},
        {"roles",
         Json::array(
             {{{"id", "everyone"},
               {"name", "@e"},
               {"position", 0},
               {"isDefault", true},
               {"hoist", false},
               {"permissions", {"view_channel"}}},
              {{"id", "r1"}, {"name", "R"}, {"position", 1}, {"isDefault", false}, {"hoist", false}}})}};
}

class ServersControllerTest : public ::testing::Test {
protected:
    ServersControllerTest() {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "me"}});
        container->read(serversControllerProvider);
    }
    ServersController& controller() { return container->read(serversControllerProvider.notifier()); }
    ServerMembersController& memberController() { return container->read(serverMembersProvider.notifier()); }
    ServerRolesController& roleController() { return container->read(serverRolesProvider.notifier()); }
    ServerChannelsController& channelController() {
        return container->read(serverChannelsProvider.notifier());
    }
    ServerChannelsState channels() { return container->read(serverChannelsProvider); }
    ServersState now() { return container->read(serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    DetailPtr detail() { return container->read(activeServerDetailProvider); }
    ServerMembersState members() { return container->read(serverMembersProvider); }
    MemberPageState page() { return container->read(memberPageProvider); }
    view::ViewController& view() { return container->read(view::viewControllerProvider.notifier()); }
    view::ViewState shown() { return container->read(view::viewControllerProvider); }
    void settle() {
        test::spinFor(5ms);
        state::drainMicrotasks();
    }
    void openServer(const char* id = "s1") {
        fake->reply("server:get", detailJson(id));
        fake->reply("presence:query", Json{{"statuses", Json::object()}}, {.times = 0});
        test::runTask(controller().loadServerAndSelect(id));
    }
    void push(const char* event, Json payload) {
        fake->push(event, payload);
        settle();
    }
    QStringList channelIds() {
        QStringList out;
        for (const auto& c : channels().channels) out.push_back(c.id);
        return out;
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ServersControllerTest, ListSplitsSeatsJoinsEveryServerAndOrdersOnceEach) {
    view().selectServer("gone");
    fake->reply("server:list",
                Json::array({{{"id", "a"}, {"name", "A"}, {"ownerId", "o"}},
                             {{"id", "seat"}, {"name", "B"}, {"ownerId", "o"}, {"callRoomSeat", true}},
                             {{"id", "b"}, {"name", "C"}, {"ownerId", "o"}},
                             {{"id", "c"}, {"name", "D"}, {"ownerId", "o"}}}));
    EXPECT_TRUE(test::runTask(controller().loadServers()));
    EXPECT_TRUE(now().listed);
    EXPECT_EQ(now().servers.size(), 3u);
    EXPECT_EQ(now().seats.size(), 1u);
    EXPECT_TRUE(now().knows("seat"));
    EXPECT_EQ(shown().view, view::AppView::homeFriends);
    QStringList joined;
    for (const Json& p : fake->payloads("server:join"))
        joined.push_back(QString::fromStdString(p["serverId"]));
    joined.removeAll("gone");  // the view's own server, joined when it was shown
    EXPECT_EQ(joined, (QStringList{"a", "seat", "b", "c"}));

    controller().applyServerOrder({"c", "x", "c", "a"});
    QStringList order;
    for (const auto& s : now().servers) order.push_back(s.id);
    EXPECT_EQ(order, (QStringList{"c", "a", "b"}));

    fake->refuse("server:list", "down");
    EXPECT_FALSE(test::runTask(controller().loadServers()));
    ASSERT_TRUE(now().error);
    EXPECT_TRUE(now().error->contains("down"));
    EXPECT_EQ(now().servers.size(), 3u);
}

// A server whose presence is not pushed live asks the presence of its listed members once it opens, and
// the statuses it gets back show on those members.
TEST_F(ServersControllerTest, AServerWithoutLivePresenceAsksItsMembersPresenceAndShowsIt) {
    Json detail = detailJson("s1");
    detail["presenceLive"] = false;
    fake->reply("server:get", detail);
    fake->reply("presence:query", Json{{"statuses", {{"m2", "online"}, {"g1", "idle"}}}});
    test::runTask(controller().loadServerAndSelect("s1"));
    const auto statusOf = [&](const QString& id) -> std::optional<QString> {
        for (const auto& m : members().members)
            if (m.id == id) return m.status;
        return std::nullopt;
    };
    for (int i = 0; i < 50 && statusOf("m2") != std::optional<QString>("online"); ++i) settle();
    EXPECT_EQ(statusOf("m2"), std::optional<QString>("online"));
    EXPECT_EQ(statusOf("g1"), std::optional<QString>("idle"));
    const auto asked = fake->payloads("presence:query");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["userIds"], Json::array({"me", "m2", "g1"}));
}

TEST_F(ServersControllerTest, OnlyTheNewestSelectionAppliesItsDetail) {
    fake->reply("presence:query", Json{{"statuses", Json::object()}}, {.times = 0});
    fake->reply("server:get", detailJson("slow"), {.delay = 200ms});
    fake->reply("server:get", detailJson("fast"), {.delay = 10ms});
    auto first = controller().loadServerAndSelect("slow");
    auto second = controller().loadServerAndSelect("fast");
    bool done = false;
    auto both = [&]() -> QCoro::Task<> {
        co_await std::move(first);
        co_await std::move(second);
        done = true;
    };
    auto run = both();
    for (int i = 0; i < 30 && !done; ++i) {
        clock.advance(10ms);
        settle();
    }
    ASSERT_TRUE(done);
    ASSERT_TRUE(detail());
    EXPECT_EQ(detail()->id, "fast");
    EXPECT_EQ(shown().serverId, QString("fast"));
    EXPECT_EQ(shown().channelId, QString("t1"));
}

// The user goes elsewhere while a server loads (a chat, home, another server's channel): the late reply
// does not take them back.
TEST_F(ServersControllerTest, ALoadTheUserLeftWhileItRanSelectsNothing) {
    fake->reply("presence:query", Json{{"statuses", Json::object()}}, {.times = 0});
    const std::function<void()> elsewhere[] = {
        [&] { view().selectDm("d1"); },
        [&] { view().openFriends(); },
    };
    for (const auto& goElsewhere : elsewhere) {
        view().selectDm("d0");
        const view::ViewState before = shown();
        fake->reply("server:get", detailJson("s1"), {.delay = 50ms});
        auto load = controller().loadServerAndSelect("s1");
        bool done = false;
        auto finish = [&]() -> QCoro::Task<> {
            co_await std::move(load);
            done = true;
        };
        auto run = finish();
        goElsewhere();
        const view::ViewState there = shown();
        ASSERT_NE(there, before);
        for (int i = 0; i < 20 && !done; ++i) {
            clock.advance(10ms);
            settle();
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(shown().view, there.view);
        EXPECT_EQ(shown().dmId, there.dmId);
        EXPECT_FALSE(shown().serverId);
    }
    // Staying put, the same load lands on the server.
    fake->reply("server:get", detailJson("s1"));
    test::runTask(controller().loadServerAndSelect("s1"));
    EXPECT_EQ(shown().serverId, QString("s1"));
}

TEST_F(ServersControllerTest, LandingChannelAndTheAbsentConnection) {
    fake->reply("presence:query", Json{{"statuses", Json::object()}}, {.times = 0});
    struct Case {
        std::optional<QString> preferred;
        bool land;
        std::optional<QString> landed;
    };
    // In order: the view remembers the last text channel of each case.
    const std::vector<Case> cases = {{QString("v1"), true, QString("t1")},
                                     {QString("t2"), true, QString("t2")},
                                     {QString("gone"), true, QString("t2")},
                                     {QString("t2"), false, std::nullopt}};
    for (const Case& c : cases) {
        fake->reply("server:get", detailJson("s1"));
        test::runTask(controller().loadServerAndSelect("s1", c.preferred, c.land));
        EXPECT_EQ(shown().channelId, c.landed);
    }
    fake->refuse("server:get", "nope");
    test::runTask(controller().loadServerAndSelect("s2"));
    EXPECT_EQ(shown().serverId, QString("s2"));
    EXPECT_EQ(shown().channelId, std::nullopt);
    EXPECT_TRUE(log.contains("servers loadServerAndSelect.error: "));
}

TEST_F(ServersControllerTest, ServerUpdatedKeepsWhatItDoesNotSend) {
    fake->reply("server:list", Json::array({{{"id", "s1"},
                                             {"name", "S"},
                                             {"ownerId", "o"},
                                             {"memberCount", 7},
                                             {"vanityCode", "v"},
                                             {"iconId", "i"}}}));
    test::runTask(controller().loadServers());
    openServer();
    push("server:updated", Json{{"id", "s1"}, {"name", "New"}});
    EXPECT_EQ(now().servers[0].name, "New");
    EXPECT_EQ(now().servers[0].memberCount, 7);
    EXPECT_EQ(now().servers[0].vanityCode, QString("v"));
    EXPECT_EQ(now().servers[0].iconId, QString("i"));
    EXPECT_EQ(detail()->name, "New");
    push("server:updated", Json{{"id", "s1"}, {"vanityCode", nullptr}, {"iconId", nullptr}});
    EXPECT_EQ(now().servers[0].vanityCode, std::nullopt);
    EXPECT_EQ(now().servers[0].iconId, std::nullopt);
    EXPECT_EQ(now().servers[0].name, "New");
    // A value of the wrong kind drops only that event.
    push("server:updated", Json{{"id", "s1"}, {"name", 5}});
    EXPECT_EQ(now().servers[0].name, "New");
    push("server:deleted", Json{{"serverId", "s1"}});
    EXPECT_TRUE(now().servers.empty());
    EXPECT_FALSE(detail());
}

TEST_F(ServersControllerTest, ChannelEventsFollowKeyPresenceVisibilityAndLocks) {
    openServer();
    EXPECT_EQ(shown().channelId, QString("t1"));
    const auto before = detail();
    Json moved = channelJson("t1", "text", 1);
    moved["serverId"] = "s1";
    moved["canSendMessages"] = false;
    push("channel:updated", moved);
    EXPECT_EQ(channels().channels[0].categoryId, QString("c1"));  // no "categoryId" key: kept
    // The other channels are shared with the previous detail.
    EXPECT_EQ(&detail()->members[0], &before->members[0]);
    moved["categoryId"] = nullptr;
    push("channel:updated", moved);
    EXPECT_EQ(channels().channels[0].categoryId, std::nullopt);

    Json hidden = channelJson("t2", "text", 3, "c2");
    hidden["serverId"] = "s1";
    hidden["permissionOverwrites"] = Json::array({{{"channelId", "t2"},
                                                   {"targetType", "role"},
                                                   {"targetId", "everyone"},
                                                   {"permissionKey", "view_channel"},
                                                   {"effect", "deny"}}});
    push("channel:updated", hidden);
    EXPECT_EQ(channelIds(), (QStringList{"t1", "v1"}));
    EXPECT_EQ(detail()->categories->size(), 1u);  // c2 held only the hidden channel

    Json locked = channelJson("t1", "text", 1);
    locked["serverId"] = "s1";
    locked["locked"] = true;
    push("channel:updated", locked);
    EXPECT_EQ(shown().channelId, std::nullopt);  // no unlocked text channel is left

    push("channel:deleted", Json{{"serverId", "other"}, {"id", "v1"}});
    EXPECT_EQ(channelIds(), (QStringList{"t1", "v1"}));
    push("channel:deleted", Json{{"serverId", "s1"}, {"id", "v1"}});
    EXPECT_EQ(channelIds(), (QStringList{"t1"}));
}

TEST_F(ServersControllerTest, MemberAndRoleEvents) {
    openServer();
    push("server:member-updated", Json{{"serverId", "s1"}, {"userId", "m2"}, {"nickname", "Nick"}});
    EXPECT_EQ(detail()->members[1].nickname, QString("Nick"));
    EXPECT_EQ(detail()->members[1].displayName, "um2");  // no displayName: the username
    push("server:member-updated", Json{{"serverId", "s1"}, {"userId", "m2"}});
    EXPECT_EQ(detail()->members[1].nickname, QString("Nick"));
    push("server:member-updated", Json{{"serverId", "s1"}, {"userId", "m2"}, {"nickname", nullptr}});
    EXPECT_EQ(detail()->members[1].nickname, std::nullopt);

    push("server:member-joined", memberJson("g1"));  // no serverId
    EXPECT_EQ(members().count(), 3);
    Json guest = memberJson("g1");
    guest["serverId"] = "s1";
    push("server:member-joined", guest);
    EXPECT_EQ(members().count(), 4);
    EXPECT_FALSE(detail()->members[2].guest);
    push("server:member-joined", guest);
    EXPECT_EQ(members().count(), 4);
    push("server:member-banned", Json{{"serverId", "s1"}, {"userId", "m2"}});
    EXPECT_EQ(members().count(), 4);
    EXPECT_EQ(detail()->members.size(), 2u);
    push("server:member-left", Json{{"serverId", "s1"}, {"userId", "g1"}});
    EXPECT_EQ(members().count(), 3);
    EXPECT_EQ(page().ids.size(), 1u);

    push("role:reordered",
         Json{{"serverId", "s1"}, {"roles", Json::array({{{"id", "r1"}, {"position", 9}}})}});
    EXPECT_EQ(detail()->roles[1].position, 9);
    EXPECT_EQ(detail()->roles[1].id, "r1");
    push("presence:update", Json{{"userId", "me"}, {"status", "offline"}, {"lastSeenAt", "t"}});
    EXPECT_EQ(detail()->members[0].lastSeenAt, QString("t"));
    push("presence:update", Json{{"userId", "me"}, {"status", "online"}, {"lastSeenAt", "t"}});
    EXPECT_EQ(detail()->members[0].lastSeenAt, std::nullopt);

    push("server:member-left", Json{{"serverId", "s1"}, {"userId", "me"}});
    EXPECT_FALSE(detail());
    EXPECT_EQ(shown().view, view::AppView::homeFriends);
}

// A member, presence or role change replaces its entry in the members or the roles and leaves the open
// server and its channels as they were, so a channel reader sees no change; a channel change replaces that
// channel's entry in the channels and leaves the open server, the members and the roles.
TEST_F(ServersControllerTest, EachConcernChangesOnlyItsOwnNotifier) {
    openServer();
    const OpenServerPtr open = now().openServer;
    const ServerChannelsState channelsBefore = channels();
    ASSERT_EQ(channelsBefore.channels.size(), 3u);
    const DetailPtr rights = container->read(selfRightsDetailProvider);
    ASSERT_EQ(rights->members.size(), 1u);  // the user's own record only
    const ServerMembersState membersBefore = members();
    const ServerRolesState rolesBefore = container->read(serverRolesProvider);
    push("presence:update", Json{{"userId", "m2"}, {"status", "idle"}});
    push("server:member-updated", Json{{"serverId", "s1"}, {"userId", "m2"}, {"nickname", "Nick"}});
    push("role:reordered",
         Json{{"serverId", "s1"}, {"roles", Json::array({{{"id", "r1"}, {"position", 9}}})}});
    EXPECT_EQ(now().openServer, open);
    // Another member's presence and nickname leave the user's rights; the role change does not.
    EXPECT_NE(container->read(selfRightsDetailProvider), rights);
    EXPECT_EQ(container->read(selfRightsDetailProvider)->roles[1].position, 9);
    const DetailPtr rightsNow = container->read(selfRightsDetailProvider);
    push("presence:update", Json{{"userId", "m2"}, {"status", "online"}});
    EXPECT_EQ(container->read(selfRightsDetailProvider), rightsNow);
    EXPECT_EQ(detail()->members[1].status, QString("online"));
    push("presence:update", Json{{"userId", "m2"}, {"status", "idle"}});
    EXPECT_EQ(detail()->members[1].status, QString("idle"));
    EXPECT_EQ(detail()->members[1].nickname, QString("Nick"));
    EXPECT_EQ(detail()->roles[1].position, 9);
    EXPECT_NE(members(), membersBefore);
    EXPECT_EQ(channels(), channelsBefore);

    const ServerMembersState membersNow = members();
    const ServerRolesState rolesNow = container->read(serverRolesProvider);
    EXPECT_NE(rolesNow, rolesBefore);
    Json renamed = channelJson("t1", "text", 1);
    renamed["serverId"] = "s1";
    renamed["name"] = "renamed";
    push("channel:updated", renamed);
    EXPECT_EQ(now().openServer, open);
    EXPECT_NE(channels(), channelsBefore);
    EXPECT_EQ(channels().channels[0].name, QString("renamed"));
    EXPECT_EQ(detail()->channels[0].name, QString("renamed"));
    EXPECT_EQ(container->read(selfRightsDetailProvider)->channels[0].name, QString("renamed"));
    EXPECT_EQ(members(), membersNow);
    EXPECT_EQ(container->read(serverRolesProvider), rolesNow);
}

TEST_F(ServersControllerTest, ArrangementRollsBackOnlyWhenNoLaterOneStarted) {
    openServer();
    fake->refuse("channels:arrange", "refused", {.delay = 50ms});
    auto failing = channelController().moveCategory("s1", "c1", 1);
    settle();
    // Shown at once.
    EXPECT_EQ(channelIds(), (QStringList{"v1", "t2", "t1"}));
    EXPECT_EQ(fake->payloads("channels:arrange").size(), 1u);
    const Json sent = fake->payloads("channels:arrange")[0];
    EXPECT_EQ(sent["layout"].size(), 3u);
    EXPECT_TRUE(sent["layout"][0]["categoryId"].is_null());
    clock.advance(60ms);
    EXPECT_THROW(test::runTask(std::move(failing)), std::exception);
    EXPECT_EQ(channelIds(), (QStringList{"t1", "v1", "t2"}));
    EXPECT_TRUE(log.contains("servers arrangeChannels.error: "));

    // An older arrangement fails after a newer one was confirmed: the newer order stands.
    fake->refuse("channels:arrange", "late", {.delay = 100ms});
    fake->reply(
        "channels:arrange",
        Json{{"serverId", "s1"},
             {"categories", Json::array({{{"id", "c2"}, {"position", 0}}, {{"id", "c1"}, {"position", 1}}})},
             {"channels", Json::array({{{"id", "v1"}, {"position", 1}},
                                       {{"id", "t2"}, {"categoryId", "c2"}, {"position", 2}},
                                       {{"id", "t1"}, {"categoryId", "c1"}, {"position", 3}}})}},
        {.delay = 10ms});
    fake->reply("server:get", detailJson("s1"), {.delay = 500ms, .times = 0});
    auto older = channelController().moveChannel("s1", "v1", std::nullopt, std::nullopt, QString("c1"));
    settle();
    auto newer = channelController().moveCategory("s1", "c1", 1);
    clock.advance(20ms);
    test::runTask(std::move(newer));
    EXPECT_EQ(channelIds(), (QStringList{"v1", "t2", "t1"}));
    clock.advance(100ms);
    EXPECT_THROW(test::runTask(std::move(older)), std::exception);
    EXPECT_EQ(channelIds(), (QStringList{"v1", "t2", "t1"}));
}

// A failed arrangement puts back only the places it changed: a channel created and one renamed by
// someone else while it ran stay as the events made them.
TEST_F(ServersControllerTest, AFailedArrangementKeepsChannelsThatChangedMeanwhile) {
    openServer();
    fake->refuse("channels:arrange", "refused", {.delay = 50ms});
    auto failing = channelController().moveCategory("s1", "c1", 1);
    settle();
    EXPECT_EQ(channelIds(), (QStringList{"v1", "t2", "t1"}));
    Json created = channelJson("t9", "text", 9);
    created["serverId"] = "s1";
    push("channel:created", created);
    Json renamed = channelJson("t2", "text", 2, "c2");
    renamed["serverId"] = "s1";
    renamed["name"] = "renamed meanwhile";
    push("channel:updated", renamed);
    clock.advance(60ms);
    EXPECT_THROW(test::runTask(std::move(failing)), std::exception);
    // The categories are back in their order, with the channels made or changed meanwhile.
    const QStringList ids = channelIds();
    EXPECT_TRUE(ids.contains(QStringLiteral("t9"))) << ids.join(u',').toStdString();
    EXPECT_LT(ids.indexOf(QStringLiteral("t1")), ids.indexOf(QStringLiteral("t2")));
    for (const auto& c : channels().channels) {
        if (c.id == u"t2") {
            EXPECT_EQ(c.name, QStringLiteral("renamed meanwhile"));
        }
    }
}

TEST_F(ServersControllerTest, ReorderChannelsKeepsTheSetOfPositions) {
    openServer();
    fake->reply("channels:reorder", Json{{"channels", Json::array()}});
    test::runTask(channelController().reorderChannels("s1", {"t2", "t1", "v1"}));
    EXPECT_EQ(channelIds(), (QStringList{"t2", "t1", "v1"}));
    EXPECT_EQ(channels().channels[0].position, 1);
    EXPECT_EQ(channels().channels[2].position, 3);
    test::runTask(channelController().reorderChannels("other", {"t1"}));
    EXPECT_EQ(fake->payloads("channels:reorder").size(), 1u);
}

TEST_F(ServersControllerTest, ARefusedReorderPutsBackOnlyTheListedChannelsPlaces) {
    openServer();
    fake->refuse("channels:reorder", "no", {.delay = 50ms});
    auto refused = channelController().reorderChannels("s1", {"t2", "t1"});
    settle();
    EXPECT_EQ(channelIds(), (QStringList{"t2", "v1", "t1"}));
    // A channel renamed while the request runs keeps its new name after the refusal.
    Json renamed = channelJson("v1", "voice", 2);
    renamed["name"] = "Lounge";
    renamed["serverId"] = "s1";
    push("channel:updated", renamed);
    clock.advance(60ms);
    EXPECT_THROW(test::runTask(std::move(refused)), std::exception);
    EXPECT_EQ(channelIds(), (QStringList{"t1", "v1", "t2"}));
    EXPECT_EQ(channels().channels[1].name, QStringLiteral("Lounge"));
}

TEST_F(ServersControllerTest, FailedVoiceMuteRestoresThePreviousValue) {
    openServer();
    push("server:voice-mute", Json{{"serverId", "s1"}, {"userId", "m2"}, {"voiceMuted", true}});
    EXPECT_EQ(detail()->members[1].voiceMuted, true);
    // Asking for "muted" again and failing keeps it muted, not "the opposite".
    fake->refuse("member:voice-mute:set", "no");
    EXPECT_THROW(test::runTask(memberController().setMemberVoiceMute("s1", "m2", true)), std::exception);
    EXPECT_EQ(detail()->members[1].voiceMuted, true);
    fake->refuse("member:voice-mute:set", "no");
    EXPECT_THROW(test::runTask(memberController().setMemberVoiceMute("s1", "m2", false)), std::exception);
    EXPECT_EQ(detail()->members[1].voiceMuted, true);
}

TEST_F(ServersControllerTest, LookupsAskOnceAndRoleDuplicationsCoalesce) {
    openServer();
    fake->refuse("server:member-lookup", "x");
    test::runTask(memberController().lookupMembers({"me", "n1", "n1", ""}));
    fake->reply("server:member-lookup", Json{{"members", Json::array({memberJson("n1")})}});
    test::runTask(memberController().lookupMembers({"n1"}));
    test::runTask(memberController().lookupMembers({"n1"}));
    EXPECT_EQ(fake->payloads("server:member-lookup").size(), 2u);
    EXPECT_EQ(detail()->members.size(), 4u);
    EXPECT_EQ(page().members(members()).size(), 3u);  // looked-up members stay off the page

    fake->reply(
        "role:duplicate",
        Json{{"role",
              {{"id", "r2"}, {"name", "R copy"}, {"position", 2}, {"isDefault", false}, {"hoist", false}}}},
        {.delay = 10ms});
    auto a = roleController().duplicateRole("s1", "r1", "R copy");
    auto b = roleController().duplicateRole("s1", "r1", "R copy");
    EXPECT_TRUE(roleController().duplicating("s1", "r1"));
    clock.advance(20ms);
    EXPECT_EQ(test::runTask(std::move(a)).id, "r2");
    EXPECT_EQ(test::runTask(std::move(b)).id, "r2");
    EXPECT_EQ(fake->payloads("role:duplicate").size(), 1u);
    EXPECT_EQ(detail()->roles.size(), 3u);
    EXPECT_FALSE(roleController().duplicating("s1", "r1")) << "a finished duplication leaves nothing behind";
}

TEST_F(ServersControllerTest, DisplayNamesAndNotifySettings) {
    openServer();
    push("server:member-updated", Json{{"serverId", "s1"}, {"userId", "m2"}, {"nickname", "Nick"}});
    const DisplayNames names = serverDisplayNamesOf(detail(), {});
    EXPECT_EQ(names.value(u"m2"), QString("Nick"));
    EXPECT_EQ(names.value(u"me"), QString("ume"));
    EXPECT_EQ(serverDisplayNamesOf(detail(), {{"m2", "Local"}}).value(u"m2"), QString("Local"));

    auto& notify = container->read(serverNotifySettingsControllerProvider.notifier());
    push("server:notify-settings:updated", Json{{"serverId", "s1"}, {"suppressRoles", true}});
    push("server:notify-settings:updated", Json{{"serverId", 3}});
    push("server:notify-settings:updated", Json{{"serverId", "s1"}, {"suppressEveryone", true}});
    const ServerNotifySettings settings = container->read(serverNotifySettingsControllerProvider);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_TRUE(settings.valueAt(0).suppressEveryone);
    EXPECT_FALSE(settings.valueAt(0).suppressRoles);
    fake->reply("server:notify-settings:set", Json{{"serverId", "s1"}, {"suppressRoles", true}});
    test::runTask(notify.set("s1", std::nullopt, true));
    EXPECT_FALSE(fake->payloads("server:notify-settings:set")[0].contains("suppressEveryone"));
}

TEST_F(ServersControllerTest, ChannelSettingsSaveSendsItsStepsInOrder) {
    openServer();
    const auto ops = container->read(net::serverOpsProvider);
    const contracts::ChannelPayload channel = channels().channels[0];  // "t1", public
    const std::optional<QString> everyone = defaultRoleIdOf(detail().get());
    ASSERT_EQ(everyone, QString("everyone"));
    const auto changesOf = [&](const ChannelSettingsDraft& d) {
        return channelSettingsChanges(channel, false, everyone, d, QString("me"), false);
    };
    ChannelSettingsDraft draft{.name = "t1", .topic = "  news "};
    ChannelSettingsChanges changes = changesOf(draft);
    EXPECT_EQ(changes, (ChannelSettingsChanges{.topic = QString("news")}));
    // Private with only the user, who the switch put in: no access change.
    draft = ChannelSettingsDraft{.name = "t1", .isPrivate = true, .allowedMembers = {"me"}};
    EXPECT_EQ(changesOf(draft), (ChannelSettingsChanges{.privacy = true}));
    draft.allowedRoles = {"r1", "gone"};
    changes = changesOf(draft);
    EXPECT_TRUE(changes.privacy && changes.access);

    Json privateAnswer = channelJson("t1", "text", 1, "c1");
    privateAnswer["permissionOverwrites"] = Json::array({{{"channelId", "t1"},
                                                          {"targetType", "role"},
                                                          {"targetId", "everyone"},
                                                          {"permissionKey", "view_channel"},
                                                          {"effect", "deny"}}});
    fake->reply("channel:privacy:set", privateAnswer);
    fake->reply("channel:permissions:set", Json{{"overwrites", Json::array()}});
    draft.topic = "t";
    changes = changesOf(draft);
    fake->reply("channel:rename", channelJson("t1", "text", 1));
    test::runTask(saveChannelSettings(ops, ChannelSaveInputs{.serverId = "s1",
                                                             .channel = channel,
                                                             .defaultRoleId = everyone,
                                                             .detail = *detail(),
                                                             .draft = draft,
                                                             .changes = changes}));
    QStringList order;
    for (const auto& r : fake->received()) {
        if (r.event.startsWith("channel:")) order.push_back(r.event);
    }
    EXPECT_EQ(order, (QStringList{"channel:rename", "channel:privacy:set", "channel:permissions:set"}));
    const Json sent = fake->payloads("channel:permissions:set")[0]["overwrites"];
    ASSERT_EQ(sent.size(), 3u);  // the default role denied, r1 and the user allowed; "gone" is no role
    EXPECT_EQ(sent[0]["effect"], "deny");
    EXPECT_EQ(sent[1]["targetId"], "r1");
    EXPECT_EQ(sent[2]["targetId"], "me");

    // A refused privacy step leaves the rename done and stops there.
    fake->reply("channel:rename", channelJson("t1", "text", 1));
    fake->refuse("channel:privacy:set", "Channel NOT FOUND");
    EXPECT_THROW(
        test::runTask(saveChannelSettings(
            ops,
            ChannelSaveInputs{.serverId = "s1", .channel = channel, .draft = draft, .changes = changes})),
        std::exception);
    EXPECT_EQ(fake->payloads("channel:permissions:set").size(), 1u);
}

TEST_F(ServersControllerTest, ChannelLinksOpenOnlyChannelsOfTheOpenServer) {
    openServer();
    // The view moves to another server whose detail has not come yet: the link goes back to this one.
    view().selectServer("s2");
    ASSERT_EQ(detail()->id, "s1");
    channelController().openChannelLink("v1");
    EXPECT_EQ(shown().serverId, QString("s1"));
    EXPECT_EQ(shown().channelId, QString("v1"));
    channelController().openChannelLink("t2");
    EXPECT_EQ(shown().channelId, QString("t2"));
    EXPECT_EQ(view().lastTextChannelOf("s1"), QString("t2"));
    channelController().openChannelLink("elsewhere");
    EXPECT_EQ(shown().channelId, QString("t2"));
}

TEST_F(ServersControllerTest, RoleUpdatesBatchOrOneByOneKeepWhatTheServerConfirmed) {
    openServer();
    const auto role = [](const char* id, const char* name) {
        return Json{{"id", id}, {"name", name}, {"position", 1}, {"isDefault", false}, {"hoist", false}};
    };
    std::vector<net::RoleUpdate> updates = {{.roleId = "r1", .name = QString("One")},
                                            {.roleId = "everyone", .name = QString("Two")},
                                            {.roleId = "r9", .name = QString("Three")}};
    fake->reply("role:update", role("r1", "One"));
    fake->refuse("role:update", "no");
    EXPECT_THROW(test::runTask(roleController().updateRoles("s1", updates)), std::exception);
    EXPECT_EQ(fake->payloads("role:update").size(), 2u);
    EXPECT_EQ(detail()->roles[1].name, "One");

    fake->setFeatures({QStringLiteral("rolesBatch")});
    fake->reply("roles:update", Json::array({role("r1", "Batch")}));
    test::runTask(roleController().updateRoles("s1", {{.roleId = "r1", .name = QString("Batch")}}));
    EXPECT_EQ(fake->payloads("roles:update").size(), 1u);
    EXPECT_EQ(detail()->roles[1].name, "Batch");
    EXPECT_EQ(detail()->roles[1].id, "r1");
}

// Both paths send the same permissions: an empty list takes every permission away, no list keeps them.
TEST_F(ServersControllerTest, RoleUpdatesOneByOneOrBatchCanTakeEveryPermissionAway) {
    openServer();
    const Json role{{"id", "r1"}, {"name", "One"}, {"position", 1}, {"isDefault", false}, {"hoist", false}};
    const std::vector<net::RoleUpdate> updates = {{.roleId = "r1", .permissions = QStringList{}},
                                                  {.roleId = "r1", .name = QString("One")}};
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        fake->setFeatures(batch ? QSet<QString>{QStringLiteral("rolesBatch")} : QSet<QString>{});
        fake->reply("role:update", role, {.times = 2});
        fake->reply("roles:update", Json::array({role}));
        test::runTask(roleController().updateRoles("s1", updates));
        std::vector<Json> sent;
        if (batch) {
            const std::vector<Json> all = fake->payloads("roles:update");
            for (const Json& u : all.back()["updates"]) sent.push_back(u);
        } else {
            const std::vector<Json> all = fake->payloads("role:update");
            sent.assign(all.end() - 2, all.end());
        }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0]["permissions"], Json::array());
        EXPECT_FALSE(sent[1].contains("permissions"));
    }
}

TEST_F(ServersControllerTest, LeavingASeatOnlyChannelRemovesIt) {
    openServer();
    Json seat = channelJson("seat", "voice", 9);
    seat["serverId"] = "s1";
    seat["seatOnly"] = true;
    push("channel:created", seat);
    ASSERT_EQ(channelIds().size(), 4);
    controller().voiceSeatChanged(std::nullopt, VoiceSeat{.channelId = "seat", .serverId = "s1"});
    controller().voiceSeatChanged(VoiceSeat{.channelId = "seat", .serverId = "s1"}, std::nullopt);
    EXPECT_EQ(channelIds(), (QStringList{"t1", "v1", "t2"}));
    // Moving into a seat the detail does not list reloads the detail.
    const std::size_t loads = fake->payloads("server:get").size();
    controller().voiceSeatChanged(std::nullopt, VoiceSeat{.channelId = "hidden", .serverId = "s1"});
    settle();
    EXPECT_EQ(fake->payloads("server:get").size(), loads + 1);
}

TEST_F(ServersControllerTest, AFailedMemberPageOrSearchEndsItsWaitAndKeepsThePage) {
    Json detail = detailJson("s1");
    detail["membersNext"] = "m2";
    fake->reply("server:get", detail);
    fake->reply("presence:query", Json{{"statuses", Json::object()}}, {.times = 0});
    test::runTask(controller().loadServerAndSelect("s1"));
    ASSERT_TRUE(page().hasMore(members()));
    MemberPageController& pages = container->read(memberPageProvider.notifier());

    fake->refuse("server:members", "busy");
    test::runTask(pages.loadMore());
    EXPECT_FALSE(page().loading);
    EXPECT_EQ(page().ids.size(), 3u);
    EXPECT_TRUE(page().hasMore(members()));
    EXPECT_TRUE(log.contains("servers members.page.error: "));

    fake->refuse("server:members", "busy");
    test::runTask(pages.search("m"));
    EXPECT_FALSE(page().loading);
    EXPECT_EQ(page().query, "m");
    EXPECT_TRUE(log.contains("servers members.search.error: "));

    // The next page after the failure: appended to the page and merged into the detail, with its counts.
    fake->reply("server:members",
                Json{{"members", Json::array({memberJson("me"), memberJson("m2"), memberJson("g1", true)})},
                     {"next", "m2"},
                     {"memberCount", 3}});
    test::runTask(pages.search(""));
    EXPECT_EQ(page().query, "");
    fake->reply("server:members",
                Json{{"members", Json::array({memberJson("n4")})}, {"memberCount", 4}, {"onlineCount", 1}});
    test::runTask(pages.loadMore());
    EXPECT_EQ(page().ids.size(), 4u);
    EXPECT_FALSE(page().hasMore(members()));
    EXPECT_EQ(container->read(activeServerDetailProvider)->members.size(), 4u);
    EXPECT_EQ(members().count(), 4);
}

// The notification inbox on the fake gateway: the full load once the connection settles without a
// snapshot, the pushed events, and marking read (at once locally, kept when the server refuses).
#include "features/notifications/notifications_controller.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/net/rest/bootstrap_retry.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/conversations/data/read_state.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::notifications;
using talemo::Json;

namespace {

Json note(const char* id, const char* type, bool read = false, Json extra = Json::object()) {
    Json n{{"id", id}, {"type", type}, {"userId", "me"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    if (read) n["readAt"] = "2026-12-01T11:00:00.000Z";
    for (auto it = extra.begin(); it != extra.end(); ++it) n[it.key()] = it.value();
    return n;
}

class NotificationsControllerTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        // The preferences and the read states load beside the inbox.
        fake->reply(QStringLiteral("notifications:prefs:get"),
                    Json{{"dms", true}, {"mentions", true}, {"calls", true}, {"friendRequests", true}});
        fake->reply(QStringLiteral("read:list"), Json::array());
        subscriptions.push_back(container->listen(notificationsControllerProvider, [](auto*, auto&) {}));
    }
    NotificationsController& controller() {
        return container->read(notificationsControllerProvider.notifier());
    }
    NotificationsState now() { return container->read(notificationsControllerProvider); }
    // The ids of the list, in order, each with "*" when unread.
    QStringList shown() {
        QStringList out;
        for (const auto& n : now().items) out << n.id + (n.readAt ? QString() : QStringLiteral("*"));
        return out;
    }
    // The connection (offline at first) comes up and its handshake names no snapshot: the controllers load by
    // themselves.
    void connectWithoutSnapshot() {
        container->read(net::gatewayConnectionProvider.notifier())
            .setState({.connected = true, .wanted = true, .ready = true, .features = {}});
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return container->read(bootstrap::bootstrapControllerProvider).phase ==
                   bootstrap::BootstrapPhase::fallback;
        }));
    }
    void settle() {
        test::spinUntil([&] {
            state::drainMicrotasks();
            return fake->pending() == 0;
        });
        state::drainMicrotasks();
    }
    void seed(Json list) {
        fake->reply(QStringLiteral("notifications:list"), std::move(list));
        connectWithoutSnapshot();
        settle();
    }
};

}  // namespace

TEST_F(NotificationsControllerTest, LoadsTheInboxWithoutChannelMessagesAndCountsTheUnreadFriendRequests) {
    EXPECT_TRUE(now().items.empty());
    seed(Json::array({note("30", "friend_request"), note("29", "channel_message"),
                      note("28", "dm_message", true), note("27", "friend_request"),
                      Json("not a notification"), note("26", "poke")}));
    ASSERT_EQ(fake->payloads(QStringLiteral("notifications:list")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("notifications:list")).front(),
              (Json{{"limit", 50}, {"before", nullptr}}));
    EXPECT_EQ(shown(), (QStringList{"30*", "28", "27*"}));
    EXPECT_EQ(now().unreadCount(), 2);
    EXPECT_EQ(now().friendRequestUnreadCount(), 2);
}

TEST_F(NotificationsControllerTest, AFailedLoadIsLoggedAndTriedAgain) {
    fake->refuse(QStringLiteral("notifications:list"), QStringLiteral("busy"));
    fake->reply(QStringLiteral("notifications:list"), Json::array({note("5", "friend_request")}));
    const net::BootstrapRetryWait wait = net::bootstrapRetryWait();
    net::bootstrapRetryWait() = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    connectWithoutSnapshot();
    EXPECT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return shown() == QStringList{"5*"};
    }));
    EXPECT_TRUE(log.contains(QStringLiteral("notifications list.error: GatewayException: busy")));
    net::bootstrapRetryWait() = wait;
}

TEST_F(NotificationsControllerTest, PushedNotificationsGoFirstOnceEachAndTheListKeepsTheNewestHundred) {
    seed(Json::array({note("10", "dm_message")}));
    fake->push(QStringLiteral("notification:new"), note("11", "friend_request"));
    fake->push(QStringLiteral("notification:new"), note("12", "channel_message"));
    fake->push(QStringLiteral("notification:new"), Json::array({1}));
    EXPECT_EQ(shown(), (QStringList{"11*", "10*"}));
    // Sent again, a known one moves to the head in place of its old copy.
    fake->push(QStringLiteral("notification:new"), note("10", "dm_message"));
    EXPECT_EQ(shown(), (QStringList{"10*", "11*"}));
    for (int i = 0; i < 120; ++i)
        fake->push(QStringLiteral("notification:new"), note(std::to_string(100 + i).c_str(), "mention"));
    ASSERT_EQ(now().items.size(), kMaxNotifications);
    EXPECT_EQ(now().items.front().id, QStringLiteral("219"));
    EXPECT_EQ(now().items.back().id, QStringLiteral("120"));
}

TEST_F(NotificationsControllerTest, ReadAndRemovedElsewhereChangeTheListWithoutARequest) {
    seed(Json::array({note("3", "friend_request"), note("2", "dm_message"), note("1", "mention", true)}));
    fake->push(QStringLiteral("notification:read"), {{"ids", Json::array({"3", "1", 7})}});
    EXPECT_EQ(shown(), (QStringList{"3", "2*", "1"}));
    fake->push(QStringLiteral("notification:removed"), {{"ids", Json::array({"2", "9"})}});
    EXPECT_EQ(shown(), (QStringList{"3", "1"}));
    fake->push(QStringLiteral("notification:removed"), {{"ids", "2"}});
    EXPECT_EQ(shown(), (QStringList{"3", "1"}));
    EXPECT_TRUE(fake->payloads(QStringLiteral("notifications:mark-read")).empty());
}

TEST_F(NotificationsControllerTest, MarkReadShowsTheMarksAtOnceAndKeepsThemWhenTheServerRefuses) {
    seed(Json::array(
        {note("3", "friend_request"), note("2", "friend_request"), note("1", "dm_message", true)}));
    const QString earlier = *now().items.at(2).readAt;

    // Nothing to mark: nothing sent.
    test::runTask(controller().markRead({QString(), QString()}));
    EXPECT_TRUE(fake->payloads(QStringLiteral("notifications:mark-read")).empty());

    fake->refuse(QStringLiteral("notifications:mark-read"), QStringLiteral("nope"));
    auto marking = controller().markRead({QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3")});
    EXPECT_EQ(shown(), (QStringList{"3", "2*", "1"}));  // before the answer
    test::runTask(std::move(marking));
    EXPECT_EQ(shown(), (QStringList{"3", "2*", "1"}));
    EXPECT_EQ(*now().items.at(2).readAt, earlier);
    EXPECT_EQ(fake->payloads(QStringLiteral("notifications:mark-read")).back(),
              (Json{{"ids", Json::array({"3", "1"})}}));
    EXPECT_TRUE(log.contains(QStringLiteral("notifications markRead.error: GatewayException: nope")));

    fake->reply(QStringLiteral("notifications:mark-read"), {{"ids", Json::array({"2"})}});
    test::runTask(controller().markFriendRequestsRead());
    EXPECT_EQ(fake->payloads(QStringLiteral("notifications:mark-read")).back(),
              (Json{{"ids", Json::array({"2"})}}));
    EXPECT_EQ(now().friendRequestUnreadCount(), 0);

    // Marking all asks the server even with nothing unread.
    fake->reply(QStringLiteral("notifications:mark-all-read"), Json::object());
    test::runTask(controller().markAllRead());
    EXPECT_EQ(fake->payloads(QStringLiteral("notifications:mark-all-read")).size(), 1u);
}

TEST_F(NotificationsControllerTest, AConversationReadLeavesItsReactionsWhereTheServerKeepsCustomReactions) {
    const Json in{{"conversationId", "c"}};
    for (const bool custom : {true, false}) {
        SCOPED_TRACE(custom);
        fake->setFeatures(custom ? QSet<QString>{QStringLiteral("customReactions")} : QSet<QString>{});
        controller().setState({});
        fake->push(QStringLiteral("notification:new"),
                   note("4", "dm_message", false, {{"conversationId", "d"}}));
        fake->push(QStringLiteral("notification:new"), note("5", "reaction", false, in));
        fake->push(QStringLiteral("notification:new"), note("6", "dm_message", false, in));
        fake->push(QStringLiteral("notification:new"), note("7", "reply", false, in));
        fake->reply(QStringLiteral("notifications:mark-read"), {{"ids", Json::array()}});
        test::runTask(controller().markConversationRead(QStringLiteral("c")));
        EXPECT_EQ(shown(), custom ? (QStringList{"7", "6", "5*", "4*"}) : (QStringList{"7", "6", "5", "4*"}));
        EXPECT_EQ(fake->payloads(QStringLiteral("notifications:mark-read")).back(),
                  custom ? (Json{{"ids", Json::array({"7", "6"})}})
                         : (Json{{"ids", Json::array({"7", "6", "5"})}}));
    }
}

// Reading the whole inbox may read conversations on the server too: the read states are listed again two
// seconds after it, once however often the inbox was read meanwhile.
TEST_F(NotificationsControllerTest, ReadingTheWholeInboxReloadsTheReadStatesOnceItSettles) {
    subscriptions.push_back(
        container->listen(conversations::readStateControllerProvider, [](auto*, auto&) {}));
    fake->reply(QStringLiteral("read:list"), Json::array(), {.times = 0});
    seed(Json::array({note("1", "mention")}));
    settle();
    const std::size_t before = calls("read:list");
    fake->reply(QStringLiteral("notifications:mark-all-read"), Json::object(), {.times = 0});
    test::runTask(controller().markAllRead());
    clock.advance(1s);
    test::runTask(controller().markAllRead());
    clock.advance(1500ms);
    settle();
    EXPECT_EQ(calls("read:list"), before);
    clock.advance(600ms);
    settle();
    EXPECT_EQ(calls("read:list"), before + 1);
}

// The read state controller on the fake gateway: acknowledgements one per conversation with the newest one
// queued behind, rolled back across a reconnect, incoming activity, other devices' reads, snapshots, the
// divider and the resyncs.
#include "features/conversations/data/read_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "../friends/friends_test_support.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/platform/window_state.h"
#include "features/conversations/controller/message_ports.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using contracts::ReadStatePayload;
using conversations::ReadStateController;
using conversations::ReadStateState;

namespace {

Json entryJson(const char* id, std::optional<const char*> cursor, int unread, int mentions = 0,
               const char* serverId = nullptr) {
    Json e{{"conversationId", id}, {"unreadCount", unread}, {"mentionCount", mentions}};
    e["lastReadId"] = cursor ? Json(*cursor) : Json(nullptr);
    if (serverId) {
        e["serverId"] = serverId;
        e["channelId"] = std::string("ch-") + id;
    }
    return e;
}

ReadStatePayload entry(const char* id, std::optional<const char*> cursor, int unread, int mentions = 0,
                       const char* serverId = nullptr) {
    return ReadStatePayload::fromJson(entryJson(id, cursor, unread, mentions, serverId));
}

class ReadStateTest : public ::testing::Test, public test::ContainerFixture {
public:
    void SetUp() override {
        net::bootstrapRetryWait() = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        subscriptions.push_back(
            container->listen(conversations::readStateControllerProvider, [](auto*, auto&) {}));
    }
    void TearDown() override { net::bootstrapRetryWait() = nullptr; }
    ReadStateController& reads() {
        return container->read(conversations::readStateControllerProvider.notifier());
    }
    const ReadStateState& now() { return reads().state(); }
    void seed(std::vector<ReadStatePayload> entries) { reads().applySnapshot(entries); }
    std::vector<std::string> ackedCursors() const {
        std::vector<std::string> out;
        for (const Json& p : fake->payloads(QStringLiteral("read:ack"))) out.push_back(p["lastReadId"]);
        return out;
    }
    // Lets replies through the event loop and runs the clock on.
    void settleFor(std::chrono::milliseconds d) {
        test::spinFor(1ms);
        clock.advance(d);
        test::spinFor(1ms);
    }
    void connect() {
        container->read(net::gatewayConnectionProvider.notifier())
            .setState({.connected = true, .ready = true, .features = {}});
        test::spinFor(1ms);
    }
};

// Acknowledgements: at most one in flight per conversation; later reads collapse into the last one asked.
struct AckCase {
    const char* name;
    std::function<void(ReadStateTest&)> run;
    std::vector<std::string> sent;
    std::optional<int> unreadAfter;
};

TEST_F(ReadStateTest, AcknowledgementsGoOneAtATimeWithTheNewestQueued) {
    const std::vector<AckCase> cases{
        {"three reads while the first is in flight send the first and the third",
         [](ReadStateTest& t) {
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "10", 0), {.delay = 10ms});
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "12", 0), {.delay = 10ms});
             auto first = t.reads().ack(QStringLiteral("c1"), QStringLiteral("10"));
             test::runTask(t.reads().ack(QStringLiteral("c1"), QStringLiteral("11")));
             test::runTask(t.reads().ack(QStringLiteral("c1"), QStringLiteral("12")));
             t.settleFor(10ms);
             test::runTask(std::move(first));
             t.settleFor(10ms);
         },
         {"10", "12"},
         0},
        {"the cursor already read with nothing unread sends nothing",
         [](ReadStateTest& t) {
             t.seed({entry("c1", "10", 0)});
             test::runTask(t.reads().ack(QStringLiteral("c1"), QStringLiteral("10")));
         },
         {},
         0},
        {"a pending row's local id is never acknowledged",
         [](ReadStateTest& t) {
             test::runTask(t.reads().ack(QStringLiteral("c1"), QStringLiteral("local-1")));
         },
         {},
         std::nullopt},
        {"mark as read during a cursor acknowledgement reads everything after it",
         [](ReadStateTest& t) {
             t.seed({entry("c1", "5", 3)});
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "10", 2), {.delay = 10ms});
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "12", 0), {.delay = 10ms});
             auto first = t.reads().ack(QStringLiteral("c1"), QStringLiteral("10"));
             // Two more arrive while it is in flight, then the user marks the chat read.
             t.fake->push(
                 QStringLiteral("conversation:activity"),
                 {{"conversationId", "c1"}, {"messageId", "11"}, {"authorId", "u"}, {"mention", false}});
             test::runTask(t.reads().ackNewest(QStringLiteral("c1")));
             t.settleFor(10ms);
             test::runTask(std::move(first));
             t.settleFor(10ms);
         },
         {"10", conversations::newestReadCursor},
         0},
        {"a second mark as read while one is in flight sends nothing more",
         [](ReadStateTest& t) {
             t.seed({entry("c1", "5", 3)});
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "12", 0), {.delay = 10ms});
             auto first = t.reads().ackNewest(QStringLiteral("c1"));
             test::runTask(t.reads().ackNewest(QStringLiteral("c1")));
             t.settleFor(10ms);
             test::runTask(std::move(first));
         },
         {conversations::newestReadCursor},
         0},
        {"a reconnect and a snapshot roll back the old acknowledgement and send the queued one",
         [](ReadStateTest& t) {
             t.seed({entry("c1", "5", 3)});
             t.fake->silence(QStringLiteral("read:ack"));
             t.fake->reply(QStringLiteral("read:ack"), entryJson("c1", "9", 0), {.delay = 10ms});
             auto first = t.reads().ack(QStringLiteral("c1"), QStringLiteral("8"));
             test::runTask(t.reads().ack(QStringLiteral("c1"), QStringLiteral("9")));
             t.connect();  // a new connection: the first answer is not trusted any more
             t.seed({entry("c1", "5", 4)});
             t.settleFor(10ms);
             (void)first;
         },
         {"8", "9"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadStateTest::TearDown();
        subscriptions.clear();
        container->dispose();
        fake = std::make_shared<test::FakeGateway>(clock);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<test::OfflineConnection>(); }),
        });
        SetUp();
        c.run(*this);
        EXPECT_EQ(ackedCursors(), c.sent);
        if (c.unreadAfter) {
            EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), *c.unreadAfter);
        } else {
            EXPECT_EQ(now().entry(QStringLiteral("c1")), nullptr);
        }
        EXPECT_FALSE(now().acking.contains(QStringLiteral("c1")));
    }
}

TEST_F(ReadStateTest, AFailedAcknowledgementRestoresTheEntryItReplaced) {
    seed({entry("c1", "5", 3, 1, "s1")});
    fake->refuse(QStringLiteral("read:ack"), QStringLiteral("no"), {.delay = 10ms, .times = 0});
    auto task = reads().ack(QStringLiteral("c1"), QStringLiteral("9"));
    EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), 0);
    settleFor(10ms);
    test::runTask(std::move(task));
    EXPECT_EQ(*now().entry(QStringLiteral("c1")), entry("c1", "5", 3, 1, "s1"));
    EXPECT_TRUE(log.contains(QStringLiteral("readState ack.error: ")));
    // Without an entry before, the optimistic cursor stays.
    auto other = reads().ack(QStringLiteral("c2"), QStringLiteral("4"));
    settleFor(10ms);
    test::runTask(std::move(other));
    ASSERT_NE(now().entry(QStringLiteral("c2")), nullptr);
    EXPECT_EQ(now().entry(QStringLiteral("c2"))->lastReadId, QStringLiteral("4"));
}

// The messages controller acknowledges through its port: an acknowledgement that failed is sent again the
// next time the conversation is seen, and the server's answer decides.
TEST_F(ReadStateTest, AnAcknowledgementThatFailedIsSentAgainThroughThePort) {
    seed({entry("c1", "5", 3, 1, "s1")});
    const std::shared_ptr<conversations::MessageReadPort> port =
        container->read(conversations::messageReadPortProvider);
    fake->refuse(QStringLiteral("read:ack"), QStringLiteral("no"), {.delay = 10ms, .times = 1});
    port->ack(QStringLiteral("c1"), QStringLiteral("9"));
    settleFor(20ms);
    EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), 3);  // rolled back
    fake->reply(QStringLiteral("read:ack"), entryJson("c1", "9", 0), {.delay = 10ms});
    port->ack(QStringLiteral("c1"), QStringLiteral("9"));
    settleFor(20ms);
    EXPECT_EQ(ackedCursors(), (std::vector<std::string>{"9", "9"}));
    EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), 0);
}

TEST_F(ReadStateTest, MarkAsReadKeepsTheConversationsPlaceWhenTheAnswerHasNone) {
    seed({entry("c1", "5", 3, 2, "s1")});
    fake->reply(QStringLiteral("read:ack"), entryJson("c1", "12", 0));
    test::runTask(reads().ackNewest(QStringLiteral("c1")));
    test::spinFor(1ms);
    const ReadStatePayload* e = now().entry(QStringLiteral("c1"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lastReadId, QStringLiteral("12"));
    EXPECT_EQ(e->serverId, QStringLiteral("s1"));
    EXPECT_EQ(e->channelId, QStringLiteral("ch-c1"));
    EXPECT_EQ(e->mentionCount, 0);
}

TEST_F(ReadStateTest, ActivityCountsOnlyMessagesAfterTheCursor) {
    struct Case {
        const char* messageId;
        bool mention;
        int unread;
        int mentions;
    };
    seed({entry("c1", "100", 97, 1)});
    const std::vector<Case> cases{
        {"100", true, 97, 1},   // at the cursor: nothing
        {"99", false, 97, 1},   // before it: nothing
        {"101", false, 98, 1},  // after it: one more
        {"102", true, 99, 2},   // with a mention
        {"103", true, 99, 3},   // the count stops at 99, mentions go on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageId);
        fake->push(QStringLiteral("conversation:activity"), {{"conversationId", "c1"},
                                                             {"messageId", c.messageId},
                                                             {"authorId", "u"},
                                                             {"mention", c.mention}});
        EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), c.unread);
        EXPECT_EQ(now().mentionCount(QStringLiteral("c1")), c.mentions);
    }
    // A conversation without an entry gets one, with its place.
    fake->push(QStringLiteral("conversation:activity"), {{"conversationId", "c2"},
                                                         {"messageId", "5"},
                                                         {"authorId", "u"},
                                                         {"serverId", "s9"},
                                                         {"channelId", "ch9"},
                                                         {"mention", false}});
    ASSERT_NE(now().entry(QStringLiteral("c2")), nullptr);
    EXPECT_EQ(now().entry(QStringLiteral("c2"))->serverId, QStringLiteral("s9"));
}

TEST_F(ReadStateTest, AnotherDevicesReadAppliesUnlessTheLocalCursorIsAhead) {
    seed({entry("c1", "50", 0)});
    fake->push(QStringLiteral("read:updated"), entryJson("c1", "40", 3));
    EXPECT_EQ(now().entry(QStringLiteral("c1"))->lastReadId, QStringLiteral("50"));
    fake->push(QStringLiteral("read:updated"), entryJson("c1", "60", 1));
    EXPECT_EQ(*now().entry(QStringLiteral("c1")), entry("c1", "60", 1));
    fake->push(QStringLiteral("read:updated"), entryJson("c1", "70", 0));
    EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), 0);
}

TEST_F(ReadStateTest, ASnapshotKeepsCursorsAheadAndDropsWhatItDoesNotList) {
    seed({entry("c1", "50", 0), entry("c2", "10", 2)});
    seed({entry("c1", "40", 4), entry("c3", std::nullopt, 1)});
    EXPECT_TRUE(now().synced);
    EXPECT_EQ(*now().entry(QStringLiteral("c1")), entry("c1", "50", 0)) << "the local cursor is ahead";
    EXPECT_EQ(now().entry(QStringLiteral("c2")), nullptr) << "the server no longer lists it";
    EXPECT_EQ(now().unreadCount(QStringLiteral("c3")), 1);
}

TEST_F(ReadStateTest, OpeningSetsTheDividerAtTheCursorAndClearsItWhenNothingIsNew) {
    seed({entry("c1", "40", 5)});
    test::runTask(reads().openConversation(QStringLiteral("c1")));
    EXPECT_EQ(now().divider(QStringLiteral("c1")),
              (conversations::ReadStateDivider{.afterMessageId = QStringLiteral("40"), .show = true}));
    EXPECT_EQ(now().dividerCounts.at(QStringLiteral("c1")), 5);
    reads().markDividerSeen(QStringLiteral("c1"));
    EXPECT_TRUE(now().divider(QStringLiteral("c1")).show) << "seen, the divider stays until reopened";
    seed({entry("c1", "45", 0)});
    test::runTask(reads().openConversation(QStringLiteral("c1")));
    EXPECT_FALSE(now().divider(QStringLiteral("c1")).show);
    // Counted from activity only: the entry is fetched first.
    seed({entry("c2", std::nullopt, 2)});
    fake->reply(QStringLiteral("read:get"), entryJson("c2", "7", 3));
    test::runTask(reads().openConversation(QStringLiteral("c2")));
    EXPECT_EQ(now().divider(QStringLiteral("c2")).afterMessageId, QStringLiteral("7"));
    EXPECT_EQ(now().dividerCounts.at(QStringLiteral("c2")), 3);
}

TEST_F(ReadStateTest, ResyncsOnFocusAtMostEveryThirtySecondsAndForTheOwnMembershipOnly) {
    fake->reply(QStringLiteral("read:list"), Json::array({entryJson("c1", std::nullopt, 2)}), {.times = 0});
    connect();
    test::spinFor(1ms);
    const std::size_t atStart = calls("read:list");
    EXPECT_EQ(now().unreadCount(QStringLiteral("c1")), 2) << "loaded after connecting";
    auto& focus = container->read(platform::windowFocusProvider.notifier());
    const auto refocus = [&] {
        focus.set(false);
        focus.set(true);
        test::spinFor(1ms);
    };
    refocus();
    clock.advance(10s);
    refocus();
    EXPECT_EQ(calls("read:list"), atStart + 1);
    clock.advance(25s);
    refocus();
    EXPECT_EQ(calls("read:list"), atStart + 2);
    fake->push(QStringLiteral("server:member-left"), {{"serverId", "s1"}, {"userId", "someone"}});
    test::spinFor(1ms);
    EXPECT_EQ(calls("read:list"), atStart + 2);
    fake->push(QStringLiteral("server:member-left"), {{"serverId", "s1"}, {"userId", "me"}});
    test::spinFor(1ms);
    EXPECT_EQ(calls("read:list"), atStart + 3);
    // Reading the inbox three times within a second reloads once, 2 s after the last.
    reads().settleAfterInboxRead();
    clock.advance(500ms);
    reads().settleAfterInboxRead();
    clock.advance(500ms);
    reads().settleAfterInboxRead();
    clock.advance(1900ms);
    test::spinFor(1ms);
    EXPECT_EQ(calls("read:list"), atStart + 3);
    clock.advance(200ms);
    test::spinFor(1ms);
    EXPECT_EQ(calls("read:list"), atStart + 4);
}

}  // namespace

// The messages controller reaches the read state through its port, which the container may dispose after
// the read state (or a caller may still hold): an acknowledgement or an open through it then does nothing
// instead of running on the ended controller.
TEST_F(ReadStateTest, APortThatOutlivesTheReadStateAcknowledgesNothing) {
    const std::shared_ptr<conversations::MessageReadPort> port =
        container->read(conversations::messageReadPortProvider);
    fake->reply(QStringLiteral("read:ack"), entryJson("c1", "10", 0), {.delay = 10ms});
    subscriptions.clear();
    container->dispose();
    port->ack(QStringLiteral("c1"), QStringLiteral("10"));
    test::runTask(port->openConversation(QStringLiteral("c1")));
    settleFor(20ms);
    EXPECT_TRUE(fake->payloads(QStringLiteral("read:ack")).empty());
}

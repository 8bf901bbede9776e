// The messages controller on the fake gateway: opening a channel follows the view and the servers state,
// pages older and newer history, drops late pages that no longer border the bucket, applies live edits and
// deletions by key, jumps to a message, and the actions that talk to the gateway.
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/friends/direct_chats_controller.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "open_server.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/data/conversation_data.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "features/view/view_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::conversations;
using talemo::Json;
using test::FakeGateway;

namespace {

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

Json messageJson(std::int64_t id, const char* conversation = "convA", const char* author = "u1") {
    return Json{{"id", std::to_string(id)},
                {"conversationId", conversation},
                {"authorId", author},
                {"content", "m" + std::to_string(id)},
                {"createdAt", "2026-01-01T00:00:00.000Z"}};
}

Json pageJson(std::int64_t from, int count, const char* conversation = "convA") {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(messageJson(from + i, conversation));
    return list;
}

Json historyReply(std::int64_t from, int count, const char* conversation = "convA", int seq = 7) {
    return Json{{"ok", true}, {"data", pageJson(from, count, conversation)}, {"seq", seq}};
}

Json detailJson() {
    auto channel = [](const char* id, const char* conversation, const char* type) {
        return Json{{"id", id},           {"name", id},   {"type", type}, {"conversationId", conversation},
                    {"isPrivate", false}, {"position", 0}};
    };
    return Json{{"id", "s1"},
                {"name", "S"},
                {"ownerId", "me"},
                {"memberCount", 1},
                {"channels", Json::array({channel("chA", "convA", "text"), channel("chB", "convB", "text")})},
                {"categories", Json::array()},
                {"members", Json::array()}};
}

class MessagesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer =
            test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(detailJson()));
        servers.setState(s);
        (void)controller();
        settle();
    }
    void TearDown() override { container->dispose(); }

    MessagesController& controller() { return container->read(messagesControllerProvider.notifier()); }
    const MessagesState& st() { return controller().state(); }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            state::drainMicrotasks();
            QCoreApplication::processEvents();
        }
        state::drainMicrotasks();
    }
    // Channel A opened at its newest page (1000 to 1049), then `pages` older pages of 50 loaded.
    void pageBackFromTheNewest(int pages) {
        fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
        openChannel("chA");
        for (int page = 1; page <= pages; ++page) {
            fake->reply(QStringLiteral("messages:history"), pageJson(1000 - 50 * page, 50));
            test::runTask(controller().loadOlder());
            settle();
        }
    }
    void openChannel(const char* channelId) {
        view::ViewState v = container->read(view::viewControllerProvider);
        v.view = view::AppView::server;
        v.serverId = QStringLiteral("s1");
        v.channelId = QString::fromLatin1(channelId);
        container->read(view::viewControllerProvider.notifier()).setState(v);
        settle();
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(MessagesControllerTest, OpeningAChannelLoadsItsNewestPageAndAcknowledgesIt) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    fake->reply(QStringLiteral("messages:pinned"), Json::array());
    openChannel("chA");
    EXPECT_EQ(st().channelConversationId, QStringLiteral("convA"));
    EXPECT_EQ(controller().channelBucket().size(), 50u);
    EXPECT_TRUE(st().channel.hasMore);
    EXPECT_EQ(st().channel.seq, 7);
    EXPECT_FALSE(st().channel.loading);
    const auto acks = fake->payloads(QStringLiteral("read:ack"));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0]["lastReadId"], "1049");
}

TEST_F(MessagesControllerTest, OlderAndNewerPagesMergeIntoTheChannelBucket) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->reply(QStringLiteral("messages:history"), pageJson(950, 50));
    test::runTask(controller().loadOlder());
    settle();
    EXPECT_EQ(controller().channelBucket().size(), 100u);
    EXPECT_EQ(controller().channelBucket().first()->id, QStringLiteral("950"));
    EXPECT_TRUE(st().channel.hasMore);
    const auto asked = fake->payloads(QStringLiteral("messages:history"));
    EXPECT_EQ(asked.back()["before"], "1000");
    // The last page is short: no more older messages.
    fake->reply(QStringLiteral("messages:history"), pageJson(930, 20));
    test::runTask(controller().loadOlder());
    settle();
    EXPECT_FALSE(st().channel.hasMore);
    test::runTask(controller().loadOlder());
    EXPECT_EQ(fake->payloads(QStringLiteral("messages:history")).size(), asked.size() + 1);
}

TEST_F(MessagesControllerTest, ALateOlderPageIsNotMergedIntoAReopenedConversation) {
    // Without a change sequence the conversation is not cached when left: coming back loads it anew.
    fake->replyWith(QStringLiteral("messages:history"), Json{{"ok", true}, {"data", pageJson(1000, 50)}});
    openChannel("chA");
    // The older page is slow; meanwhile the user goes to B and back to A, whose newest page has moved on.
    fake->reply(QStringLiteral("messages:history"), pageJson(950, 50), {.delay = 5s});
    auto older = controller().loadOlder();
    fake->replyWith(QStringLiteral("messages:history"), historyReply(5000, 50, "convB"));
    openChannel("chB");
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1100, 50));
    openChannel("chA");
    ASSERT_EQ(controller().channelBucket().first()->id, QStringLiteral("1100"));
    clock.advance(6s);
    settle();
    test::runTask(std::move(older));
    EXPECT_EQ(controller().channelBucket().first()->id, QStringLiteral("1100"));
    EXPECT_EQ(controller().channelBucket().size(), 50u);
    EXPECT_FALSE(st().channel.loading);
    EXPECT_TRUE(st().channel.hasMore);
}

TEST_F(MessagesControllerTest, APageWhoseCursorRowWentIsDroppedAndTheBucketStopsLoading) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->reply(QStringLiteral("messages:history"), pageJson(950, 50), {.delay = 1s});
    auto older = controller().loadOlder();
    fake->push(QStringLiteral("message:deleted"), Json{{"id", "1000"}, {"conversationId", "convA"}});
    clock.advance(2s);
    settle();
    test::runTask(std::move(older));
    EXPECT_EQ(controller().channelBucket().first()->id, QStringLiteral("1001"));
    EXPECT_FALSE(st().channel.loading);
}

TEST_F(MessagesControllerTest, LiveEditsAndDeletionsChangeOneKey) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    // The read state sends the next acknowledgement once the previous one is answered.
    fake->replyWith(
        QStringLiteral("read:ack"),
        Json{{"conversationId", "convA"}, {"lastReadId", "1049"}, {"unreadCount", 0}, {"mentionCount", 0}});
    openChannel("chA");
    state::KeyedChanges<QString> last;
    auto sub = controller().channelBucket().store().subscribe(
        [&](const state::KeyedChanges<QString>& c) { last = c; });
    Json edited = messageJson(1010);
    edited["content"] = "changed";
    fake->push(QStringLiteral("message:edited"), edited);
    settle();
    ASSERT_EQ(last.updated.size(), 1u);
    EXPECT_EQ(last.updated[0].first, QStringLiteral("1010"));
    EXPECT_EQ(controller().channelBucket().find(QStringLiteral("1010"))->content, QStringLiteral("changed"));
    // A deletion that names the message as "messageId" only.
    fake->push(QStringLiteral("message:deleted"), Json{{"messageId", "1020"}, {"conversationId", "convA"}});
    settle();
    EXPECT_EQ(last.removed, (std::vector<QString>{"1020"}));
    EXPECT_TRUE(last.updated.empty());
    EXPECT_FALSE(controller().channelBucket().find(QStringLiteral("1020")));
    // A new message at the end, acknowledged as read.
    fake->push(QStringLiteral("message:new"), messageJson(2000));
    settle();
    EXPECT_EQ(last.inserted, (std::vector<QString>{"2000"}));
    EXPECT_EQ(fake->payloads(QStringLiteral("read:ack")).back()["lastReadId"], "2000");
}

TEST_F(MessagesControllerTest, AnUnreadablePushIsLoggedAndTheNextOneStillApplies) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10));
    openChannel("chA");
    int later = 0;
    auto other = fake->on(QStringLiteral("message:new"), [&](const Json&) { ++later; });
    fake->push(QStringLiteral("message:new"), Json{{"id", "1"}});  // no conversation, author or content
    fake->push(QStringLiteral("message:new"), messageJson(3000));
    settle();
    EXPECT_EQ(later, 2);
    EXPECT_TRUE(controller().channelBucket().find(QStringLiteral("3000")));
}

TEST_F(MessagesControllerTest, AJumpOutsideTheWindowLoadsAroundTheTargetAndHighlightsIt) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->reply(QStringLiteral("messages:history"), pageJson(451, 50));
    fake->reply(QStringLiteral("messages:sync"), pageJson(501, 50));
    EXPECT_TRUE(test::runTask(controller().jumpToMessage(QStringLiteral("convA"), QStringLiteral("500"))));
    const auto asked = fake->payloads(QStringLiteral("messages:history")).back();
    EXPECT_EQ(asked["before"], "501");
    EXPECT_EQ(st().channel.anchorId, QStringLiteral("500"));
    EXPECT_TRUE(st().channel.hasMoreNewer);
    EXPECT_EQ(st().highlightId, QStringLiteral("500"));
    EXPECT_EQ(controller().channelBucket().size(), 100u);
    clock.advance(1700ms);
    settle();
    EXPECT_FALSE(st().highlightId);
    // While reading older history, pushed messages wait for the newer pages.
    fake->push(QStringLiteral("message:new"), messageJson(9000));
    settle();
    EXPECT_FALSE(controller().channelBucket().find(QStringLiteral("9000")));
    // A target that is not found leaves the bucket as it was.
    fake->reply(QStringLiteral("messages:history"), pageJson(100, 3));
    fake->reply(QStringLiteral("messages:sync"), Json::array());
    EXPECT_FALSE(test::runTask(controller().jumpToMessage(QStringLiteral("convA"), QStringLiteral("200"))));
    EXPECT_EQ(controller().channelBucket().first()->id, QStringLiteral("451"));
    EXPECT_FALSE(st().channel.loading);

    // Newer pages walk the window back towards the newest message.
    fake->reply(QStringLiteral("messages:sync"), pageJson(551, 50));
    test::runTask(controller().loadNewer());
    EXPECT_EQ(fake->payloads(QStringLiteral("messages:sync")).back()["after"], "550");
    EXPECT_EQ(controller().channelBucket().last()->id, QStringLiteral("600"));
    EXPECT_TRUE(st().channel.hasMoreNewer);
    fake->reply(QStringLiteral("messages:sync"), pageJson(601, 10));
    test::runTask(controller().loadNewer());
    EXPECT_EQ(controller().channelBucket().size(), 160u);
    EXPECT_FALSE(st().channel.hasMoreNewer);
    const std::size_t syncs = fake->payloads(QStringLiteral("messages:sync")).size();
    test::runTask(controller().loadNewer());
    EXPECT_EQ(fake->payloads(QStringLiteral("messages:sync")).size(), syncs);
}

TEST_F(MessagesControllerTest, LeavingAndReturningRestoresFromTheCacheWithAChangeSet) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->replyWith(QStringLiteral("messages:history"), historyReply(5000, 50, "convB"));
    openChannel("chB");
    EXPECT_EQ(st().cache.count(QStringLiteral("convA")), 1u);
    const std::size_t histories = fake->payloads(QStringLiteral("messages:history")).size();
    fake->reply(
        QStringLiteral("messages:changes"),
        Json{{"seq", 9}, {"deleted", Json::array({"1001"})}, {"messages", Json::array({messageJson(1050)})}});
    openChannel("chA");
    EXPECT_EQ(fake->payloads(QStringLiteral("messages:history")).size(), histories);
    const auto changes = fake->payloads(QStringLiteral("messages:changes"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["sinceSeq"], 7);
    EXPECT_EQ(st().channel.seq, 9);
    EXPECT_FALSE(st().channel.syncing);
    EXPECT_FALSE(controller().channelBucket().find(QStringLiteral("1001")));
    EXPECT_TRUE(controller().channelBucket().find(QStringLiteral("1050")));
}

// A channel paged far back and left keeps only its newest pages for the return; the rest pages back in
// from the server when the user scrolls up there again.
TEST_F(MessagesControllerTest, ALeftChannelKeepsOnlyItsNewestPagesAndPagesTheRestBackIn) {
    pageBackFromTheNewest(5);
    ASSERT_EQ(controller().channelBucket().size(), 300u);
    fake->replyWith(QStringLiteral("messages:history"), historyReply(5000, 50, "convB"));
    openChannel("chB");
    ASSERT_EQ(st().cache.count(QStringLiteral("convA")), 1u);
    EXPECT_EQ(st().cache.at(QStringLiteral("convA"))->items.size(), kStashedRows);

    fake->reply(QStringLiteral("messages:changes"), Json{{"seq", 7}, {"messages", Json::array()}});
    openChannel("chA");
    EXPECT_EQ(controller().channelBucket().size(), kStashedRows);
    EXPECT_EQ(controller().channelBucket().last()->id, QStringLiteral("1049"));
    EXPECT_TRUE(st().channel.hasMore);
    const QString oldest = controller().channelBucket().first()->id;
    fake->reply(QStringLiteral("messages:history"), pageJson(oldest.toLongLong() - 50, 50));
    test::runTask(controller().loadOlder());
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("messages:history")).back()["before"], oldest.toStdString());
    EXPECT_EQ(controller().channelBucket().size(), kStashedRows + 50);
}

// A channel read far back and then at its newest end again keeps only its newest pages; what happened to
// the dropped messages meanwhile comes with their pages when the reader scrolls up there again.
TEST_F(MessagesControllerTest, AChannelReadAtItsEndAgainKeepsItsNewestPagesAndPagesTheRestBackIn) {
    // Six pages: not beyond what an open channel keeps.
    pageBackFromTheNewest(5);
    ASSERT_EQ(controller().channelBucket().size(), kTrimmedAbove);
    controller().dropOlderPages();
    EXPECT_EQ(controller().channelBucket().size(), kTrimmedAbove);
    fake->reply(QStringLiteral("messages:history"), pageJson(700, 50));
    test::runTask(controller().loadOlder());
    settle();
    ASSERT_EQ(controller().channelBucket().size(), kTrimmedAbove + 50);
    const std::vector<UiMessage> read = controller().channelBucket().rows();

    // While a page loads nothing goes.
    MessagesState loading = st();
    loading.channel.loading = true;
    controller().setState(loading);
    controller().dropOlderPages();
    EXPECT_EQ(controller().channelBucket().size(), kTrimmedAbove + 50);
    loading.channel.loading = false;
    controller().setState(loading);

    controller().dropOlderPages();
    settle();
    EXPECT_EQ(controller().channelBucket().size(), kStashedRows);
    EXPECT_EQ(controller().channelBucket().first()->id, read[read.size() - kStashedRows].id);
    EXPECT_EQ(controller().channelBucket().last()->id, QStringLiteral("1049"));
    EXPECT_TRUE(st().channel.hasMore);
    EXPECT_FALSE(st().channel.loading);
    // Pushes about dropped messages change nothing; their pages bring them as they are now.
    Json edited = messageJson(720);
    edited["content"] = "changed";
    edited["editedAt"] = "2026-01-02T00:00:00.000Z";
    fake->push(QStringLiteral("message:edited"), edited);
    fake->push(QStringLiteral("message:deleted"), Json{{"messageId", "721"}, {"conversationId", "convA"}});
    settle();
    EXPECT_EQ(controller().channelBucket().size(), kStashedRows);

    // Paged back in from the server: the cursor is the oldest kept message.
    while (controller().channelBucket().first()->id.toLongLong() > 700) {
        const std::int64_t oldest = controller().channelBucket().first()->id.toLongLong();
        Json page = Json::array();
        for (std::int64_t id = std::max<std::int64_t>(oldest - 50, 650); id < oldest; ++id) {
            if (id == 721) continue;
            page.push_back(id == 720 ? edited : messageJson(id));
        }
        fake->reply(QStringLiteral("messages:history"), page);
        test::runTask(controller().loadOlder());
        settle();
        EXPECT_EQ(fake->payloads(QStringLiteral("messages:history")).back()["before"],
                  std::to_string(oldest));
    }
    std::vector<QString> expected;
    for (const UiMessage& m : read)
        if (m.id != QStringLiteral("721")) expected.push_back(m.id);
    std::vector<QString> again;
    for (const UiMessage& m : controller().channelBucket().rows())
        if (m.id.toLongLong() >= 700) again.push_back(m.id);
    EXPECT_EQ(again, expected);
    ASSERT_TRUE(controller().channelBucket().find(QStringLiteral("720")));
    EXPECT_EQ(controller().channelBucket().find(QStringLiteral("720"))->content, QStringLiteral("changed"));
}

// Messages selected far back stay held while the reader is at the newest end: copying or forwarding the
// selection takes every selected message, and the trim comes once the selection ends.
TEST_F(MessagesControllerTest, SelectedMessagesStayHeldAtTheNewestEnd) {
    pageBackFromTheNewest(6);
    ASSERT_GT(controller().channelBucket().size(), kTrimmedAbove);
    const std::size_t held = controller().channelBucket().size();
    auto& selection = container->read(messageSelectionProvider.notifier());
    selection.start(QStringLiteral("convA"), QStringLiteral("710"));
    selection.toggle(QStringLiteral("1040"));

    controller().dropOlderPages();
    settle();
    EXPECT_EQ(controller().channelBucket().size(), held);
    EXPECT_TRUE(controller().channelBucket().find(QStringLiteral("710")));

    selection.clear();
    controller().dropOlderPages();
    settle();
    EXPECT_EQ(controller().channelBucket().size(), kStashedRows);
    EXPECT_FALSE(controller().channelBucket().find(QStringLiteral("710")));
    EXPECT_TRUE(st().channel.hasMore);
}

// A jump window is not a live window: reading at its end drops nothing.
TEST_F(MessagesControllerTest, AJumpWindowKeepsItsPagesAtItsEnd) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->reply(QStringLiteral("messages:history"), pageJson(451, 50));
    fake->reply(QStringLiteral("messages:sync"), pageJson(501, 50));
    ASSERT_TRUE(test::runTask(controller().jumpToMessage(QStringLiteral("convA"), QStringLiteral("500"))));
    for (int page = 1; page <= 6; ++page) {
        fake->reply(QStringLiteral("messages:history"), pageJson(451 - 50 * page, 50));
        test::runTask(controller().loadOlder());
        settle();
    }
    ASSERT_GT(controller().channelBucket().size(), kTrimmedAbove);
    const std::size_t held = controller().channelBucket().size();
    controller().dropOlderPages();
    EXPECT_EQ(controller().channelBucket().size(), held);
    EXPECT_EQ(st().channel.anchorId, QStringLiteral("500"));
}

TEST_F(MessagesControllerTest, DeletingAPendingRowGoesThroughTheOutbox) {
    struct Outbox : MessagesOutboxPort {
        bool consumeEcho(const contracts::MessagePayload&) override { return false; }
        void dropAckedById(const QString&, const QString&) override {}
        void dropReplyTarget(const QString&, const QString&) override {}
        void dropAckedOf(const QString& id) override { ackedDropped << id; }
        void dropConversation(const QString& id) override { laneDropped << id; }
        void deleteUnsent(const QString& clientId) override { deleted << clientId; }
        bool mayBeStored(const QString&) override { return false; }
        std::optional<QString> storedIdOf(const QString& clientId) override {
            return clientId == QStringLiteral("stored") ? std::optional<QString>(QStringLiteral("1005"))
                                                        : std::nullopt;
        }
        void retry(const QString&) override {}
        void cancelFile(const QString&, const QString&) override {}
        void onConnectionChanged(bool) override {}
        QStringList deleted;
        QStringList ackedDropped;
        QStringList laneDropped;
    };
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10));
    openChannel("chA");
    auto outbox = std::make_shared<Outbox>();
    controller().setOutbox(outbox);
    test::runTask(controller().deleteMessage(QStringLiteral("c:abc")));
    EXPECT_EQ(outbox->deleted, QStringList{QStringLiteral("abc")});
    EXPECT_TRUE(fake->payloads(QStringLiteral("message:delete")).empty());
    fake->reply(QStringLiteral("message:delete"), Json{{"id", "1005"}, {"conversationId", "convA"}});
    test::runTask(controller().deleteMessage(QStringLiteral("c:stored")));
    const auto sent = fake->payloads(QStringLiteral("message:delete"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messageId"], "1005");
    EXPECT_EQ(sent[0]["conversationId"], "convA");

    // History hidden from another device keeps the unsent messages; a chat that is gone loses its lane.
    outbox->ackedDropped.clear();
    controller().forgetConversation(QStringLiteral("dmX"), false);
    EXPECT_EQ(outbox->ackedDropped, QStringList{QStringLiteral("dmX")});
    EXPECT_TRUE(outbox->laneDropped.isEmpty());
    controller().forgetConversation(QStringLiteral("dmX"), true);
    EXPECT_EQ(outbox->laneDropped, QStringList{QStringLiteral("dmX")});
}

TEST_F(MessagesControllerTest, UnpinningFromThePinnedPanelUsesTheGivenConversation) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10));
    openChannel("chA");
    fake->refuse(QStringLiteral("message:pin"), QStringLiteral("forbidden"));
    // 17 is an old pinned message that no bucket holds.
    EXPECT_THROW(test::runTask(controller().setPinned(QStringLiteral("17"), false, QStringLiteral("convA"))),
                 std::exception);
    const auto sent = fake->payloads(QStringLiteral("message:pin"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["conversationId"], "convA");
    EXPECT_EQ(sent[0]["pinned"], false);
}

TEST_F(MessagesControllerTest, AMutedReactionPublishesARefusalEachTime) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10));
    openChannel("chA");
    fake->refuse(QStringLiteral("message:react"), QStringLiteral("muted:0:author"), {.times = 0});
    test::runTask(controller().toggleReaction(QStringLiteral("1003"), QStringLiteral("x"), false));
    ASSERT_TRUE(st().refusal);
    EXPECT_EQ(st().refusal->clientId, QStringLiteral("reaction:1003"));
    EXPECT_EQ(st().refusal->conversationId, QStringLiteral("convA"));
    const auto first = *st().refusal;
    test::runTask(controller().toggleReaction(QStringLiteral("1003"), QStringLiteral("x"), false));
    EXPECT_NE(*st().refusal, first);
}

TEST_F(MessagesControllerTest, AReactionPutCountsItsEmojiAsUsedAndOneTakenBackDoesNot) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10));
    openChannel("chA");
    std::vector<QString> noted;
    controller().setReactionNote([&](const QString& emoji) { noted.push_back(emoji); });
    const Json summary{{"reaction", {{"emoji", "y"}, {"count", 1}, {"reactedByMe", true}}}};
    fake->reply(QStringLiteral("message:react"), summary, {.times = 0});
    fake->reply(QStringLiteral("message:unreact"), summary, {.times = 0});
    fake->refuse(QStringLiteral("message:react"), QStringLiteral("muted:0:author"),
                 {.times = 1, .first = true});
    test::runTask(controller().toggleReaction(QStringLiteral("1003"), QStringLiteral("x"), false));
    EXPECT_TRUE(noted.empty());  // refused: not used
    test::runTask(controller().toggleReaction(QStringLiteral("1003"), QStringLiteral("y"), false));
    test::runTask(controller().toggleReaction(QStringLiteral("1003"), QStringLiteral("y"), true));
    EXPECT_EQ(noted, std::vector<QString>{QStringLiteral("y")});
}

TEST_F(MessagesControllerTest, AChatThatIsGoneTakesItsDraftAlong) {
    auto& drafts = container->read(composerDraftsProvider.notifier());
    settle();
    drafts.save(QStringLiteral("dm1"), ComposerDraft{.text = QStringLiteral("half written")});
    ASSERT_TRUE(drafts.onDevice(QStringLiteral("dm1")));
    controller().forgetConversation(QStringLiteral("dm1"), false);  // history hidden: the draft stays
    EXPECT_TRUE(drafts.onDevice(QStringLiteral("dm1")));
    controller().forgetConversation(QStringLiteral("dm1"), true);
    EXPECT_FALSE(drafts.onDevice(QStringLiteral("dm1")));
    EXPECT_FALSE(drafts.state().count(QStringLiteral("dm1")));
}

TEST_F(MessagesControllerTest, TheDraftOfASafeOfTheListNeverReachesTheDevice) {
    contracts::DmPayload safe;
    safe.conversationId = QStringLiteral("safe1");
    safe.kind = QStringLiteral("safe");
    container->read(safes::safesProvider.notifier())
        .setState({.safes = json::List<contracts::DmPayload>({safe})});
    settle();
    auto& drafts = container->read(composerDraftsProvider.notifier());
    drafts.stash(QStringLiteral("safe1"), ComposerDraft{.text = QStringLiteral("secret")});
    drafts.stash(QStringLiteral("open"), ComposerDraft{.text = QStringLiteral("typing")});
    EXPECT_FALSE(drafts.onDevice(QStringLiteral("safe1")));
    EXPECT_TRUE(drafts.onDevice(QStringLiteral("open")));
}

// The chat list's row of a direct chat takes the newest message of the history it opens with, when the
// list's entry was written before a send or a delete elsewhere.
TEST_F(MessagesControllerTest, OpeningADirectChatGivesItsRowTheNewestMessageItHolds) {
    contracts::DmPayload chat;
    chat.conversationId = QStringLiteral("dm1");
    chat.user.id = QStringLiteral("u2");
    chat.lastMessageId = QStringLiteral("5");
    chat.lastMessage = QStringLiteral("what the list said");
    container->read(friends::directChatsProvider.notifier())
        .setState({.dms = json::List<contracts::DmPayload>({chat})});
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10, "dm1"));
    fake->reply(QStringLiteral("messages:pinned"), Json::array(), {.times = 0});
    view::ViewState v = container->read(view::viewControllerProvider);
    v.view = view::AppView::homeDm;
    v.dmId = QStringLiteral("dm1");
    container->read(view::viewControllerProvider.notifier()).setState(v);
    settle();
    ASSERT_EQ(controller().dmBucket().size(), 10u);
    const auto& dms = container->read(friends::directChatsProvider).dms;
    ASSERT_EQ(dms.size(), 1u);
    EXPECT_EQ(dms[0].lastMessageId, QStringLiteral("1009"));
    EXPECT_EQ(dms[0].lastMessage, QStringLiteral("m1009"));
}

TEST_F(MessagesControllerTest, ALockedSafeIsNeitherLoadedNorAcknowledged) {
    auto& safes = container->read(safes::safesProvider.notifier());
    contracts::DmPayload safe;
    safe.conversationId = QStringLiteral("safe1");
    safe.kind = QStringLiteral("safe");
    safes.setState({.safes = json::List<contracts::DmPayload>({safe})});
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10, "safe1"));
    view::ViewState v = container->read(view::viewControllerProvider);
    v.view = view::AppView::homeDm;
    v.dmId = QStringLiteral("safe1");
    container->read(view::viewControllerProvider.notifier()).setState(v);
    settle();
    EXPECT_EQ(st().dmConversationId, QStringLiteral("safe1"));
    EXPECT_TRUE(controller().dmBucket().empty());
    EXPECT_TRUE(fake->payloads(QStringLiteral("messages:history")).empty());
    EXPECT_TRUE(fake->payloads(QStringLiteral("read:ack")).empty());
}

// The safe's key arriving (an unlock) loads its history; the key going (a lock) drops it again.
TEST_F(MessagesControllerTest, AnOpenSafeLoadsItsHistoryAndALockDropsIt) {
    auto& safes = container->read(safes::safesProvider.notifier());
    contracts::DmPayload safe;
    safe.conversationId = QStringLiteral("safe1");
    safe.kind = QStringLiteral("safe");
    safes.setState({.safes = json::List<contracts::DmPayload>({safe})});
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 10, "safe1"));
    view::ViewState v = container->read(view::viewControllerProvider);
    v.view = view::AppView::homeDm;
    v.dmId = QStringLiteral("safe1");
    container->read(view::viewControllerProvider.notifier()).setState(v);
    settle();
    ASSERT_TRUE(fake->payloads(QStringLiteral("messages:history")).empty());
    auto& keyring = container->read(safes::safeKeyringProvider.notifier());
    ASSERT_TRUE(keyring.state().userId) << "no signed-in user in the fixture";
    test::runTask(keyring.adopt(QStringLiteral("safe1"), QByteArray(32, 'k')));
    settle();
    EXPECT_FALSE(fake->payloads(QStringLiteral("messages:history")).empty());
    EXPECT_FALSE(controller().dmBucket().empty());
    test::runTask(keyring.forget(QStringLiteral("safe1")));
    settle();
    EXPECT_TRUE(controller().dmBucket().empty()) << "a locked safe keeps nothing on screen";
}

// Hiding a message's link previews is applied like an edit: its pinned copy loses them too.
TEST_F(MessagesControllerTest, HiddenEmbedsGoFromTheRowAndItsPinnedCopy) {
    Json withEmbed = messageJson(1003);
    withEmbed["embeds"] = Json::array({Json{{"kind", "link"}, {"url", "https://example.test/a"}}});
    Json page = historyReply(1000, 10);
    page["data"][3] = withEmbed;
    fake->replyWith(QStringLiteral("messages:history"), page);
    fake->reply(QStringLiteral("messages:pinned"), Json::array({withEmbed}));
    openChannel("chA");
    ASSERT_EQ(st().channelPins.size(), 1u);
    ASSERT_EQ(st().channelPins[0].embeds().size(), 1u);
    Json plain = messageJson(1003);
    plain["embeds"] = Json::array();
    fake->reply(QStringLiteral("message:embeds:suppress"), plain);
    test::runTask(controller().suppressEmbeds(QStringLiteral("1003")));
    ASSERT_TRUE(controller().channelBucket().find(QStringLiteral("1003")));
    EXPECT_TRUE(controller().channelBucket().find(QStringLiteral("1003"))->embeds().empty());
    ASSERT_EQ(st().channelPins.size(), 1u);
    EXPECT_TRUE(st().channelPins[0].embeds().empty()) << "the pinned copy kept its link preview";
}

TEST_F(MessagesControllerTest, SelectionHoldsAtMostOneHundredAndEndsWithNavigation) {
    auto& selection = container->read(messageSelectionProvider.notifier());
    selection.start(QStringLiteral("convA"), QStringLiteral("1"));
    for (int i = 2; i <= 100; ++i) EXPECT_TRUE(selection.toggle(QString::number(i)));
    EXPECT_FALSE(selection.toggle(QStringLiteral("101")));
    EXPECT_EQ(selection.state().count(), 100);
    fake->push(QStringLiteral("message:deleted"), Json{{"id", "5"}, {"conversationId", "convA"}});
    EXPECT_EQ(selection.state().count(), 99);
    EXPECT_FALSE(selection.state().activeIn(std::nullopt));
    openChannel("chB");
    EXPECT_FALSE(selection.state().conversationId);
}

// What is pushed while the conversation's page is on the way is laid over the page when it lands: the page
// was read before the pushes (a push can be handled ahead of the reply that came in before it). A push the
// page is as new as leaves the page's version; a card for a message no page brought stays off the bucket.
TEST_F(MessagesControllerTest, PushesWhileThePageLoadsAreLaidOverThePage) {
    const auto card = [](const char* state, std::optional<const char*> valuesAt) {
        Json c{{"id", "c1"},
               {"controlId", "k1"},
               {"name", "Players"},
               {"fields", Json::array()},
               {"state", state}};
        if (valuesAt) c["valuesAt"] = *valuesAt;
        return c;
    };
    const auto edited = [](const char* content, const char* at) {
        Json m = messageJson(1001);
        m["content"] = content;
        m["editedAt"] = at;
        return m;
    };
    const auto cardPush = [](const char* messageId, const Json& c) {
        return Json{{"messageId", messageId}, {"conversationId", "convA"}, {"card", c}};
    };
    using Pushes = std::vector<std::pair<QString, Json>>;
    struct Case {
        const char* name;
        int pageSize;
        std::function<void(Json&)> page;  // the page's rows 1000.. as the server read them
        Pushes pushes;
        std::vector<QString> ids;  // the bucket afterwards, oldest first
        QString text1001;          // the text of 1001 afterwards; none when it is gone
        std::optional<std::int64_t> likes = std::nullopt;  // the count of 👍 on 1001
        const char* cardState = nullptr;                   // the state of 1002's card
    };
    const auto noChange = [](Json&) {};
    const auto cardOn1002 = [](Json c) {
        return [c](Json& page) {
            page[2]["kind"] = 3;
            page[2]["card"] = c;
        };
    };
    const std::vector<QString> three{"1000", "1001", "1002"};
    const std::vector<Case> cases{
        {"a new message the page lacks",
         3,
         noChange,
         Pushes{{"message:new", messageJson(1003)}},
         {"1000", "1001", "1002", "1003"},
         "m1001"},
        {"a new message the page holds too",
         4,
         noChange,
         Pushes{{"message:new", messageJson(1003)}},
         {"1000", "1001", "1002", "1003"},
         "m1001"},
        {"an edit after the page's text", 3,
         [](Json& page) { page[1]["editedAt"] = "2026-01-01T00:00:05.000Z"; },
         Pushes{{"message:edited", edited("changed", "2026-01-01T00:00:09.000Z")}}, three, "changed"},
        {"an edit of a row the page has unedited", 3, noChange,
         Pushes{{"message:edited", edited("changed", "2026-01-01T00:00:09.000Z")}}, three, "changed"},
        {"a page edited after the push", 3,
         [](Json& page) {
             page[1]["content"] = "newer";
             page[1]["editedAt"] = "2026-01-01T00:00:12.000Z";
         },
         Pushes{{"message:edited", edited("changed", "2026-01-01T00:00:09.000Z")}}, three, "newer"},
        {"a deletion",
         3,
         noChange,
         Pushes{{"message:deleted", Json{{"id", "1001"}, {"conversationId", "convA"}}}},
         {"1000", "1002"},
         QString()},
        {"a new message deleted again", 3, noChange,
         Pushes{{"message:new", messageJson(1003)},
                {"message:deleted", Json{{"id", "1003"}, {"conversationId", "convA"}}}},
         three, "m1001"},
        {"reactions", 3, noChange,
         Pushes{{"message:reaction:updated",
                 Json{{"messageId", "1001"},
                      {"conversationId", "convA"},
                      {"reaction", {{"emoji", "👍"}, {"count", 1}, {"reactedByMe", false}}}}},
                {"message:reaction:updated",
                 Json{{"messageId", "1001"},
                      {"conversationId", "convA"},
                      {"reaction", {{"emoji", "👍"}, {"count", 2}, {"reactedByMe", false}}}}}},
         three, "m1001", 2},
        {"card values after a page without any", 3, cardOn1002(card("first", std::nullopt)),
         Pushes{{"control:card:updated", cardPush("1002", card("ok", "2026-01-01T00:00:05.000Z"))},
                {"control:card:updated", cardPush("7777", card("ok", std::nullopt))}},
         three, "m1001", std::nullopt, "ok"},
        {"a card outcome after a page that had none", 3, cardOn1002(card("first", std::nullopt)),
         Pushes{{"control:card:updated", cardPush("1002", card("down", std::nullopt))}}, three, "m1001",
         std::nullopt, "down"},
        {"a page's card newer than the push", 3, cardOn1002(card("ok", "2026-01-01T00:00:09.000Z")),
         Pushes{{"control:card:updated", cardPush("1002", card("bad", "2026-01-01T00:00:05.000Z"))}}, three,
         "m1001", std::nullopt, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json page = pageJson(1000, c.pageSize);
        c.page(page);
        fake->replyWith(QStringLiteral("messages:history"), Json{{"ok", true}, {"data", page}},
                        {.delay = 2s});
        openChannel("chA");
        ASSERT_TRUE(st().channel.loading);
        for (const auto& [event, payload] : c.pushes) fake->push(event, payload);
        settle();
        clock.advance(3s);
        settle();
        const MessageBucket& bucket = controller().channelBucket();
        EXPECT_FALSE(st().channel.loading);
        std::vector<QString> ids;
        for (std::size_t i = 0; i < bucket.order().size(); ++i) ids.push_back(bucket.order().at(i));
        EXPECT_EQ(ids, c.ids);
        const UiMessage* m = bucket.find(QStringLiteral("1001"));
        EXPECT_EQ(m ? QString(m->content) : QString(), c.text1001);
        if (c.likes) {
            ASSERT_TRUE(m);
            ASSERT_EQ(m->reactions.size(), 1u);
            EXPECT_EQ(m->reactions[0].count, *c.likes);
        }
        if (c.cardState) {
            const UiMessage* carded = bucket.find(QStringLiteral("1002"));
            ASSERT_TRUE(carded && carded->card());
            EXPECT_EQ(carded->card()->state, QString::fromLatin1(c.cardState));
        }
        // Without a change sequence neither conversation is kept when left: each case loads its page anew.
        fake->replyWith(QStringLiteral("messages:history"),
                        Json{{"ok", true}, {"data", pageJson(5000, 5, "convB")}});
        openChannel("chB");
    }
}

// An edit pushed while the change set of a returning conversation is on the way wins over the change
// set's older copy of the message.
TEST_F(MessagesControllerTest, AnEditWhileTheChangeSetLoadsStaysOverIt) {
    fake->replyWith(QStringLiteral("messages:history"), historyReply(1000, 50));
    openChannel("chA");
    fake->replyWith(QStringLiteral("messages:history"), historyReply(5000, 50, "convB"));
    openChannel("chB");
    Json older = messageJson(1001);
    older["content"] = "first edit";
    older["editedAt"] = "2026-01-01T00:00:05.000Z";
    fake->reply(QStringLiteral("messages:changes"),
                Json{{"seq", 9}, {"deleted", Json::array()}, {"messages", Json::array({older})}},
                {.delay = 2s});
    openChannel("chA");
    ASSERT_TRUE(st().channel.syncing);
    Json newer = messageJson(1001);
    newer["content"] = "second edit";
    newer["editedAt"] = "2026-01-01T00:00:08.000Z";
    fake->push(QStringLiteral("message:edited"), newer);
    settle();
    clock.advance(3s);
    settle();
    EXPECT_FALSE(st().channel.syncing);
    EXPECT_EQ(controller().channelBucket().find(QStringLiteral("1001"))->content,
              QStringLiteral("second edit"));
}

// The messages controller over the development backend: a channel of 10,000 messages opened and paged back
// to its first message, a jump far back and the return to the newest page, live edits and deletions, and
// the repair of the open bucket after the connection comes back, and a read on one socket reaching the other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/ops/message_ops.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/read_state.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"

using namespace talemo;
using namespace talemo::conversations;
using talemo::Json;

namespace {

class SwitchedConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

class MessagesBackendTest : public test::OpsTest {
protected:
    // Opens channel `channelId` of the backend's server 200 (its conversation is "conv-" and the id).
    void open(const QString& channelId) {
        test::OpsClient& client = connected();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<SwitchedConnection>(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100"}});
        (void)controller();
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        ASSERT_TRUE(test::runTask(servers.loadServers()));
        test::runTask(servers.loadServerAndSelect(QStringLiteral("200")));
        container->read(view::viewControllerProvider.notifier()).selectChannel(channelId);
    }
    void TearDown() override {
        if (container) container->dispose();
        container.reset();
        test::OpsTest::TearDown();
    }
    MessagesController& controller() { return container->read(messagesControllerProvider.notifier()); }
    const MessagesState& st() { return controller().state(); }
    bool waitFor(const std::function<bool()>& done) { return test::spinUntil(done); }
    void setConnected(bool on) {
        auto& connection = container->read(net::gatewayConnectionProvider.notifier());
        connection.setState(
            {.connected = on, .reconnecting = false, .wanted = true, .ready = on, .features = {}});
    }

    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(MessagesBackendTest, PagesBackThroughTenThousandMessagesAndJumps) {
    const Json seeded = server().control(QStringLiteral("/messages/seed"),
                                         Json{{"conversationId", "conv-230"}, {"count", 10000}});
    ASSERT_EQ(seeded["count"], 10000);
    const Json all = server().query(QStringLiteral("/messages/all?conversationId=conv-230"));
    ASSERT_EQ(all.size(), 10000u);
    const QString firstId = QString::fromStdString(all[0]["id"].get<std::string>());
    const QString middleId = QString::fromStdString(all[5000]["id"].get<std::string>());
    const QString lastId = QString::fromStdString(all[9999]["id"].get<std::string>());

    open(QStringLiteral("230"));
    ASSERT_TRUE(waitFor([&] { return controller().channelBucket().size() == 50 && !st().channel.loading; }));
    EXPECT_EQ(controller().channelBucket().last()->id, lastId);
    EXPECT_TRUE(st().channel.hasMore);
    EXPECT_TRUE(st().channel.seq);

    // A jump far back: a window around the target, then back to the newest page.
    ASSERT_TRUE(test::runTask(controller().jumpToMessage(QStringLiteral("conv-230"), middleId)));
    EXPECT_EQ(controller().channelBucket().size(), 100u);
    EXPECT_EQ(st().channel.anchorId, middleId);
    EXPECT_TRUE(st().channel.hasMoreNewer);
    EXPECT_EQ(st().highlightId, middleId);
    test::runTask(controller().returnToLatest(QStringLiteral("conv-230")));
    EXPECT_EQ(controller().channelBucket().last()->id, lastId);
    EXPECT_FALSE(st().channel.anchorId);

    int pages = 0;
    while (st().channel.hasMore && pages < 300) {
        test::runTask(controller().loadOlder());
        ++pages;
    }
    // 199 full pages reach the first message; the 200th comes back empty and ends the paging.
    EXPECT_EQ(pages, 200);
    EXPECT_EQ(controller().channelBucket().size(), 10000u);
    EXPECT_EQ(controller().channelBucket().first()->id, firstId);
    const auto rows = controller().channelBucket().rows();
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_TRUE(compareIds(rows[i - 1].id, rows[i].id) < 0) << i;
}

TEST_F(MessagesBackendTest, LiveEditsDeletionsAndReconnectRepair) {
    server().control(QStringLiteral("/messages/seed"), Json{{"conversationId", "conv-233"}, {"count", 30}});
    const Json all = server().query(QStringLiteral("/messages/all?conversationId=conv-233"));
    const QString editedId = QString::fromStdString(all[10]["id"].get<std::string>());
    const QString deletedId = QString::fromStdString(all[11]["id"].get<std::string>());
    open(QStringLiteral("233"));
    ASSERT_TRUE(waitFor([&] { return controller().channelBucket().size() == 30 && !st().channel.loading; }));
    EXPECT_FALSE(st().channel.hasMore);

    const auto ops = container->read(net::messageOpsProvider);
    const auto edited = test::runTask(ops.editMessage(editedId, QStringLiteral("edited text"), std::nullopt,
                                                      std::nullopt, QStringLiteral("conv-233")));
    EXPECT_EQ(edited.content, QStringLiteral("edited text"));
    ASSERT_TRUE(waitFor([&] {
        const UiMessage* m = controller().channelBucket().find(editedId);
        return m && m->content == QStringLiteral("edited text") && m->editedAt;
    }));
    server().control(QStringLiteral("/push"),
                     Json{{"event", "message:deleted"},
                          {"data", {{"id", deletedId.toStdString()}, {"conversationId", "conv-233"}}}});
    ASSERT_TRUE(waitFor([&] { return !controller().channelBucket().find(deletedId); }));

    // Offline for a while: three messages arrive meanwhile; the repair brings them in by change set.
    setConnected(false);
    const auto seqBefore = st().channel.seq;
    server().control(QStringLiteral("/messages/seed"), Json{{"conversationId", "conv-233"}, {"count", 3}});
    const QString newest =
        QString::fromStdString(server()
                                   .query(QStringLiteral("/messages/all?conversationId=conv-233"))
                                   .back()["id"]
                                   .get<std::string>());
    setConnected(true);
    ASSERT_TRUE(waitFor(
        [&] { return controller().channelBucket().find(newest) != nullptr && !st().channel.syncing; }));
    EXPECT_EQ(controller().channelBucket().size(), 32u);
    EXPECT_NE(st().channel.seq, seqBefore);
}

// The user reads a channel on one device: the counts go on the user's other device too ("read:updated").
TEST_F(MessagesBackendTest, ReadingOnOneSocketClearsTheCountsOnTheOther) {
    const auto readStateOver = [&](test::OpsClient& client) {
        auto c = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<SwitchedConnection>(); }),
        });
        c->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100"}});
        (void)c->read(readStateControllerProvider);
        return c;
    };
    auto first = readStateOver(connected());
    auto second = readStateOver(connected());
    server().control(QStringLiteral("/messages/seed"),
                     Json{{"conversationId", "conv-233"}, {"count", 2}, {"authorId", "u-other"}});
    const auto unread = [](state::ProviderContainer& c) {
        return c.read(readStateControllerProvider).unreadCount(QStringLiteral("conv-233"));
    };
    ASSERT_TRUE(waitFor([&] { return unread(*first) > 0 && unread(*second) > 0; }))
        << "no unread messages before the read: " << unread(*first) << " " << unread(*second);
    test::runTask(first->read(readStateControllerProvider.notifier()).ackNewest(QStringLiteral("conv-233")));
    EXPECT_EQ(unread(*first), 0);
    EXPECT_TRUE(waitFor([&] { return unread(*second) == 0; }))
        << "the other device still counts " << unread(*second);
    first->dispose();
    second->dispose();
}

// The friends, folder and rail controllers against the development backend: requests, a chat's life with a
// refused delete, folder edits and a rail edit the backend refuses.
#include <gtest/gtest.h>

#include "../../core/net/gateway_test_support.h"
#include "core/net/ops/people_ops.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/rail/rail_layout_controller.h"
#include "friends_test_support.h"

using namespace talemo;
using talemo::Json;

namespace {

class FriendsBackendTest : public test::GatewayTest {
protected:
    void SetUp() override {
        test::GatewayTest::SetUp();
        auto& client = connected(background());
        // The client outlives the container (the fixture clears the clients after the test body).
        std::shared_ptr<net::GatewayPort> port(std::shared_ptr<void>(), &client);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(port),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<test::OfflineConnection>(); }),
            conversations::conversationDataProvider.overrideWithValue(data),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("15018393600002")}});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(rail::railLayoutControllerProvider, [](auto*, auto&) {}));
    }
    void TearDown() override {
        subs.clear();
        container->dispose();
        container.reset();
        test::GatewayTest::TearDown();
    }
    friends::FriendsController& friendsOf() {
        return container->read(friends::friendsControllerProvider.notifier());
    }
    friends::DirectChatsController& chatsOf() {
        return container->read(friends::directChatsProvider.notifier());
    }
    friends::FriendRequestsController& requestsOf() {
        return container->read(friends::friendRequestsProvider.notifier());
    }
    friends::FriendsState now() { return container->read(friends::friendsControllerProvider); }
    void addUser(Json body) { server.control(QStringLiteral("/friends/user"), body); }

    std::shared_ptr<test::RecordingConversationData> data =
        std::make_shared<test::RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
};

}  // namespace

TEST_F(FriendsBackendTest, RequestsAreSentAcceptedAndUsersBlocked) {
    addUser({{"id", "u1"}, {"username", "bob"}, {"discriminator", "0002"}});
    addUser({{"id", "u2"}, {"username", "carol"}, {"requestToMe", true}});
    test::runTask(requestsOf().sendFriendRequest(QStringLiteral("bob#0002")));
    EXPECT_EQ(now().relationTo("u1", "15018393600002"), friends::FriendRelation::outgoing);
    EXPECT_THROW(test::runTask(requestsOf().sendFriendRequest(QStringLiteral("nobody"))),
                 net::GatewayException);

    test::runTask(requestsOf().acceptFriend(QStringLiteral("u2")));
    EXPECT_EQ(now().relationTo("u2", "15018393600002"), friends::FriendRelation::friend_);
    ASSERT_EQ(now().dms.size(), 1U);
    EXPECT_EQ(now().dms[0].user.id, QStringLiteral("u2"));

    auto people = container->read(net::peopleOpsProvider);
    const auto blocked = test::runTask(people.blockUser(QStringLiteral("u1")));
    ASSERT_EQ(blocked.size(), 1U);
    EXPECT_EQ(blocked[0].id, QStringLiteral("u1"));
    EXPECT_THROW(test::runTask(chatsOf().startDm(QStringLiteral("u1"))), net::GatewayException);
}

// A request to oneself and a second request to the same person are refused with the texts the add-friend
// card explains ("yourself" and "already exists" select their own lines).
TEST_F(FriendsBackendTest, ARequestToOneselfOrASecondOneIsRefusedWithItsOwnText) {
    addUser({{"id", "u1"}, {"username", "bob"}, {"discriminator", "0002"}});
    const auto refusal = [&](const QString& tag) -> QString {
        try {
            test::runTask(requestsOf().sendFriendRequest(tag));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what()).toLower();
        }
        return QStringLiteral("sent");
    };
    EXPECT_TRUE(refusal(QStringLiteral("alice#0001")).contains("yourself"));
    EXPECT_EQ(refusal(QStringLiteral("bob#0002")), QStringLiteral("sent"));
    EXPECT_TRUE(refusal(QStringLiteral("bob#0002")).contains("already exists"));
}

TEST_F(FriendsBackendTest, AChatIsCreatedPinnedArchivedAndDeleted) {
    addUser({{"id", "u1"}, {"username", "bob"}, {"friend", true}});
    addUser({{"id", "sys"}, {"username", "talemo"}, {"chat", "service"}});
    test::runTask(chatsOf().refreshDms());
    const auto dm = test::runTask(chatsOf().startDm(QStringLiteral("u1")));
    test::runTask(chatsOf().pin(dm.conversationId));
    EXPECT_EQ(chatsOf().pinnedOrder(), QStringList{dm.conversationId});
    test::runTask(chatsOf().setArchived(dm.conversationId, true));
    EXPECT_TRUE(now().dms[0].archived);
    EXPECT_FALSE(now().dms[0].pinPosition);

    // The backend refuses once; the chat comes back where it was.
    server.control(QStringLiteral("/script"), {{"event", "dms:delete"}, {"error", "Not now"}, {"times", 1}});
    const QStringList before = [&] {
        QStringList ids;
        for (const auto& d : now().dms) ids << d.conversationId;
        return ids;
    }();
    EXPECT_THROW(test::runTask(chatsOf().deleteDm(dm.conversationId, false)), net::GatewayException);
    QStringList after;
    for (const auto& d : now().dms) after << d.conversationId;
    EXPECT_EQ(after, before);
    test::runTask(chatsOf().deleteDm(dm.conversationId, false));
    EXPECT_FALSE(now().hasDm(dm.conversationId));
    EXPECT_EQ(data->forgotten.size(), 1U);
}

TEST_F(FriendsBackendTest, FoldersAreSavedEditedReorderedAndDeleted) {
    auto& controller = container->read(folders::dmFoldersControllerProvider.notifier());
    contracts::DmFolderPayload draft;
    draft.title = QStringLiteral("Work");
    draft.includeOthers = true;
    const auto first = test::runTask(controller.save(draft));
    draft.title = QStringLiteral("Home");
    const auto second = test::runTask(controller.save(draft));
    test::runTask(controller.edit(first.id, [](contracts::DmFolderPayload f) {
        f.title = QStringLiteral("Job");
        return f;
    }));
    test::runTask(controller.reorder({second.id, first.id}));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto s = container->read(folders::dmFoldersControllerProvider);
        return s.folders.size() == 2 && s.folders[0].id == second.id && s.folders[1].title == u"Job";
    }));
    test::runTask(controller.remove(second.id));
    test::runTask(controller.remove(second.id));  // already gone: no failure
    EXPECT_EQ(container->read(folders::dmFoldersControllerProvider).folders.size(), 1U);
}

TEST_F(FriendsBackendTest, ARefusedRailEditGoesBackToTheStoredLayout) {
    auto& controller = container->read(rail::railLayoutControllerProvider.notifier());
    const QStringList joined{"s1", "s2", "s3"};
    test::runTask(
        controller.edit(joined, [](rail::RailLayout l) { return rail::railWithNewFolder(l, "s2"); }));
    ASSERT_TRUE(container->read(rail::railLayoutControllerProvider).items[1].folder.has_value());
    EXPECT_FALSE(container->read(rail::railLayoutControllerProvider).items[1].folder->id.isEmpty());

    server.control(QStringLiteral("/script"),
                   {{"event", "servers:layout:set"}, {"error", "Not now"}, {"times", 1}});
    EXPECT_THROW(
        test::runTask(controller.edit(
            joined,
            [](rail::RailLayout l) { return rail::railWithServerMoved(l, "s1", rail::RailDropLast{}); })),
        net::GatewayException);
    ASSERT_TRUE(test::spinUntil([&] { return log.contains(QStringLiteral("railLayout set.error: ")); }));
    EXPECT_EQ(rail::railFlatOrder(container->read(rail::railLayoutControllerProvider).items),
              (QStringList{"s1", "s2", "s3"}));
}

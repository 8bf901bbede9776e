// The friends controller on the fake gateway: loads, pushed events, and the optimistic operations with
// what they restore on failure.
#include "features/friends/friends_controller.h"

#include <gtest/gtest.h>

#include "features/conversations/data/conversation_data.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_lists.h"
#include "friends_test_support.h"
#include "read_states.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::friends;
using talemo::Json;
using test::dmJson;
using test::userJson;

namespace {

class FriendsControllerTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        subscriptions.push_back(container->listen(friendsControllerProvider, [](auto*, auto&) {}));
    }
    FriendsController& friends() { return container->read(friendsControllerProvider.notifier()); }
    DirectChatsController& chats() { return container->read(directChatsProvider.notifier()); }
    FriendRequestsController& requests() { return container->read(friendRequestsProvider.notifier()); }
    FriendsState now() { return container->read(friendsControllerProvider); }
    void seed(Json dms) {
        fake->reply(QStringLiteral("dms:list"), std::move(dms));
        test::runTask(chats().refreshDms());
    }
    QStringList ids() {
        QStringList out;
        for (const auto& dm : now().dms) out << dm.conversationId;
        return out;
    }
    const contracts::DmPayload& dm(const QString& id) {
        for (const auto& d : now().dms) {
            if (d.conversationId == id) {
                held = d;
                return held;
            }
        }
        throw std::runtime_error("no such chat");
    }
    void push(const char* event, Json payload) { fake->push(QString::fromLatin1(event), payload); }
    contracts::DmPayload held;
};

}  // namespace

TEST_F(FriendsControllerTest, ListsSplitSafesFromDirectChats) {
    seed(Json::array({dmJson("a", "u1"), dmJson("v", "u2", {{"kind", "safe"}}), dmJson("b", "u3")}));
    EXPECT_EQ(ids(), (QStringList{"a", "b"}));
    ASSERT_EQ(now().safes.size(), 1U);
    EXPECT_EQ(now().safes[0].conversationId, QStringLiteral("v"));
    EXPECT_EQ(now().dmsLoads, 1);
    fake->refuse(QStringLiteral("dms:list"), QStringLiteral("boom"));
    test::runTask(chats().refreshDms());
    EXPECT_EQ(now().dmsLoads, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("friends listDms.error: ")));
}

TEST_F(FriendsControllerTest, PresenceAndUserUpdatesFollowTheLastSeenRules) {
    Json friendsList = Json::array({userJson("u1")});
    friendsList[0]["lastSeenAt"] = "2026-01-01T00:00:00Z";
    fake->reply(QStringLiteral("friends:list"), friendsList);
    fake->reply(QStringLiteral("friend:accept"), {{"userId", "u1"}});
    fake->reply(QStringLiteral("dms:list"), Json::array());
    test::runTask(requests().acceptFriend(QStringLiteral("u1")));  // accepting reloads the friends
    ASSERT_EQ(now().friends.size(), 1U);
    struct Case {
        const char* event;
        Json payload;
        std::optional<QString> lastSeen;
    };
    const QString seen = QStringLiteral("2026-02-02T00:00:00Z");
    Json keep = userJson("u1", "renamed");
    Json cleared = userJson("u1");
    cleared["lastSeenAt"] = nullptr;
    const std::vector<Case> cases = {
        {"presence:update",
         {{"userId", "u1"}, {"status", "offline"}, {"lastSeenAt", seen.toStdString()}},
         seen},
        {"user:updated", keep, seen},
        {"user:updated", cleared, std::nullopt},
        {"presence:update",
         {{"userId", "u1"}, {"status", "offline"}, {"lastSeenAt", seen.toStdString()}},
         seen},
        {"presence:update",
         {{"userId", "u1"}, {"status", "online"}, {"lastSeenAt", seen.toStdString()}},
         std::nullopt},
        {"presence:update", {{"userId", "u1"}, {"status", "offline"}}, std::nullopt},
        {"presence:update", Json::array(), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        push(cases[i].event, cases[i].payload);
        EXPECT_EQ(now().friends[0].lastSeenAt, cases[i].lastSeen) << "case " << i;
    }
}

TEST_F(FriendsControllerTest, SelfChatUpsertsPutNewChatsFirstAndKeepNewerPreviews) {
    seed(Json::array({dmJson("a", "u1"), dmJson("s", "me", {{"lastMessageId", "10"}, {"title", "Old"}})}));
    push("selfchats:upserted", dmJson("n", "me"));
    EXPECT_EQ(ids(), (QStringList{"n", "a", "s"}));
    push("selfchats:upserted",
         dmJson("s", "me", {{"lastMessageId", "9"}, {"title", "New"}, {"lastMessage", "x"}}));
    EXPECT_EQ(dm("s").title, QStringLiteral("New"));
    EXPECT_EQ(dm("s").lastMessageId, QStringLiteral("10"));
    EXPECT_FALSE(dm("s").lastMessage);
}

TEST_F(FriendsControllerTest, PinEventsTouchOnlyTheirKind) {
    seed(Json::array({dmJson("a", "u1", {{"pinPosition", 0}}), dmJson("s", "me", {{"pinPosition", 0}})}));
    push("dms:pins:updated", {{"orderedConversationIds", Json::array()}});
    EXPECT_FALSE(dm("a").pinPosition);
    EXPECT_EQ(dm("s").pinPosition, 0);
    push("selfchats:pins:updated", {{"orderedConversationIds", Json::array({"a", "s"})}});
    EXPECT_FALSE(dm("a").pinPosition);
    EXPECT_EQ(dm("s").pinPosition, 1);
    push("dms:pins:updated", {{"orderedConversationIds", "not a list"}});
    EXPECT_EQ(dm("s").pinPosition, 1);
}

TEST_F(FriendsControllerTest, PinsShowAtOnceTakeTheAnswerAndComeBackOnRefusal) {
    seed(Json::array({dmJson("a", "u1", {{"pinPosition", 0}}), dmJson("b", "u2", {{"pinPosition", 1}}),
                      dmJson("c", "u3")}));
    fake->reply(QStringLiteral("dms:pins:set"), {{"orderedConversationIds", Json::array({"c", "a"})}});
    test::runTask(chats().pin(QStringLiteral("b")));
    EXPECT_EQ(fake->payloads(QStringLiteral("dms:pins:set")).back()["orderedConversationIds"],
              Json::array({"b", "a"}));
    EXPECT_EQ(chats().pinnedOrder(), (QStringList{"c", "a"}));

    fake->refuse(QStringLiteral("dms:pins:set"), QStringLiteral("pin_limit:25"), {.delay = 10ms});
    auto task = chats().pin(QStringLiteral("b"));
    EXPECT_EQ(chats().pinnedOrder(), (QStringList{"b", "c", "a"}));
    push("dms:pins:updated", {{"orderedConversationIds", Json::array({"b"})}});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_EQ(chats().pinnedOrder(), (QStringList{"c", "a"}));
}

TEST_F(FriendsControllerTest, ARefusedArchiveRestoresOnlyThatChat) {
    seed(Json::array({dmJson("a", "u1", {{"pinPosition", 0}}), dmJson("b", "u2")}));
    fake->refuse(QStringLiteral("dms:archive"), QStringLiteral("no"), {.delay = 10ms});
    auto task = chats().setArchived(QStringLiteral("a"), true);
    EXPECT_TRUE(dm("a").archived);
    EXPECT_FALSE(dm("a").pinPosition);
    push("presence:update", {{"userId", "u2"}, {"status", "online"}});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_FALSE(dm("a").archived);
    EXPECT_EQ(dm("a").pinPosition, 0);
    EXPECT_EQ(dm("b").user.status, QStringLiteral("online"));
    test::runTask(chats().setArchived(QStringLiteral("nope"), true));
    EXPECT_EQ(calls("dms:archive"), 1U);
}

TEST_F(FriendsControllerTest, ARefusedDeleteBringsBackOnlyTheDeletedChat) {
    seed(Json::array({dmJson("a", "u1"), dmJson("b", "u2"), dmJson("c", "u3")}));
    fake->refuse(QStringLiteral("dms:delete"), QStringLiteral("no"), {.delay = 10ms});
    auto task = chats().deleteDm(QStringLiteral("b"), false);
    EXPECT_EQ(ids(), (QStringList{"a", "c"}));
    // The settings echo of the chat being deleted does not list it again.
    push("dms:settings:updated", {{"conversationId", "b"}, {"archived", false}});
    push("presence:update", {{"userId", "u3"}, {"status", "online"}});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_EQ(ids(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(dm("c").user.status, QStringLiteral("online"));
    EXPECT_EQ(calls("dms:list"), 1U);
    EXPECT_TRUE(data->forgotten.empty());

    fake->reply(QStringLiteral("dms:delete"), {{"conversationId", "b"}, {"hiddenBeforeMessageId", "50"}});
    test::runTask(chats().deleteDm(QStringLiteral("b"), true));
    EXPECT_EQ(ids(), (QStringList{"a", "c"}));
    EXPECT_EQ(data->forgotten, (std::vector<std::pair<QString, bool>>{{"b", false}}));
    // A message older than the hidden-before mark changes nothing; a newer one lists the chat again.
    fake->reply(QStringLiteral("dms:list"),
                Json::array({dmJson("a", "u1"), dmJson("b", "u2"), dmJson("c", "u3")}));
    push("message:new", {{"conversationId", "b"}, {"id", "40"}});
    EXPECT_EQ(calls("dms:list"), 1U);
    push("message:new", {{"conversationId", "b"}, {"id", "51"}});
    ASSERT_TRUE(test::spinUntil([&] { return ids().size() == 3; }));
    EXPECT_EQ(calls("dms:list"), 2U);
}

TEST_F(FriendsControllerTest, SelfChatDeletesForgetTheConversationOnlyOnceTheServerAgreed) {
    seed(Json::array({dmJson("a", "u1"), dmJson("s", "me", {{"title", "Notes"}})}));
    fake->refuse(QStringLiteral("selfchats:delete"), QStringLiteral("no"), {.delay = 10ms});
    auto refused = chats().deleteSelfChat(QStringLiteral("s"));
    EXPECT_EQ(ids(), QStringList{"a"});
    push("selfchats:deleted", {{"conversationId", "s"}});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(refused)), net::GatewayException);
    EXPECT_EQ(ids(), (QStringList{"a", "s"}));
    EXPECT_TRUE(data->forgotten.empty());

    fake->reply(QStringLiteral("selfchats:delete"), Json::object());
    test::runTask(chats().deleteSelfChat(QStringLiteral("s")));
    EXPECT_EQ(ids(), QStringList{"a"});
    EXPECT_EQ(data->forgotten, (std::vector<std::pair<QString, bool>>{{"s", true}}));
}

TEST_F(FriendsControllerTest, RenamingShowsTheNormalisedTitleAtOnce) {
    seed(Json::array({dmJson("s", "me", {{"title", "Old"}})}));
    fake->refuse(QStringLiteral("selfchats:rename"), QStringLiteral("title_too_long:100"), {.delay = 10ms});
    auto task = chats().renameSelfChat(QStringLiteral("s"), QStringLiteral("  Work\n\tnotes "));
    EXPECT_EQ(dm("s").title, QStringLiteral("Work notes"));
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_EQ(dm("s").title, QStringLiteral("Old"));
}

TEST_F(FriendsControllerTest, ConcurrentLookupsOfAMissingChatShareOneReload) {
    seed(Json::array({dmJson("a", "u1")}));
    fake->reply(QStringLiteral("dms:list"), Json::array({dmJson("a", "u1"), dmJson("b", "u2")}),
                {.delay = 10ms});
    auto first = chats().ensureDmListed(QStringLiteral("b"));
    auto second = chats().ensureDmListed(QStringLiteral("b"));
    clock.advance(10ms);
    EXPECT_EQ(test::runTask(std::move(first))->conversationId, QStringLiteral("b"));
    EXPECT_EQ(test::runTask(std::move(second))->conversationId, QStringLiteral("b"));
    EXPECT_EQ(calls("dms:list"), 2U);
    EXPECT_EQ(test::runTask(chats().ensureDmListed(QStringLiteral("a")))->conversationId,
              QStringLiteral("a"));
    EXPECT_EQ(calls("dms:list"), 2U);
}

TEST_F(FriendsControllerTest, DeletedLastMessagesCoalesceIntoOneMoreReload) {
    seed(Json::array({dmJson("a", "u1", {{"lastMessageId", "5"}})}));
    fake->reply(QStringLiteral("dms:list"), Json::array({dmJson("a", "u1", {{"lastMessageId", "5"}})}),
                {.delay = 10ms, .times = 0});
    for (int i = 0; i < 3; ++i) push("message:deleted", {{"conversationId", "a"}, {"id", "5"}});
    push("message:deleted", {{"conversationId", "a"}, {"id", "4"}});
    EXPECT_EQ(calls("dms:list"), 2U);
    clock.advance(10ms);
    ASSERT_TRUE(test::spinUntil([&] { return calls("dms:list") == 3U; }));
    clock.advance(10ms);
    test::spinFor(50ms);
    EXPECT_EQ(calls("dms:list"), 3U);
}

TEST_F(FriendsControllerTest, MessagesRewriteThePreviewOnlyWhenNewer) {
    seed(Json::array({dmJson("a", "u1", {{"lastMessageId", "10"}, {"lastMessage", "old"}}),
                      dmJson("b", "u2", {{"lastMessageAt", "2026-05-01T00:00:00Z"}})}));
    struct Case {
        Json payload;
        const char* chat;
        const char* preview;
    };
    const std::vector<Case> cases = {
        {{{"conversationId", "a"}, {"id", "9"}, {"content", "older"}}, "a", "old"},
        {{{"conversationId", "a"}, {"id", "10"}, {"content", "same"}}, "a", "old"},
        {{{"conversationId", "a"}, {"id", "11"}, {"content", "newer"}, {"authorId", "u1"}}, "a", "newer"},
        {{{"conversationId", "b"},
          {"id", "1"},
          {"content", "earlier"},
          {"createdAt", "2026-04-01T00:00:00Z"}},
         "b",
         ""},
        {{{"conversationId", "b"}, {"id", "2"}, {"content", "bad time"}, {"createdAt", "soon"}},
         "b",
         "bad time"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        push("message:new", cases[i].payload);
        EXPECT_EQ(dm(QString::fromLatin1(cases[i].chat)).lastMessage.value_or(QString()),
                  QString::fromLatin1(cases[i].preview))
            << "case " << i;
    }
    push("message:edited", {{"conversationId", "a"}, {"id", "11"}, {"content", "edited"}});
    EXPECT_EQ(dm("a").lastMessage, QStringLiteral("edited"));
    push("dm:read", {{"conversationId", "a"}, {"lastReadId", "11"}});
    push("dm:read", {{"conversationId", "a"}, {"lastReadId", "3"}});
    EXPECT_EQ(dm("a").peerLastReadId, QStringLiteral("11"));
    push("notification:new", {{"type", "dm_message"},
                              {"conversationId", "a"},
                              {"messageId", "12"},
                              {"actorId", "u1"},
                              {"data", {{"contentPreview", "hi"}, {"attachmentCount", 2}}}});
    EXPECT_EQ(dm("a").lastMessageKind, QStringLiteral("file"));
    EXPECT_EQ(dm("a").lastMessageAttachmentCount, 2);
}

TEST_F(FriendsControllerTest, FriendRequestsAndTheRelationToAUser) {
    fake->refuse(QStringLiteral("friend:request"), QStringLiteral("not found"));
    EXPECT_THROW(test::runTask(requests().sendFriendRequest(QStringLiteral("x#0001"))),
                 net::GatewayException);
    EXPECT_EQ(calls("friends:pending"), 0U);
    const Json pending =
        Json::array({{{"id", "r1"}, {"createdAt", "t"}, {"from", userJson("u1")}, {"to", userJson("me")}},
                     {{"id", "r2"}, {"createdAt", "t"}, {"from", userJson("me")}, {"to", userJson("u1")}},
                     {{"id", "r3"}, {"createdAt", "t"}, {"from", userJson("me")}, {"to", userJson("u2")}}});
    fake->reply(QStringLiteral("friend:request"), {{"id", "r3"}});
    fake->reply(QStringLiteral("friends:pending"), pending);
    test::runTask(requests().sendFriendRequest(QStringLiteral("u2#0001")));
    EXPECT_EQ(now().relationTo("u1", "me"), FriendRelation::incoming);
    EXPECT_EQ(now().relationTo("u2", "me"), FriendRelation::outgoing);
    EXPECT_EQ(now().relationTo("u3", "me"), FriendRelation::none);

    fake->reply(QStringLiteral("friend:accept"), {{"userId", "u1"}});
    fake->refuse(QStringLiteral("friends:list"), QStringLiteral("down"));
    fake->reply(QStringLiteral("dms:list"), Json::array());
    test::runTask(requests().acceptFriend(QStringLiteral("u1")));
    EXPECT_EQ(now().pending.size(), 1U);
    push("friend:rejected", {{"userId", "u2"}});
    EXPECT_TRUE(now().pending.empty());
}

TEST_F(FriendsControllerTest, OrderedListPutsTheServiceChatFirstAndThePinsAfterIt) {
    seed(Json::array(
        {dmJson("a", "u1", {{"lastMessageAt", "2026-05-01T00:00:00Z"}}),
         dmJson("p", "u2", {{"pinPosition", 0}}),
         dmJson("svc", "system",
                {{"user",
                  {{"id", "system"}, {"username", "Talemo"}, {"displayName", "Talemo"}, {"system", true}}}}),
         dmJson("s", "me"), dmJson("z", "u3", {{"archived", true}})}));
    EXPECT_EQ(container->read(orderedDmsProvider).ids(), (QStringList{"svc", "s", "p", "a"}));
    EXPECT_EQ(container->read(archivedDmsProvider).ids(), QStringList{"z"});
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"a", 3}}));
    push("message:new", {{"conversationId", "a"}, {"id", "7"}});
    EXPECT_EQ(container->read(orderedDmsProvider).ids(), (QStringList{"svc", "s", "p", "a"}));
    EXPECT_EQ(container->read(favoritesProvider).size(), 1U);
}

TEST_F(FriendsControllerTest, OneChangedRowIsPlacedWithoutWalkingTheList) {
    seed(Json::array(
        {dmJson("a", "u1", {{"lastMessageAt", "2026-05-01T00:00:00Z"}, {"lastMessageId", "1"}}),
         dmJson("b", "u2", {{"lastMessageAt", "2026-04-01T00:00:00Z"}, {"lastMessageId", "2"}})}));
    subscriptions.push_back(container->listen(orderedDmsProvider, [](auto*, auto&) {}));
    EXPECT_EQ(container->read(orderedDmsProvider).ids(), (QStringList{"a", "b"}));
    const int walks = container->read(dmListModelProvider)->walks();
    push("message:new", {{"conversationId", "b"}, {"id", "3"}, {"createdAt", "2026-06-01T00:00:00Z"}});
    EXPECT_EQ(container->read(orderedDmsProvider).ids(), (QStringList{"b", "a"}));
    push("presence:update", {{"userId", "u1"}, {"status", "online"}});
    EXPECT_EQ(container->read(orderedDmsProvider).ids(), (QStringList{"b", "a"}));
    EXPECT_EQ(container->read(dmListModelProvider)->walks(), walks);
    EXPECT_EQ(walks, 1);  // the first look only
}

// What a screen over the keyed list hears: one change set per turn naming only the chats that changed, the
// chat that moved among them; unread counts move chats too, and a chat that arrives or goes is named as
// such.
TEST_F(FriendsControllerTest, TheKeyedListNamesOnlyTheChatsThatChanged) {
    seed(Json::array({dmJson("a", "u1", {{"lastMessageAt", "2026-05-01T00:00:00Z"}}),
                      dmJson("b", "u2", {{"lastMessageAt", "2026-04-01T00:00:00Z"}}),
                      dmJson("c", "u3", {{"lastMessageAt", "2026-03-01T00:00:00Z"}}),
                      dmJson("z", "u4", {{"archived", true}})}));
    const auto model = container->read(dmListModelProvider);
    state::drainMicrotasks();  // the first look's change set goes before anyone listens
    std::vector<state::KeyedChanges<QString>> heard;
    auto sub = model->store().subscribe([&](const state::KeyedChanges<QString>& c) { heard.push_back(c); });
    auto order = [&] {
        QStringList out;
        model->active().forRange(0, model->active().size(), [&](const QString& key) { out << key; });
        return out;
    };
    EXPECT_EQ(order(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(model->archived().size(), 1U);

    push("message:new", {{"conversationId", "c"}, {"id", "9"}, {"createdAt", "2026-06-01T00:00:00Z"}});
    state::drainMicrotasks();
    EXPECT_EQ(order(), (QStringList{"c", "a", "b"}));
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_TRUE(heard[0].inserted.empty());
    EXPECT_TRUE(heard[0].removed.empty());
    EXPECT_EQ(heard[0].moved, std::vector<QString>{"c"});
    ASSERT_EQ(heard[0].updated.size(), 1U);
    EXPECT_EQ(heard[0].updated[0].first, QStringLiteral("c"));

    heard.clear();
    conversations::ReadStateState unread;
    test::putRead(unread, QStringLiteral("b"), 2);
    container->read(conversations::readStateControllerProvider.notifier()).setState(unread);
    state::drainMicrotasks();
    EXPECT_EQ(order(), (QStringList{"b", "c", "a"}));
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].moved, std::vector<QString>{"b"});
    EXPECT_EQ(heard[0].flagsOf(QStringLiteral("b")), kDmFactsChanged);

    heard.clear();
    container->read(conversations::readStateControllerProvider.notifier()).setState({});
    fake->reply(QStringLiteral("dms:list"),
                Json::array({dmJson("n", "u5", {{"lastMessageAt", "2026-08-01T00:00:00Z"}}),
                             dmJson("a", "u1", {{"lastMessageAt", "2026-05-01T00:00:00Z"}}),
                             dmJson("b", "u2", {{"lastMessageAt", "2026-04-01T00:00:00Z"}}),
                             dmJson("c", "u3", {{"lastMessageAt", "2026-06-01T00:00:00Z"}})}));
    test::runTask(chats().refreshDms());
    state::drainMicrotasks();
    EXPECT_EQ(order(), (QStringList{"n", "c", "a", "b"}));
    EXPECT_EQ(model->archived().size(), 0U);
    bool inserted = false, removed = false;
    for (const auto& c : heard) {
        inserted = inserted || std::find(c.inserted.begin(), c.inserted.end(), "n") != c.inserted.end();
        removed = removed || std::find(c.removed.begin(), c.removed.end(), "z") != c.removed.end();
    }
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(removed);
}

// Chats are found by their place in the list, kept while previews replace rows in place: a chat put first
// and a list loaded again in another order move every place, and each preview still lands on its own chat.
TEST_F(FriendsControllerTest, PreviewsLandOnTheirChatAfterTheListChangesShape) {
    seed(Json::array({dmJson("a", "u1"), dmJson("b", "u2"), dmJson("c", "u3")}));
    const auto preview = [&](const char* chat, const char* id, const char* text) {
        push("message:new", {{"conversationId", chat}, {"id", id}, {"content", text}, {"authorId", "u9"}});
    };
    preview("c", "101", "to c");
    push("selfchats:upserted", dmJson("n", "me"));  // put first: every other chat moves down one place
    ASSERT_EQ(ids(), (QStringList{"n", "a", "b", "c"}));
    preview("b", "102", "to b");
    EXPECT_EQ(dm("b").lastMessage.value_or(QString()), QStringLiteral("to b"));
    EXPECT_EQ(dm("a").lastMessage.value_or(QString()), QString());
    EXPECT_EQ(dm("c").lastMessage.value_or(QString()), QStringLiteral("to c"));
    seed(Json::array({dmJson("c", "u3"), dmJson("b", "u2"), dmJson("a", "u1")}));  // loaded again, reversed
    preview("a", "103", "to a");
    EXPECT_EQ(dm("a").lastMessage.value_or(QString()), QStringLiteral("to a"));
    EXPECT_EQ(dm("b").lastMessage.value_or(QString()), QString()) << "the reload brought b's own preview";
    EXPECT_EQ(dm("c").lastMessage.value_or(QString()), QString());
    preview("c", "104", "to c again");
    preview("zz", "105", "to nobody");
    EXPECT_EQ(dm("c").lastMessage.value_or(QString()), QStringLiteral("to c again"));
    EXPECT_EQ(dm("a").lastMessage.value_or(QString()), QStringLiteral("to a"));
    EXPECT_EQ(ids(), (QStringList{"c", "b", "a"}));
}

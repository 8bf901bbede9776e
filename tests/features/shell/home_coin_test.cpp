// The home coin: where a tap goes from each side, how the side follows the open conversation, what happens
// when the open notes chat or safe goes away, and the unread direct chats of the rail.
#include "features/shell/home_coin.h"

#include <gtest/gtest.h>

#include "features/friends/friends_controller.h"
#include "features/shell/mobile_coins.h"
#include "features/view/last_place_restore.h"
#include "features/view/view_controller.h"
#include "shell_fixture.h"

using namespace talemo;
using namespace talemo::shell;
using test::dmJson;

namespace {

contracts::DmPayload dm(const char* id, const char* peer, Json extra = Json::object()) {
    return contracts::DmPayload::fromJson(
        dmJson(QString::fromLatin1(id), QString::fromLatin1(peer), std::move(extra)));
}

class HomeCoinTest : public ::testing::Test, protected test::WithShellPrefs, public test::ContainerFixture {
protected:
    HomeCoinTest() : test::ContainerFixture(test::shellOverrides(prefs)) {}
    void setLists(std::vector<contracts::DmPayload> dms, std::vector<contracts::DmPayload> safes = {}) {
        auto& friends = container->read(friends::friendsControllerProvider.notifier());
        friends::FriendsState next = friends.state();
        next.dms = json::List<contracts::DmPayload>(std::move(dms));
        next.safes = json::List<contracts::DmPayload>(std::move(safes));
        friends.setState(std::move(next));
    }
    HomeCoin& coin() { return *container->read(homeCoinProvider); }
    view::ViewController& view() { return container->read(view::viewControllerProvider.notifier()); }
    PersonalSide side() { return container->read(mobileCoinsProvider).personal; }
    int flips() { return container->read(mobileCoinsProvider).personalFlips; }
    std::optional<QString> openDm() {
        const auto& v = view().state();
        return v.view == view::AppView::homeDm ? v.dmId : std::nullopt;
    }
};

}  // namespace

TEST_F(HomeCoinTest, FromAServerTheCoinOpensTheFriendsHomeWithoutATurn) {
    coin();
    view().selectDm(QStringLiteral("d1"));
    container->read(mobileCoinsProvider.notifier()).setPersonal(PersonalSide::safes, false);
    view().selectServer(QStringLiteral("s1"));
    coin().tap();
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
    EXPECT_EQ(side(), PersonalSide::chats);
    EXPECT_EQ(flips(), 0);
}

TEST_F(HomeCoinTest, TapsTurnThroughTheSidesAndOpenTheirConversations) {
    setLists({dm("d1", "ann"), dm("n1", "me"), dm("n2", "me", {{"title", "Ideas"}}), dm("n3", "me")},
             {dm("v1", "me"), dm("v2", "me")});
    coin();
    view().selectDm(QStringLiteral("d1"));
    EXPECT_EQ(coin().lastTarget(), QStringLiteral("d1"));
    view().openFriends();
    EXPECT_FALSE(coin().lastTarget());

    // chats → favourites: the last untitled notes chat.
    coin().tap();
    EXPECT_EQ(side(), PersonalSide::favorites);
    EXPECT_EQ(openDm(), QStringLiteral("n3"));
    // favourites → safes: the first safe.
    coin().tap();
    EXPECT_EQ(side(), PersonalSide::safes);
    EXPECT_EQ(openDm(), QStringLiteral("v1"));
    // safes → chats: no last target any more, so the friends home.
    coin().tap();
    EXPECT_EQ(side(), PersonalSide::chats);
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
    EXPECT_EQ(flips(), 3);

    // Opened from the sidebar: the side follows without a turn, and the remembered chats win next time.
    view().selectDm(QStringLiteral("v2"));
    EXPECT_EQ(side(), PersonalSide::safes);
    view().selectDm(QStringLiteral("n1"));
    EXPECT_EQ(side(), PersonalSide::favorites);
    EXPECT_EQ(flips(), 3);
    view().selectDm(QStringLiteral("d1"));
    coin().tap();  // chats → favourites: the remembered n1
    EXPECT_EQ(openDm(), QStringLiteral("n1"));
    coin().tap();  // → safes: the remembered v2
    EXPECT_EQ(openDm(), QStringLiteral("v2"));
    coin().tap();  // → chats: d1 is still there
    EXPECT_EQ(openDm(), QStringLiteral("d1"));

    coin().forget(QStringLiteral("d1"));
    EXPECT_FALSE(coin().lastTarget());
}

TEST_F(HomeCoinTest, WithoutNotesChatsTheCoinTurnsAndTheViewStays) {
    setLists({dm("d1", "ann")});
    coin();
    coin().tap();
    EXPECT_EQ(side(), PersonalSide::favorites);
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
}

TEST_F(HomeCoinTest, AGoneNotesChatOrSafeOpensAnotherOrTheFriendsHome) {
    setLists({dm("n1", "me"), dm("n2", "me")}, {dm("v1", "me"), dm("v2", "me")});
    coin();
    view().selectDm(QStringLiteral("n1"));
    setLists({dm("n2", "me")}, {dm("v1", "me"), dm("v2", "me")});
    EXPECT_EQ(openDm(), QStringLiteral("n2"));
    setLists({}, {dm("v1", "me"), dm("v2", "me")});
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);

    view().selectDm(QStringLiteral("v2"));
    setLists({}, {dm("v1", "me")});
    EXPECT_EQ(openDm(), QStringLiteral("v1"));
    setLists({}, {});
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
}

TEST_F(HomeCoinTest, TheFirstDirectChatListBootsTheRememberedSideOnce) {
    container->read(mobileCoinsProvider.notifier()).setPersonal(PersonalSide::safes, false);
    coin();
    setLists({dm("d1", "ann")}, {dm("v1", "me")});
    EXPECT_EQ(openDm(), QStringLiteral("v1"));
    view().openFriends();
    container->read(mobileCoinsProvider.notifier()).setPersonal(PersonalSide::safes, false);
    setLists({dm("d2", "bob")}, {dm("v1", "me")});
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
}

// While the last-place keeper still holds a place it has not restored, the first direct-chat list opens
// no remembered side: the last place wins.
TEST_F(HomeCoinTest, TheBootLeavesTheFriendsHomeToAPendingLastPlace) {
    bool pending = true;
    container->read(view::lastPlaceRestoreProvider)->pending = [&pending] { return pending; };
    container->read(mobileCoinsProvider.notifier()).setPersonal(PersonalSide::safes, false);
    coin();
    setLists({dm("d1", "ann")}, {dm("v1", "me")});
    EXPECT_EQ(view().state().view, view::AppView::homeFriends);
    // The keeper opens the default itself when the place is gone.
    pending = false;
    coin().bootDefault();
    EXPECT_EQ(openDm(), QStringLiteral("v1"));
}

TEST(RailUnreadDms, UnreadChatsNewestFirstWithoutNotesArchivedOrMutedPeers) {
    const json::List<contracts::DmPayload> dms({
        dm("old", "a", {{"lastMessageAt", "2026-01-01T10:00:00Z"}}),
        dm("notes", "me", {{"lastMessageAt", "2026-03-01T10:00:00Z"}}),
        dm("undated", "b"),
        dm("new", "c", {{"lastMessageAt", "2026-02-01T10:00:00Z"}}),
        dm("archived", "d", {{"lastMessageAt", "2026-02-02T10:00:00Z"}, {"archived", true}}),
        dm("muted", "m", {{"lastMessageAt", "2026-02-03T10:00:00Z"}}),
        dm("read", "e", {{"lastMessageAt", "2026-02-04T10:00:00Z"}}),
        dm("bad", "f", {{"lastMessageAt", "yesterday"}}),
    });
    const auto unread = [](const QString& id) { return id == QStringLiteral("read") ? 0 : 2; };
    const auto muted = [](const QString& user) { return user == QStringLiteral("m"); };
    QStringList order;
    for (const auto& entry : railUnreadDms(dms, muted, QStringLiteral("me"), unread))
        order << entry.dm.conversationId;
    EXPECT_EQ(order, (QStringList{"new", "old", "undated", "bad"}));
}

TEST(ServerScrollTop, ARequestReturnsTheCountBefore) {
    state::ProviderContainer container;
    auto& counter = container.read(serverScrollTopProvider.notifier());
    EXPECT_EQ(counter.request(), 0);
    EXPECT_EQ(counter.state(), 1);
}

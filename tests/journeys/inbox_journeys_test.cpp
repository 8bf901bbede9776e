// User journeys of the notification inbox and the rail's add-server menu: the friend requests waiting for
// Anna are counted on the friends button and the home coin and go once she has seen them; the dialogs of
// the add-server menu go back to the menu.
#include <gtest/gtest.h>

#include "journey_fixture.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class FriendsBadge : public JourneyTest {
protected:
    // The count a shown badge gives, else 0.
    int badgeCount(const QString& key) const {
        auto* badge = findAs<ui::CountBadge>(key);
        return badge && shown(key) ? badge->count() : 0;
    }
    bool waitCount(const QString& key, int count) {
        const bool ok = spinUntil(
            [&] {
                settle();
                return badgeCount(key) == count;
            },
            kShowWait);
        if (!ok) ADD_FAILURE() << key.toStdString() << " shows " << badgeCount(key) << ", not " << count;
        return ok;
    }
};

class AddServerMenu : public JourneyTest {};

}  // namespace

TEST_F(FriendsBadge, CountsTheUnreadFriendRequestsUntilTheFriendsViewShowsThem) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // Rupert and Victor asked Anna to be friends: two unread requests in her inbox, on the friends button
    // and on the home coin.
    EXPECT_TRUE(waitCount(QStringLiteral("friends-badge"), 2));
    EXPECT_TRUE(waitCount(QStringLiteral("rail-home-count"), 2));
    // She starts on the friends view, which the inbox reached after it had opened: the requests stay
    // unread until she comes back to it. Seen there, they are read and the counts go.
    QString chat;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            chat = keyShowing(QStringLiteral("home-row:"), QString::fromLatin1(kBoris.username));
            return !chat.isEmpty();
        },
        kShowWait));
    tap(chat);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + chat.mid(QStringLiteral("home-row:").size())));
    EXPECT_EQ(badgeCount(QStringLiteral("friends-badge")), 2);
    tap(QStringLiteral("sidebar-friends"));
    EXPECT_TRUE(waitGone(QStringLiteral("friends-badge")));
    EXPECT_TRUE(waitGone(QStringLiteral("rail-home-count")));
}

TEST_F(AddServerMenu, TheBackButtonOfEachDialogReopensTheMenu) {
    window()->resize(1400, 900);
    signIn(kAnna);
    struct Case {
        const char* row;
        const char* dialog;
    };
    for (const Case& c :
         {Case{"rail-add-create", "create-server-dialog"}, Case{"rail-add-join", "join-server-dialog"}}) {
        SCOPED_TRACE(c.row);
        tap(QStringLiteral("rail-add-server"));
        tapMenu(QString::fromLatin1(c.row));
        ASSERT_TRUE(waitShown(QString::fromLatin1(c.dialog)));
        EXPECT_FALSE(shown(QStringLiteral("rail-add-create")));
        tap(QStringLiteral("dialog-back"));
        EXPECT_TRUE(waitGone(QString::fromLatin1(c.dialog)));
        // The add-server menu is open again, with both its rows.
        EXPECT_TRUE(waitShown(QStringLiteral("rail-add-create")));
        EXPECT_TRUE(waitShown(QStringLiteral("rail-add-join")));
        ui::closeCurrentMenu();
        EXPECT_TRUE(waitGone(QStringLiteral("rail-add-create")));
    }
}

// Work a friends screen starts for the account ends with the account: an answer that comes after the
// account went (signed out, removed) while the window and its screens are still up touches nothing of the
// account, and tells nothing.
#include <gtest/gtest.h>

#include <functional>

#include "core/state/microtask.h"
#include "features/friends/screens/friend_menu.h"
#include "features/friends/screens/new_dm_dialog.h"
#include "friends_screens_fixture.h"
#include "log_capture.h"

using namespace talemo;

namespace {

class FriendsOwnedWorkTest : public test::FriendsScreensTest {
protected:
    // Runs `start`, whose chat start is answered through the event loop; the account goes before the answer
    // comes. The work then reads nothing of the gone account and tells nothing: no line of it is logged
    // (`told`: what its lines begin with) and the dialog shows no error.
    void accountGoesWhileStarting(const QString& told, const std::function<void()>& start) {
        test::LogCapture logs;
        start();
        if (HasFatalFailure()) return;
        ASSERT_EQ(received(QStringLiteral("dms:start")).size(), 1u);
        // What the screens show is laid out before the account goes (their refresh is a microtask).
        state::drainMicrotasks();
        container->dispose();
        settle();
        EXPECT_TRUE(logs.matching(told).isEmpty())
            << logs.matching(told).join(QStringLiteral("\n")).toStdString();
        EXPECT_FALSE(shown("new-dm-error"));
    }
};

}  // namespace

// The chat opens in the account that asked for it; an answer for a gone account selects nothing.
TEST_F(FriendsOwnedWorkTest, FriendsChatAnsweredAfterTheAccountWentTellsNothing) {
    accountGoesWhileStarting(QStringLiteral("test openChat: "), [this] {
        friends::openFriendChat(window.get(), QStringLiteral("201"), QStringLiteral("test openChat: "));
    });
}

// A refusal that comes after the account went is not explained with the gone account's texts.
TEST_F(FriendsOwnedWorkTest, NewChatRefusedAfterTheAccountWentTellsNothing) {
    accountGoesWhileStarting(QStringLiteral("newDm start: "), [this] {
        friends::showNewDmDialog(window.get());
        ASSERT_TRUE(waitFor("new-dm-dialog"));
        auto* dialog = find<friends::NewDmDialog>(QStringLiteral("new-dm-dialog"));
        ASSERT_TRUE(dialog);
        dialog->start(QStringLiteral("209"));  // blocked: the server refuses
    });
}

// The friends home over the friends world, in process: tabs, search, the requests, the blocked users, the
// add-friend card.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "features/friends/screens/friends_screens.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/friends_view.h"
#include "features/preferences/settings_controller.h"
#include "friends_screens_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using test::runTask;
using test::spinUntil;

namespace {

class FriendsViewTest : public test::FriendsScreensTest {
protected:
    void SetUp() override {
        FriendsScreensTest::SetUp();
        if (HasFatalFailure() || !container) return;
        view = place(new friends::FriendsView(window.get()));
    }
    void tap(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->activate();
        settle();
    }
    void selectTab(const char* name) { tap(QStringLiteral("friends-tab:") + QLatin1String(name)); }
    QString textOf(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
    friends::FriendsView* view = nullptr;
};

}  // namespace

TEST_F(FriendsViewTest, OnlineTabListsPresentFriendsAndAllTabAddsOfflineOnes) {
    EXPECT_EQ(container->read(friends::friendsTabProvider), friends::FriendsTabKind::online);
    EXPECT_TRUE(waitFor("friend-row:200"));  // bob, online
    EXPECT_TRUE(shown("friend-row:201"));    // carol, idle
    EXPECT_FALSE(shown("friend-row:203"));   // erin, offline
    selectTab("all");
    EXPECT_TRUE(waitFor("friend-row:203"));
    EXPECT_EQ(container->read(friends::friendsTabProvider), friends::FriendsTabKind::all);
    // erin's last-seen time is known, so her line says when she was last seen.
    EXPECT_TRUE(textOf("friend-line:203").startsWith(translator.t("friends.lastSeen", {{"when", ""}})));
    EXPECT_EQ(textOf("friend-line:201"), translator.t("status.idle"));
    selectTab("blocked");
    EXPECT_TRUE(waitFor("blocked-row:209"));
    EXPECT_FALSE(shown("friend-row:200"));
}

// A nickname given while the list shows renames the person's row at once, on the roster and the blocked
// tab, and the name comes back when it is cleared; a nickname also finds its friend in the search.
TEST_F(FriendsViewTest, RowsFollowANicknameGivenWhileTheyShow) {
    const auto namesIn = [&](const QString& key) {
        QStringList texts;
        if (auto* row = find<QWidget>(key)) {
            for (auto* child : row->findChildren<QWidget*>()) {
                if (auto* box = dynamic_cast<ui::TextBox*>(child)) texts << box->text();
            }
        }
        return texts;
    };
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    ASSERT_TRUE(waitFor("friend-row:200"));
    const QStringList before = namesIn(QStringLiteral("friend-row:200"));
    ASSERT_FALSE(before.contains(QStringLiteral("Bobby")));
    prefs.setLocalNickname(QStringLiteral("200"), QStringLiteral("Bobby"));
    settle();
    EXPECT_TRUE(namesIn(QStringLiteral("friend-row:200")).contains(QStringLiteral("Bobby")))
        << namesIn(QStringLiteral("friend-row:200")).join(u'|').toStdString();
    type("friends-search", QStringLiteral("bobb"));
    EXPECT_TRUE(shown("friend-row:200"));
    type("friends-search", QString());
    prefs.setLocalNickname(QStringLiteral("200"), {});
    settle();
    EXPECT_EQ(namesIn(QStringLiteral("friend-row:200")), before);

    selectTab("blocked");
    ASSERT_TRUE(waitFor("blocked-row:209"));
    prefs.setLocalNickname(QStringLiteral("209"), QStringLiteral("Not Mallory"));
    settle();
    EXPECT_TRUE(namesIn(QStringLiteral("blocked-row:209")).contains(QStringLiteral("Not Mallory")));
}

TEST_F(FriendsViewTest, SearchFiltersAsTypedAndEscapeClearsOnlyAFilledField) {
    type("friends-search", QStringLiteral("  BOB "));
    EXPECT_TRUE(shown("friend-row:200"));
    EXPECT_FALSE(shown("friend-row:201"));
    type("friends-search", QStringLiteral("nobody-like-this"));
    EXPECT_EQ(textOf("friends-empty"), translator.t("dm.new.empty"));

    auto* edit = find<QLineEdit>(QStringLiteral("friends-search"));
    QKeyEvent escape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &escape);
    EXPECT_TRUE(escape.isAccepted());
    QTest::keyClick(edit, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(shown("friend-row:201"));
    QKeyEvent again(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    again.ignore();
    QCoreApplication::sendEvent(edit, &again);
    EXPECT_FALSE(again.isAccepted()) << "an empty field leaves Escape to others";
}

TEST_F(FriendsViewTest, SearchIsSharedByTheRosterAndBlockedTabs) {
    type("friends-search", QStringLiteral("mall"));
    EXPECT_EQ(textOf("friends-empty"), translator.t("dm.new.empty"));
    selectTab("blocked");
    EXPECT_TRUE(waitFor("blocked-row:209"));
    type("friends-search", QStringLiteral("zzz"));
    EXPECT_EQ(textOf("friends-blocked-empty"), translator.t("dm.new.empty"));
}

TEST_F(FriendsViewTest, EmptyTextsPerTab) {
    for (const char* id : {"200", "201", "202", "204", "206", "207", "211", "212", "214", "215"}) {
        setPresence(id, "offline");
    }
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return textOf("friends-empty") == translator.t("friends.empty.online");
    }));
    selectTab("blocked");
    if (inProcess) gateway->reply(QStringLiteral("blocks:remove"), Json::array());
    tap(QStringLiteral("unblock:209"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return textOf("friends-blocked-empty") == translator.t("privacy.blocked.empty");
    }));
}

TEST_F(FriendsViewTest, PendingTabAcceptsRejectsAndCancels) {
    if (inProcess) {
        // The backend's answers: the accepted one joins the roster; each answered request names its user.
        for (const char* id : {"213", "216", "217"}) {
            const QString operation = std::string_view(id) == "213" ? QStringLiteral("friend:accept")
                                                                    : QStringLiteral("friend:reject");
            gateway->reply(operation, {{"userId", id}}, {.when = {{"userId", id}}});
        }
        Json roster = worldAnswer(QStringLiteral("friends:list"));
        roster.push_back(worldUser(QStringLiteral("213")));
        answerFromNowOn(QStringLiteral("friends:list"), roster);
    }
    selectTab("pending");
    EXPECT_TRUE(shown("friends-add-card"));
    EXPECT_FALSE(shown("friends-search"));
    // The container's own first load of the requests may still be answering when the tab opens.
    EXPECT_TRUE(waitFor("pending-row:213"));
    EXPECT_TRUE(shown("pending-row:216"));
    EXPECT_TRUE(shown("pending-row:217"));
    EXPECT_TRUE(shown("pending-accept:213"));
    EXPECT_FALSE(shown("pending-accept:217")) << "an outgoing request can only be cancelled";

    tap(QStringLiteral("pending-accept:213"));
    EXPECT_TRUE(waitFor("pending-row:213", false));
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& f : now().friends) {
            if (f.id == QLatin1String("213")) return true;
        }
        return false;
    }));
    tap(QStringLiteral("pending-reject:216"));
    EXPECT_TRUE(waitFor("pending-row:216", false));
    tap(QStringLiteral("pending-cancel:217"));
    EXPECT_TRUE(waitFor("friends-pending-empty"));
    EXPECT_EQ(textOf("friends-pending-empty"), translator.t("friends.noPendingRequests"));
}

TEST_F(FriendsViewTest, IncomingRequestNamesTheOneSharedServer) {
    selectTab("pending");
    const QString expected = translator.t("friends.mutual.one", {{"name", "Talemo Lounge"}});
    EXPECT_TRUE(spinUntil([&] {
        settle();
        for (auto* box : find(QStringLiteral("pending-row:213"))->findChildren<QWidget*>()) {
            auto* text = dynamic_cast<ui::TextBox*>(box);
            if (text && text->text() == expected) return true;
        }
        return false;
    }));
}

TEST_F(FriendsViewTest, AddFriendCardRefusesBadTagsLocallyAndShowsServerRefusals) {
    if (inProcess) gateway->refuse(QStringLiteral("friend:request"), QStringLiteral("User not found"));
    view->showAddForm();
    settle();
    EXPECT_EQ(container->read(friends::friendsTabProvider), friends::FriendsTabKind::pending);
    EXPECT_EQ(textOf(QStringLiteral("friends-self-tag-text")), QStringLiteral("alice#0001"));
    struct Case {
        const char* typed;
        const char* error;  // none: nothing shown
    };
    for (const Case& c :
         {Case{"   ", nullptr}, Case{"bob", "friends.error.badTag"}, Case{"#1234", "friends.error.badTag"},
          Case{"bob#12", "friends.error.badTag"}, Case{"bob#0000", "friends.error.badTag"},
          Case{"nobody#1234", "friends.error.userNotFound"}}) {
        SCOPED_TRACE(c.typed);
        type("friends-add-field", QString::fromUtf8(c.typed));
        EXPECT_FALSE(shown("friends-add-error")) << "typing clears the error";
        tap(QStringLiteral("friends-add-submit"));
        if (!c.error) {
            EXPECT_FALSE(shown("friends-add-error"));
            continue;
        }
        EXPECT_TRUE(waitFor("friends-add-error"));
        EXPECT_EQ(textOf("friends-add-error"), translator.t(c.error));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("friends-add-field"))->text(), QString::fromUtf8(c.typed));
    }
    EXPECT_TRUE(received(QStringLiteral("friend:request")).size() == 1) << "only the well-formed tag is sent";
}

TEST_F(FriendsViewTest, AddFriendSendsTheTagAndCopiesTheOwnTag) {
    if (inProcess) {
        // zoe#4242 exists: the request is made and the requests list names it.
        const Json zoe{{"discriminator", "4242"}, {"id", "300"}, {"username", "zoe"}, {"displayName", "zoe"}};
        gateway->reply(QStringLiteral("friend:request"), {{"id", "request-300"}},
                       {.when = {{"username", "zoe#4242"}}});
        Json pending = worldAnswer(QStringLiteral("friends:pending"));
        pending.push_back(Json{{"id", "request-300"},
                               {"createdAt", "2026-12-18T10:00:00.000Z"},
                               {"from", worldUser(test::kMe)},
                               {"to", zoe}});
        answerFromNowOn(QStringLiteral("friends:pending"), pending);
    } else {
        server.control(QStringLiteral("/friends/user"),
                       {{"id", "300"}, {"username", "zoe"}, {"discriminator", "4242"}});
    }
    selectTab("pending");
    type("friends-add-field", QStringLiteral(" zoe#4242 "));
    tap(QStringLiteral("friends-add-submit"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find<QLineEdit>(QStringLiteral("friends-add-field"))->text().isEmpty();
    }));
    EXPECT_TRUE(toasts.contains(translator.t("friends.requestSent")));
    EXPECT_TRUE(waitFor("pending-row:300"));

    tap(QStringLiteral("friends-self-tag"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alice#0001"));
    EXPECT_EQ(textOf(QStringLiteral("friends-self-tag-text")), translator.t("friends.tagCopied"));
    clock.advance(std::chrono::milliseconds(1900));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("friends-self-tag-text")), translator.t("friends.tagCopied"));
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("friends-self-tag-text")), QStringLiteral("alice#0001"));
}

TEST_F(FriendsViewTest, TappingAFriendOpensTheChat) {
    tap(QStringLiteral("friend-row:200"));
    EXPECT_TRUE(spinUntil([&] { return viewNow().dmId == QStringLiteral("dm-bob"); }));
    EXPECT_EQ(viewNow().view, view::AppView::homeDm);
}

// The call circle is live and says "Call"; a tap starts a call rather than opening the chat.
TEST_F(FriendsViewTest, TheCallCircleCallsRatherThanOpeningTheChat) {
    auto* call = find<ui::ChromeButton>(QStringLiteral("friend-action:call:200"));
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->enabledForTap());
    EXPECT_EQ(call->toolTip(), ui::plainToolTip(translator.t("friends.action.call")));
    const auto before = viewNow();
    QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
    settle();
    EXPECT_EQ(viewNow().view, before.view) << "the chat does not open";
}

TEST_F(FriendsViewTest, HeaderFoldsAsTheWidthShrinks) {
    EXPECT_EQ(view->fold(), friends::HeaderFold::full);
    EXPECT_TRUE(shown("friends-header-icon"));
    view->resize(360, view->height());
    settle();
    EXPECT_NE(view->fold(), friends::HeaderFold::full);
    view->resize(120, view->height());
    settle();
    EXPECT_EQ(view->fold(), friends::HeaderFold::bare);
    EXPECT_FALSE(shown("friends-header-icon"));
}

TEST_F(FriendsViewTest, AddFriendOpenerShowsTheCardAndFocusesItsField) {
    friends::registerFriendsScreens();
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    shell_slots::openShell(shell_slots::ShellOpener::addFriend, *container, view);
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find<QLineEdit>(QStringLiteral("friends-add-field"))->hasFocus();
    }));
    EXPECT_EQ(container->read(friends::friendsTabProvider), friends::FriendsTabKind::pending);
    EXPECT_EQ(viewNow().view, view::AppView::homeFriends);
}

// The title bar's bell, pressed through the window where it is drawn: with an unread notification (its
// dot drawn over the bell) the press opens the panel, also after a dialog made the title bar inert.
#include <gtest/gtest.h>

#include <QTest>

#include "features/notifications/notifications_controller.h"
#include "features/notifications/screens/notification_row_parts.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "phone_screen_fixture.h"
#include "shared/widgets/title_bar_inert.h"

using namespace talemo;
using namespace talemo::notifications;

namespace {

class NotificationsBellTest : public test::PhoneScreenTest {
protected:
    void SetUp() override {
        test::PhoneScreenTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
        subscription = graph->listen(notificationsControllerProvider, [](auto*, auto&) {});
    }
    void TearDown() override {
        delete inbox;
        subscription = {};
        test::PhoneScreenTest::TearDown();
    }
    void pressBell() {
        QWidget* bell = window->findChild<QWidget*>(QStringLiteral("notifications-bell"));
        ASSERT_TRUE(bell);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          bell->mapTo(window.get(), bell->rect().center()));
        settle();
    }

    state::ProviderSubscription subscription;
    NotificationsInbox* inbox = nullptr;
};

}  // namespace

TEST_F(NotificationsBellTest, APressOnTheBellWithItsDotOpensThePanelAfterTheTitleBarWasInert) {
    gateway->push(QStringLiteral("notification:new"), Json{{"id", "n1"},
                                                           {"type", "friend_request"},
                                                           {"userId", "me"},
                                                           {"actorId", "r"},
                                                           {"createdAt", "2026-12-01T10:00:00.000Z"}});
    state::drainMicrotasks();
    inbox = new NotificationsInbox(window.get());
    inbox->setGeometry(900, 8, 40, 40);
    inbox->show();
    settle();
    ASSERT_TRUE(window->findChild<QWidget*>(QStringLiteral("bell-badge")));
    // A dialog over the window made the title bar inert for a while.
    ui::setTitleBarInert(window.get(), true);
    ui::setTitleBarInert(window.get(), false);
    settle();
    pressBell();
    EXPECT_TRUE(inbox->panelOpen());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("inbox-panel")));
}

TEST_F(NotificationsBellTest, TheDotThatAppearsWhileADialogIsOpenLeavesTheBellItsPressesAfterwards) {
    inbox = new NotificationsInbox(window.get());
    inbox->setGeometry(900, 8, 40, 40);
    inbox->show();
    settle();
    ASSERT_FALSE(window->findChild<QWidget*>(QStringLiteral("bell-badge"))) << "nothing unread yet";
    // A dialog opens over the window; the first unread notification arrives meanwhile and the bell's dot
    // is made while the title bar is inert.
    ui::setTitleBarInert(window.get(), true);
    gateway->push(QStringLiteral("notification:new"), Json{{"id", "n1"},
                                                           {"type", "friend_request"},
                                                           {"userId", "me"},
                                                           {"actorId", "r"},
                                                           {"createdAt", "2026-12-01T10:00:00.000Z"}});
    state::drainMicrotasks();
    settle();
    ASSERT_TRUE(window->findChild<QWidget*>(QStringLiteral("bell-badge")));
    // The dialog closes.
    ui::setTitleBarInert(window.get(), false);
    settle();
    pressBell();
    EXPECT_TRUE(inbox->panelOpen());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("inbox-panel")));
}

TEST_F(NotificationsBellTest, TheOpenPanelsReactionRowKeepsTheCustomEmojiForItsPicture) {
    gateway->push(QStringLiteral("notification:new"),
                  Json{{"id", "n2"},
                       {"type", "reaction"},
                       {"userId", "me"},
                       {"actorId", "b"},
                       {"conversationId", "dm"},
                       {"data", {{"displayName", "boris"}, {"emoji", "👍"}, {"customEmoji", "<:77:png>"}}},
                       {"createdAt", "2026-12-01T10:00:00.000Z"}});
    state::drainMicrotasks();
    inbox = new NotificationsInbox(window.get());
    inbox->setGeometry(900, 8, 40, 40);
    inbox->show();
    settle();
    pressBell();
    ASSERT_TRUE(inbox->panelOpen());
    auto* phrase = window->findChild<SentenceView*>(QStringLiteral("inbox-phrase:n2"));
    ASSERT_TRUE(phrase);
    EXPECT_TRUE(phrase->sentence().text().contains(QStringLiteral("<:77:png>")))
        << phrase->sentence().text().toStdString();
}

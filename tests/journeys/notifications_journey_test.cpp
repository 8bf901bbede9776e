// The user journey of desktop notifications, with a notification service of the test's own on the journey's
// session bus: Boris writes to Anna while she looks elsewhere and one toast names him; its click opens his
// chat and closes it; in the bell's panel she accepts a friend request in place; with direct messages
// switched off in the notification settings, his next message raises nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_notifications.h"
#include "journey_fixture.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class NotificationsJourney : public JourneyTest {
protected:
    FakeNotifications& service() { return FakeNotifications::instance(); }
    void borisWrites(const char* text) {
        const Json body{{"conversationId", "dm-anna-boris"}, {"authorId", kBoris.userId}, {"content", text}};
        backend().request("POST", QStringLiteral("/__test/messages/post"),
                          QByteArray::fromStdString(body.dump()));
    }
    int pendingCount() const {
        auto* badge = findAs<ui::CountBadge>(QStringLiteral("friends-pending-badge"));
        return badge && shown(QStringLiteral("friends-pending-badge")) ? badge->count() : 0;
    }
};

}  // namespace

TEST_F(NotificationsJourney, AMessageElsewhereToastsItsClickOpensTheChatAndSwitchedOffKindsStaySilent) {
    service();
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    ASSERT_TRUE(waitShown(QStringLiteral("notifications-bell")));
    // The inbox has loaded (its unread notifications light the bell): pushed ones are heard from now on.
    ASSERT_TRUE(waitShown(QStringLiteral("bell-badge")));
    // Anna looks at her friends; Boris writes.
    const std::size_t before = service().shown.size();
    borisWrites("Are you coming to the meeting?");
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return service().shown.size() == before + 1;
        },
        kShowWait));
    const FakeNotifications::Shown toast = service().shown.back();
    EXPECT_EQ(toast.summary, QString::fromLatin1(kBoris.username));
    EXPECT_EQ(toast.body, QStringLiteral("Are you coming to the meeting?"));
    EXPECT_TRUE(toast.hints.value(QStringLiteral("suppress-sound")).toBool());
    // A click on it brings his chat and closes the toast.
    service().emitSignal("ActionInvoked", {toast.id, QStringLiteral("default")});
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:dm-anna-boris")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return std::find(service().closed.begin(), service().closed.end(), toast.id) !=
                   service().closed.end();
        },
        kShowWait));

    // The bell's panel answers a friend request in place.
    tap(QStringLiteral("sidebar-friends"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return pendingCount() == 2;
        },
        kShowWait));
    tap(QStringLiteral("notifications-bell"));
    ASSERT_TRUE(waitShown(QStringLiteral("inbox-panel")));
    ASSERT_TRUE(waitShown(QStringLiteral("inbox-request-accept")));
    tap(QStringLiteral("inbox-request-accept"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return pendingCount() == 1;
        },
        kShowWait))
        << "one request is left";

    // Direct messages switched off in the notification settings stay silent.
    tap(QStringLiteral("inbox-settings"));
    ASSERT_TRUE(waitGone(QStringLiteral("inbox-panel")));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-notifications-dms")));
    pressAt(QStringLiteral("settings-notifications-dms"));
    const QString row = dmRowWith(kBoris);
    const std::size_t quiet = service().shown.size();
    // The change reaches the server before the next message (its answer is confirmed on screen).
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return backend()
                .request("GET", QStringLiteral("/__test/notifications/prefs?userId=") +
                                    QString::fromLatin1(kAnna.userId))
                .body.contains("\"dms\":false");
        },
        kShowWait));
    borisWrites("Never mind, see you there");
    ASSERT_TRUE(waitText(row, QStringLiteral("Never mind")));
    settle();
    EXPECT_EQ(service().shown.size(), quiet)
        << "no toast for a kind switched off; the last: " << service().shown.back().summary.toStdString()
        << ": " << service().shown.back().body.toStdString();
}

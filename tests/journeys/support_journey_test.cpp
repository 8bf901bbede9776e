// The user journeys of support, pokes and the platform notice over the real start-up: Anna opens a ticket in
// the settings' support section; the staff's reply raises a toast on the journey's notification service and
// its click opens the section with the ticket marked, where she replies. Boris's poke shows the card, whose
// tap opens their chat. A forced minimum version covers the shell with the store text; sign-out still works.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>
#include <nlohmann/json.hpp>

#include "fake_notifications.h"
#include "journey_fixture.h"
#include "shared/widgets/form_controls.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class SupportJourney : public JourneyTest {
protected:
    FakeNotifications& service() { return FakeNotifications::instance(); }
    // Presses the field of a kit input group and types into it, key by key.
    void typeInto(const QString& key, const QString& text) {
        ASSERT_TRUE(waitShown(key));
        auto* group = findAs<ui::InputGroup>(key);
        ASSERT_TRUE(group) << key.toStdString() << " is not an input group";
        QWidget* field = group->field();
        QWidget* target = field;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) target = area->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QTest::keyClicks(field, text);
        settle();
    }
};

}  // namespace

TEST_F(SupportJourney, ATicketIsOpenedTheStaffReplyToastsAndItsClickBringsItBack) {
    service();
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:support")));
    tap(QStringLiteral("settings-nav:support"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-view")));
    ASSERT_TRUE(waitShown(QStringLiteral("support-new")));
    tap(QStringLiteral("support-new"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-subject")));
    typeInto(QStringLiteral("support-subject"), QStringLiteral("Echo in calls"));
    typeInto(QStringLiteral("support-body"), QStringLiteral("I hear myself in every call."));
    tap(QStringLiteral("support-create"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-thread")));
    ASSERT_TRUE(waitText(QStringLiteral("support-thread-title"), QStringLiteral("Echo in calls")));
    // The backend's staff answer her new ticket.
    const auto tickets = backend().query(QStringLiteral("/support/tickets"));
    QString id;
    for (const auto& t : tickets)
        if (t.at("subject") == "Echo in calls") id = QString::fromStdString(t.at("id").get<std::string>());
    ASSERT_FALSE(id.isEmpty());
    tap(QStringLiteral("support-back"));
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("settings-screen")));
    const std::size_t before = service().shown.size();
    backend().control(QStringLiteral("/support/staff-reply"),
                      {{"ticketId", id.toStdString()}, {"text", "Please try headphones."}});
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return service().shown.size() > before;
        },
        kShowWait));
    const FakeNotifications::Shown toast = service().shown.back();
    EXPECT_EQ(toast.body, QStringLiteral("Echo in calls"));
    service().emitSignal("ActionInvoked", {toast.id, QStringLiteral("default")});
    ASSERT_TRUE(waitShown(QStringLiteral("support-view")));
    ASSERT_TRUE(waitShown(QStringLiteral("support-unread-") + id));
    // The settings' support entry carries the unseen answers too.
    EXPECT_TRUE(waitShown(QStringLiteral("settings-nav-badge:support")));
    tap(QStringLiteral("support-ticket-") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("support-reply")));
    typeInto(QStringLiteral("support-reply"), QStringLiteral("Headphones help, thank you!"));
    tap(QStringLiteral("support-send"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            for (const auto& t : backend().query(QStringLiteral("/support/tickets")))
                if (QString::fromStdString(t.at("id").get<std::string>()) == id)
                    return t.at("thread").size() == 3;
            return false;
        },
        kShowWait));
}

TEST_F(SupportJourney, BorisPokesTheCardNamesHimAndItsTapOpensTheirChat) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The notice fetched after the handshake shows: the gateway is there to carry the poke.
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    backend().control(QStringLiteral("/friends/poke"), {{"from", kBoris.userId}, {"to", kAnna.userId}});
    ASSERT_TRUE(waitShown(QStringLiteral("poke-card")));
    EXPECT_TRUE(waitText(QStringLiteral("poke-card-text"), QStringLiteral("poked you")));
    tap(QStringLiteral("poke-card"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:dm-anna-boris")));
    EXPECT_FALSE(shown(QStringLiteral("poke-card")));
}

TEST_F(SupportJourney, AForcedMinimumVersionCoversTheShellAndSignOutStillWorks) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The seeded announcement shows as a strip.
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    backend().control(QStringLiteral("/notice"), {{"minVersion", {{"linux", "99.0.0"}, {"force", true}}}});
    ASSERT_TRUE(waitShown(QStringLiteral("notice-force")));
    EXPECT_TRUE(shown(QStringLiteral("notice-force-store")));
    EXPECT_FALSE(shown(QStringLiteral("notice-announcement")));
    tap(QStringLiteral("notice-force-signout"));
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    backend().control(QStringLiteral("/notice"), nlohmann::ordered_json::object());
}

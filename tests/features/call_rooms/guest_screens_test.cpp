// The guest's full pages: the wait for the host with its clocks, and the page after the stay ended, by why;
// what a guest is offered on profile cards, and who is marked as a guest.
#include "features/calls/rooms/screens/guest_screens.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/guest_entry.h"
#include "features/calls/rooms/guest_session.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/members/profile/profile_deeds.h"
#include "guest_world.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;

class GuestScreensTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        clock.setWallMs(
            QDateTime::fromString(QStringLiteral("2027-01-02T07:00:00Z"), Qt::ISODate).toMSecsSinceEpoch());
        ui::envOf(window.get()).setContainer(&graph);
        test::signInGuest(graph, *fake);
        wait = makeCallRoomGuestWait(graph, window.get());
        left = makeGuestLeftCard(graph, window.get());
        for (QWidget* w : {wait, left}) w->setGeometry(window->rect());
    }
    void TearDown() override {
        delete wait;
        delete left;
        KitTest::TearDown();
        graph.dispose();
    }
    GuestSession& session() { return graph.read(guestSessionProvider.notifier()); }
    QString labelOf(const QString& key) {
        auto* b = find<ui::AppButton>(key);
        return b ? b->label() : QString();
    }
    void knock() {
        fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "cr-1"}},
                    {.first = true});
        test::runTask(session().enterCall(QStringLiteral("AbCd2345")));
        settle();
    }
    // The host declines the knock; asking again opens `retryIn` from now.
    void decline(std::chrono::milliseconds retryIn) {
        const QString retry = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() + retryIn.count(), Qt::UTC)
                                  .toString(Qt::ISODateWithMs);
        fake->push(QStringLiteral("call-room:answered"), Json{{"roomId", "cr-1"},
                                                              {"admitted", false},
                                                              {"reason", "declined"},
                                                              {"retryAt", retry.toStdString()}});
        settle();
    }
    bool showing(const QString& key) {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    state::ProviderContainer graph{std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<test::GuestHandConnection>(); }),
        i18n::translatorProvider.overrideWithValue(
            i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en")),
    }};
    QWidget* wait = nullptr;
    QWidget* left = nullptr;
};

TEST_F(GuestScreensTest, TheWaitCountsUpAndADeclineCountsDownToAskingAgain) {
    EXPECT_FALSE(wait->isVisible());
    knock();
    ASSERT_TRUE(showing(QStringLiteral("call-room-wait:waiting")));
    EXPECT_FALSE(left->isVisible());
    clock.advance(65s);
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("call-room-wait-time"))->text(),
              QStringLiteral("Waiting 1:05"));

    decline(std::chrono::milliseconds(90'000));
    ASSERT_TRUE(showing(QStringLiteral("call-room-wait:declined")));
    auto* again = find<ui::AppButton>(QStringLiteral("call-room-wait-again"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isEnabled());
    EXPECT_EQ(labelOf(QStringLiteral("call-room-wait-again")), QStringLiteral("Ask again · 1:30"));
    clock.advance(91s);
    settle();
    again = find<ui::AppButton>(QStringLiteral("call-room-wait-again"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(labelOf(QStringLiteral("call-room-wait-again")), QStringLiteral("Ask again"));
}

// The clocks move in place: a press on Withdraw held while the waiting time moves on still withdraws, and
// a press on "Ask again", open once its countdown ran out, lands across a tick too.
TEST_F(GuestScreensTest, APressHeldAcrossATickStillLands) {
    const auto pressAcrossTick = [&](const QString& key) {
        auto* b = find<ui::AppButton>(key);
        ASSERT_TRUE(b) << key.toStdString();
        const QPoint at = b->mapTo(window.get(), b->rect().center());
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        clock.advance(1s);
        settle();
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
        settle();
    };
    knock();
    ASSERT_TRUE(showing(QStringLiteral("call-room-wait:waiting")));
    clock.advance(2s);
    settle();
    const QString before = find<ui::TextBox>(QStringLiteral("call-room-wait-time"))->text();
    pressAcrossTick(QStringLiteral("call-room-wait-withdraw"));
    EXPECT_TRUE(showing(QStringLiteral("call-room-left:left"))) << before.toStdString();

    knock();
    decline(std::chrono::milliseconds(1'500));
    ASSERT_TRUE(showing(QStringLiteral("call-room-wait:declined")));
    EXPECT_EQ(labelOf(QStringLiteral("call-room-wait-again")), QStringLiteral("Ask again · 0:01"));
    clock.advance(2s);
    settle();
    EXPECT_EQ(labelOf(QStringLiteral("call-room-wait-again")), QStringLiteral("Ask again"));
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "cr-1"}},
                {.first = true});
    pressAcrossTick(QStringLiteral("call-room-wait-again"));
    EXPECT_TRUE(showing(QStringLiteral("call-room-wait:waiting")));
}

TEST_F(GuestScreensTest, TheLeftPageFollowsWhyTheStayEnded) {
    struct Case {
        const char* refusal;
        const char* page;
        bool registerButton;
        bool backButton;
    };
    const std::vector<Case> cases{
        {"call_room_removed", "call-room-left:removed", false, false},
        {"call_room_full", "call-room-left:full", true, true},
        {"call_room_guests_off", "call-room-left:guestsOff", true, false},
        {"call_room_day", "call-room-left:day", true, false},
    };
    for (const auto& c : cases) {
        fake->refuse(QStringLiteral("call-room:join"), QString::fromLatin1(c.refusal), {.first = true});
        test::runTask(session().enterCall(QStringLiteral("AbCd2345")));
        settle();
        EXPECT_TRUE(showing(QString::fromLatin1(c.page))) << c.refusal;
        EXPECT_EQ(showing(QStringLiteral("call-room-left-register")), c.registerButton) << c.refusal;
        EXPECT_EQ(showing(QStringLiteral("call-room-left-again")), c.backButton) << c.refusal;
    }
    // Withdrawn while waiting: the plain page, with the way back.
    knock();
    session().abandonCall();
    settle();
    EXPECT_TRUE(showing(QStringLiteral("call-room-left:left")));
    EXPECT_TRUE(showing(QStringLiteral("call-room-left-back")));
    EXPECT_FALSE(wait->isVisible());
}

// A stay that ended for a reason this card does not know gets the plain page with its way out under the
// buttons ("or start a room of your own").
TEST_F(GuestScreensTest, AnUnknownEndGetsThePlainPageWithItsWayOut) {
    accounts::GuestEntry stored;
    stored.callCode = QStringLiteral("AbCd2345");
    stored.channelName = QStringLiteral("Planning");
    stored.ended = QStringLiteral("moved");
    test::runTask(accounts::saveGuestEntry(QStringLiteral("guest-1"), stored));
    graph.invalidate(guestSessionProvider);
    session();
    settle();
    EXPECT_TRUE(showing(QStringLiteral("call-room-left:moved")));
    EXPECT_TRUE(showing(QStringLiteral("call-room-left-or-create")));
    EXPECT_TRUE(showing(QStringLiteral("call-room-left-register")));
    test::runTask(accounts::forgetGuestEntry(QStringLiteral("guest-1")));
}

// A guest opening someone's profile card gets a line and the register button instead of the friend and
// message buttons; the button opens the registration over the window and closes the card.
TEST_F(GuestScreensTest, AProfileCardOffersAGuestAnAccountInsteadOfFriendsAndMessages) {
    registerGuestScreens();
    contracts::ServerMemberPayload anna;
    anna.id = QStringLiteral("u-anna");
    anna.username = QStringLiteral("anna");
    int closed = 0;
    auto* row = new members::ProfileActionRow(
        anna, QStringLiteral("anna"), [&] { ++closed; }, window.get());
    row->setGeometry(20, 20, 300, row->sizeHint().height());
    row->show();
    settle();
    ASSERT_TRUE(shownKey(QStringLiteral("guest-card-actions")));
    EXPECT_FALSE(find(QStringLiteral("profile-message")));
    EXPECT_FALSE(find(QStringLiteral("profile-add-friend")));
    auto* line = find<ui::TextBox>(QStringLiteral("guest-card-line"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), graph.read(i18n::translatorProvider).t("guest.cardLine"));
    EXPECT_EQ(labelOf(QStringLiteral("guest-card-register")), QStringLiteral("Create an account"));
    // The whole column shows: the row grows to hold it.
    EXPECT_GE(row->height(), find(QStringLiteral("guest-card-actions"))->sizeHint().height());
    tapKey(QStringLiteral("guest-card-register"));
    EXPECT_TRUE(find(QStringLiteral("guest-registration")));
    EXPECT_EQ(closed, 1);
    delete row;
}

// Without a server shown only the own id of a guest account is marked; a registered account marks nobody.
TEST_F(GuestScreensTest, WithoutAServerOnlyTheGuestsOwnIdIsMarked) {
    EXPECT_EQ(graph.read(voiceGuestsOf), QSet<QString>{QStringLiteral("guest-1")});
    accounts::AuthState s;
    s.user = accounts::AuthUser{QStringLiteral("u-anna")};
    graph.read(accounts::authControllerProvider.notifier()).setState(s);
    EXPECT_TRUE(graph.read(voiceGuestsOf).isEmpty());
}

}  // namespace
}  // namespace talemo::calls

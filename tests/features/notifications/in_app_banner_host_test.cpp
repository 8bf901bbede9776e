// The phone layout's alert banner, pressed through the window: how long it stays, holding and letting go,
// a long press, a tap that opens the notification or a background account, a swipe upwards, a banner that
// replaces another, and the desktop shell that draws none.
#include <gtest/gtest.h>

#include <QTest>

#include "core/platform/window_state.h"
#include "features/friends/screens/friends_tab.h"
#include "features/notifications/in_app_banner.h"
#include "features/notifications/screens/in_app_banner_host.h"
#include "features/view/view_controller.h"
#include "phone_screen_fixture.h"
#include "review_support.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::notifications;
using talemo::test::notificationOf;
using namespace std::chrono_literals;

namespace {

contracts::NotificationPayload fromBoris(const char* id) {
    return notificationOf(
        id, "mention",
        {{"actorId", "b"},
         {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "boris"}}},
         {"serverId", "s1"},
         {"channelId", "c1"},
         {"data", {{"serverName", "Harbour"}, {"channelName", "general"}, {"contentPreview", "look"}}}});
}

class InAppBannerHostTest : public test::PhoneScreenTest {
protected:
    void SetUp() override {
        test::PhoneScreenTest::SetUp();
        host = new InAppBannerHost(*graph, window.get());
        host->setGeometry(window->rect());
        host->show();
        settle();
    }
    void TearDown() override {
        delete host;
        test::PhoneScreenTest::TearDown();
    }
    InAppBanner& banner() { return graph->read(inAppBannerProvider.notifier()); }
    std::optional<QString> onBanner() {
        const auto& now = graph->read(inAppBannerProvider);
        return now ? std::optional<QString>(now->id) : std::nullopt;
    }
    QWidget* card() const {
        auto* w = window->findChild<QWidget*>(QStringLiteral("in-app-banner"));
        return w && w->isVisible() ? w : nullptr;
    }
    QString textOf(const char* key) const {
        auto* box = dynamic_cast<ui::TextBox*>(window->findChild<QWidget*>(QString::fromLatin1(key)));
        return box && box->isVisible() ? box->text() : QString();
    }
    QPoint cardCentre() const { return card()->mapTo(window.get(), card()->rect().center()); }
    // A press on the card held for `ms` (the events' own time stamps), then let go where it started.
    void press(int ms) {
        const QPoint at = cardCentre();
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at, ms);
        settle();
    }

    InAppBannerHost* host = nullptr;
};

}  // namespace

TEST_F(InAppBannerHostTest, TheCardNamesTheActorThePlaceAndTheText) {
    banner().show(fromBoris("1"));
    settle();
    ASSERT_TRUE(card());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("in-app-banner:1")));
    EXPECT_EQ(textOf("in-app-banner-name"), QStringLiteral("boris"));
    EXPECT_EQ(textOf("in-app-banner-time"), QStringLiteral("now"));
    EXPECT_EQ(textOf("in-app-banner-place"), QStringLiteral("Harbour · #general"));
    EXPECT_FALSE(textOf("in-app-banner-text").isEmpty());
    EXPECT_TRUE(textOf("in-app-banner-account").isEmpty()) << "no background account";
    // At the top centre of the window.
    const QRect at(card()->mapTo(window.get(), QPoint()), card()->size());
    EXPECT_LT(at.top(), 40);
    EXPECT_NEAR(at.center().x(), window->width() / 2, 2);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        ground();
        const QRect top(0, 0, window->width(), 140);
        test::writeReviewPicture(window->grab(top), dir, QStringLiteral("in_app_banner_dark"));
        ui::envOf(window.get()).setTokens(ui::Tokens::light_());
        ground();
        test::writeReviewPicture(window->grab(top), dir, QStringLiteral("in_app_banner_light"));
    }
}

TEST_F(InAppBannerHostTest, ABannerLeftAloneGoesAfterFourSecondsAndAHeldOneStaysFourMoreAfterRelease) {
    banner().show(fromBoris("1"));
    settle();
    clock.advance(3999ms);
    EXPECT_EQ(onBanner(), QStringLiteral("1"));
    clock.advance(1ms);
    settle();
    EXPECT_FALSE(onBanner());
    EXPECT_FALSE(card());

    banner().show(fromBoris("2"));
    settle();
    const QPoint at = cardCentre();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    clock.advance(5000ms);
    EXPECT_EQ(onBanner(), QStringLiteral("2")) << "held, the banner stays";
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at, 3000);
    settle();
    EXPECT_EQ(onBanner(), QStringLiteral("2")) << "a long press does not open it";
    clock.advance(3999ms);
    EXPECT_EQ(onBanner(), QStringLiteral("2"));
    clock.advance(1ms);
    EXPECT_FALSE(onBanner());
}

TEST_F(InAppBannerHostTest, AShortPressOpensTheBackgroundAccountAndALongOneDoesNot) {
    int opened = 0;
    banner().show(fromBoris("3"), BannerAccount{QStringLiteral("vera"), [&opened] { ++opened; }});
    settle();
    EXPECT_EQ(textOf("in-app-banner-account"), QStringLiteral("vera"));
    press(600);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(onBanner(), QStringLiteral("3"));
    press(200);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(onBanner());
    EXPECT_FALSE(card());
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::homeFriends)
        << "the account's action opens it, not navigation";
}

TEST_F(InAppBannerHostTest, ATapOpensTheNotificationsPlace) {
    auto& view = graph->read(view::viewControllerProvider.notifier());
    view.selectDm(QStringLiteral("dm-x"));
    banner().show(notificationOf(
        "4", "friend_request",
        {{"actorId", "r"}, {"actor", {{"id", "r"}, {"username", "rupert"}, {"displayName", "rupert"}}}}));
    settle();
    EXPECT_EQ(textOf("in-app-banner-name"), QStringLiteral("rupert"));
    press(100);
    EXPECT_FALSE(onBanner());
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::homeFriends);
    EXPECT_EQ(graph->read(friends::friendsTabProvider), friends::FriendsTabKind::pending);
}

TEST_F(InAppBannerHostTest, ANewBannerReplacesTheOldAndTheOldsWaitDoesNotEndIt) {
    banner().show(fromBoris("5"));
    settle();
    clock.advance(3000ms);
    banner().show(notificationOf(
        "6", "friend_request",
        {{"actorId", "r"}, {"actor", {{"id", "r"}, {"username", "rupert"}, {"displayName", "rupert"}}}}));
    settle();
    EXPECT_EQ(textOf("in-app-banner-name"), QStringLiteral("rupert"));
    clock.advance(1500ms);
    EXPECT_EQ(onBanner(), QStringLiteral("6"));
    // An old id's dismiss leaves the new banner.
    banner().dismiss(QStringLiteral("5"));
    EXPECT_EQ(onBanner(), QStringLiteral("6"));
    clock.advance(2500ms);
    EXPECT_FALSE(onBanner());
}

TEST_F(InAppBannerHostTest, ASwipeUpwardsDismissesIt) {
    banner().show(fromBoris("7"));
    settle();
    const QPoint at = cardCentre();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseMove(window->windowHandle(), at - QPoint(0, 20));
    QTest::mouseMove(window->windowHandle(), at - QPoint(0, 60));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at - QPoint(0, 60), 100);
    settle();
    EXPECT_FALSE(onBanner());
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::homeFriends) << "not opened";
}

TEST_F(InAppBannerHostTest, TheDesktopShellDrawsNothingAndLetsPressesThrough) {
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
    banner().show(fromBoris("8"));
    settle();
    EXPECT_EQ(onBanner(), QStringLiteral("8"));
    EXPECT_FALSE(card());
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Blocking and invisibility come from one privacy controller: Anna blocks a direct-chat peer from the
// chat's header and the friends view's blocked list shows it at once; another device turns invisible mode
// on and her own status in the user panel follows without a restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "journey_fixture.h"
#include "shared/widgets/avatars.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class PrivacyJourney : public JourneyTest {};

}  // namespace

TEST_F(PrivacyJourney, ABlockFromTheHeaderShowsInTheBlockedListAndAnotherDevicesInvisibilityInThePanel) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    QString row;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            row = keyShowing(QStringLiteral("home-row:"), QStringLiteral("grace"));
            return !row.isEmpty();
        },
        kShowWait));
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-header")));
    tap(QStringLiteral("dm-header-more"));
    tapMenu(QStringLiteral("dm-header-menu:block"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-block-dialog")));
    tap(QStringLiteral("dm-block-confirm"));
    ASSERT_TRUE(waitGone(QStringLiteral("dm-block-dialog")));

    // The blocked list is the one the block answered: no reload, no restart.
    tap(QStringLiteral("sidebar-friends"));
    ASSERT_TRUE(waitShown(QStringLiteral("friends-view")));
    tap(QStringLiteral("friends-tab:blocked"));
    EXPECT_TRUE(waitShown(QStringLiteral("blocked-row:205")));
    // Mallory was blocked before; she is still there.
    EXPECT_TRUE(waitShown(QStringLiteral("blocked-row:209")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_blocked_list.png"));
    }

    // Another device of Anna's turns invisible mode on: the panel's status says so and its dot goes grey.
    auto* avatar = findAs<ui::Avatar>(QStringLiteral("user-panel-avatar"));
    ASSERT_TRUE(avatar);
    EXPECT_NE(avatar->look().status, QStringLiteral("offline"));
    backend().control(QStringLiteral("/privacy/set"),
                      {{"userId", QString::fromLatin1(kAnna.userId).toStdString()}, {"invisible", true}});
    // The panel's status is the translation of "status.invisible" in either language.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            const QString text = textOf(QStringLiteral("user-panel-status"));
            return text == QStringLiteral("Invisible") || text == QString::fromUtf8("Невидимый");
        },
        kShowWait));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return avatar->look().status == QStringLiteral("offline");
        },
        kShowWait));
    backend().control(QStringLiteral("/privacy/set"),
                      {{"userId", QString::fromLatin1(kAnna.userId).toStdString()}, {"invisible", false}});
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return avatar->look().status != QStringLiteral("offline");
        },
        kShowWait));
}

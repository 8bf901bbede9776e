// An invite link that reaches the program from outside, as Boris meets it: handed over while he is signed
// out, its preview opens after he signs in; he quits before joining and it opens again at the next start;
// he joins through it and lands in Garden, and the invite is not offered again.
#include <gtest/gtest.h>

#include <QVariantList>

#include "features/profile/launch_links.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class InvitesJourney : public JourneyTest {};

}  // namespace

TEST_F(InvitesJourney, AHandedOverLinkWaitsForSignInAndSurvivesARestart) {
    window()->resize(1400, 900);
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    // A later start of the program hands its command line over.
    profile::LaunchLinkSource::instance().deliverHandOver(
        QVariantList{QStringLiteral("--minimized"), QStringLiteral("talemo://invite/GardenGate")});
    settle();
    EXPECT_FALSE(find(QStringLiteral("invite-preview")));  // nothing shows on the sign-in screen

    signIn(kBoris);
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-server"), QStringLiteral("Garden")));

    // He quits with the preview open: the next start opens it again.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-server"), QStringLiteral("Garden")));
    tap(QStringLiteral("invite-preview-action"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-preview")));
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Garden")));

    // Joined: the invite is settled and a restart shows no preview (Garden, on the rail, came from the
    // connected gateway).
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("rail:370")));
    openServer(QStringLiteral("370"));
    EXPECT_FALSE(find(QStringLiteral("invite-preview")));
}

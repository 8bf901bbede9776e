// The voice channel's call screen: Anna opens Hangout, joins, sees her own tile, the bots' camera and their
// offered screen, mutes from the controls bar and leaves.
#include <gtest/gtest.h>

#include "features/call_screens/common/call_circle.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class VoiceCallJourney : public JourneyTest {};

}  // namespace

TEST_F(VoiceCallJourney, JoinHangoutMuteAndLeave) {
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:236")));
    tap(QStringLiteral("channel-row:236"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    // The demo bots sit in Hangout: user 200 plays the sine and offers its screen (a stream preview until
    // watched), user 201 sends its camera.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:200:streamPreview")))
        << shownKeys(QStringLiteral("voice-tile:")).join(u',').toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201:video")));
    if (!shown(QStringLiteral("call-controls-mute"))) {
        ASSERT_TRUE(waitShown(QStringLiteral("voice-join-bar-button")));
        tap(QStringLiteral("voice-join-bar-button"));
    }
    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) +
                          QStringLiteral(":avatar")));
    EXPECT_TRUE(shown(QStringLiteral("voice-tile:200:streamPreview")));
    auto muteCircle = [&] { return findAs<call_screens::CallCircle>(QStringLiteral("call-controls-mute")); };
    const bool mutedBefore = muteCircle()->tone() == call_screens::CallCircleTone::danger;
    tap(QStringLiteral("call-controls-mute"));
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* c = muteCircle();
            return c && (c->tone() == call_screens::CallCircleTone::danger) != mutedBefore;
        },
        kShowWait));
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitGone(
        QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) + QStringLiteral(":avatar"),
        std::chrono::seconds(20)));
}

// The phone page of a voice channel over the development backend: Anna joins Hangout, opens its page
// from the phone's voice bar, sees the stream bot's offer and the camera bot's tile, watches the stream and
// expands it to full screen, turns the window into landscape (the tiles beside the button rail) and leaves:
// the page stays with its join button.
#include <gtest/gtest.h>

#include "core/platform/window_state.h"
#include "features/call_screens/channel/mobile_voice_channel_screen.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class PhoneVoiceJourney : public JourneyTest {
protected:
    void shot(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QStringLiteral("/journey_phone_voice_") + name +
                                  QStringLiteral(".png"));
        }
    }
};

}  // namespace

TEST_F(PhoneVoiceJourney, JoinsHangoutWatchesFullScreenTurnsToLandscapeAndLeaves) {
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    // A phone's window, with the phone shell's voice bar at its foot.
    window()->setMinimumSize(0, 0);
    window()->resize(390, 800);
    settle();
    auto* phone = new QWidget(window());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    phone->setGeometry(0, window()->height() - 64, 390, 64);
    auto* bar = new shell::phone::MobileVoiceBar(phone);
    bar->setGeometry(phone->rect());
    phone->show();
    phone->raise();
    ASSERT_TRUE(waitShown(QStringLiteral("mobile-voice-bar")));
    tap(QStringLiteral("mobile-voice-bar"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-screen:236")));
    delete phone;
    // The stream bot offers its screen, the camera bot shows its camera.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile-watch-200"), std::chrono::seconds(20)))
        << shownKeys(QStringLiteral("voice-")).join(u',').toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-voice-controls")));
    shot(QStringLiteral("grid"));
    tap(QStringLiteral("voice-tile-watch-200"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-scene")));
    shot(QStringLiteral("stage"));
    tap(QStringLiteral("voice-scene-fullscreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-fs-controls")));
    EXPECT_TRUE(shown(QStringLiteral("voice-fs-hangup")));
    shot(QStringLiteral("fullscreen"));
    // Landscape: a watched stream fills the screen at once; closing it shows the tiles and the rail.
    window()->resize(800, 390);
    ASSERT_TRUE(waitShown(QStringLiteral("voice-fs-close")));
    tap(QStringLiteral("voice-fs-close"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rail")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile-watch-200")));
    shot(QStringLiteral("landscape"));
    tap(QStringLiteral("voice-btn-leave"));
    // Out of the channel the page stays, with its join button.
    EXPECT_TRUE(waitShown(QStringLiteral("voice-join"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-rail")));
    EXPECT_TRUE(shown(QStringLiteral("call-screen:236")));
}

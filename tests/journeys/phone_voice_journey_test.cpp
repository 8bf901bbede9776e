// The phone page of a voice channel over the development backend: Anna joins Hangout, opens its page
// from the phone's voice bar, sees the stream bot's offer and the camera bot's tile, watches the stream and
// expands it to full screen, turns the window into landscape (the tiles beside the button rail) and leaves:
// the page stays with its join button. Its chat button opens the channel's chat over the call. Boris, alone
// in the stand-up room he hosts, sees on the room's page a knock that arrives while it is open.
#include <gtest/gtest.h>

#include "core/platform/window_state.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "journey_fixture.h"
#include "press_where_drawn.h"
#include "shared/widgets/choice_controls.h"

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
    // A phone's window, with the phone shell's voice bar at its foot: its tap opens the call's page.
    void openThePageFromThePhoneBar(const QString& channelId) {
        window()->setMinimumSize(0, 0);
        window()->resize(390, 800);
        settle();
        auto* phone = new QWidget(window());
        platform::setShellModeScope(phone, platform::ShellMode::mobile);
        phone->setGeometry(0, window()->height() - 64, 390, 64);
        auto* bar = new shell::MobileVoiceBar(phone);
        bar->setGeometry(phone->rect());
        phone->show();
        phone->raise();
        ASSERT_TRUE(waitShown(QStringLiteral("mobile-voice-bar")));
        tap(QStringLiteral("mobile-voice-bar"));
        ASSERT_TRUE(waitShown(QStringLiteral("call-screen:") + channelId));
        delete phone;
    }
    // The shown widget of that key on the phone page of the channel (the desktop view behind it has widgets
    // of the same keys).
    QWidget* onPage(const QString& channelId, const QString& key) {
        QWidget* page = find(QStringLiteral("call-screen:") + channelId);
        if (!page) return nullptr;
        for (QWidget* w : page->findChildren<QWidget*>(key))
            if (w->isVisible()) return w;
        return nullptr;
    }
    bool waitOnPage(const QString& channelId, const QString& key) {
        return spinUntil([&] { return onPage(channelId, key) != nullptr; }, kShowWait);
    }
    void tapOnPage(const QString& channelId, const QString& key) {
        ASSERT_TRUE(waitOnPage(channelId, key))
            << key.toStdString() << ": " << shownKeys(QStringLiteral("call-")).join(u',').toStdString();
        ASSERT_TRUE(pressWhereDrawn(onPage(channelId, key))) << key.toStdString();
        settle();
    }
};

}  // namespace

TEST_F(PhoneVoiceJourney, JoinsHangoutWatchesFullScreenTurnsToLandscapeAndLeaves) {
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    ASSERT_NO_FATAL_FAILURE(openThePageFromThePhoneBar(QStringLiteral("236")));
    // The stream bot offers its screen, the camera bot shows its camera.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile-watch-200"), std::chrono::seconds(20)))
        << shownKeys(QStringLiteral("voice-")).join(u',').toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-voice-controls")));
    shot(QStringLiteral("grid"));
    // The header's chat button opens Hangout's chat over the call; back returns to the call. (The toast
    // that says the test machine has no microphone goes first: its shadow's margin lies over the header.)
    if (shown(QStringLiteral("status-toast-close"))) tap(QStringLiteral("status-toast-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("status-toast")));
    tapOnPage(QStringLiteral("236"), QStringLiteral("voice-header-chat"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-chat-page")));
    EXPECT_TRUE(waitShown(QStringLiteral("message-list")));
    shot(QStringLiteral("chat"));
    tap(QStringLiteral("call-chat-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("call-chat-page")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile-watch-200")));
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

TEST_F(PhoneVoiceJourney, TheHostAloneInHisRoomSeesAKnockArriveOnItsPage) {
    window()->resize(1400, 900);
    ASSERT_NO_FATAL_FAILURE(openGeneralWithTheStandupLink(kBoris));
    if (spinUntil([&] { return shown(QStringLiteral("chat-jump-to-latest")); }, std::chrono::seconds(3)))
        tap(QStringLiteral("chat-jump-to-latest"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-card-join:StandUp7")));
    tap(QStringLiteral("call-room-card-join:StandUp7"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    ASSERT_NO_FATAL_FAILURE(openThePageFromThePhoneBar(QStringLiteral("244")));
    // Alone in his room: the page shows the room's card, whose switch follows the room.
    ASSERT_TRUE(waitOnPage(QStringLiteral("244"), QStringLiteral("voice-alone-card")));
    shot(QStringLiteral("alone"));
    const auto asking = [&](bool on) {
        return spinUntil(
            [&] {
                auto* ask = dynamic_cast<ui::ClassicSwitch*>(
                    onPage(QStringLiteral("244"), QStringLiteral("call-room-alone-ask")));
                return ask && ask->value() == on;
            },
            kShowWait);
    };
    // The stand-up room asks first: a tap lets people straight in, another asks again.
    ASSERT_TRUE(asking(true));
    tapOnPage(QStringLiteral("244"), QStringLiteral("call-room-alone-ask"));
    EXPECT_TRUE(asking(false)) << "the switch did not follow the room";
    tapOnPage(QStringLiteral("244"), QStringLiteral("call-room-alone-ask"));
    EXPECT_TRUE(asking(true)) << "the switch did not follow the room";
    // Vera knocks while the page is open: her card shows on it.
    veraKnocksOnTheStandupRoom();
    const QString knock = QStringLiteral("call-room-knock:") + QString::fromLatin1(kVera.userId);
    EXPECT_TRUE(waitOnPage(QStringLiteral("244"), knock)) << "the knock is not on the room's page";
    shot(QStringLiteral("knock"));
}

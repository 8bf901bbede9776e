// A voice journey through the whole application over the development backend and its media server: Anna
// joins Hangout from the server sidebar, sits there with the two demo friends (the voice panel names the
// media server's region), mutes, deafens (the mute
// follows), undeafens, is moved to Lobby by the server and follows, and leaves, each step seen on the user
// panel's buttons, the voice panel, the status toast and the channels' seat counts.
#include <gtest/gtest.h>

#include "core/state/provider_container.h"
#include "features/settings/kit/settings_kit.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "journey_fixture.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class VoiceJourney : public JourneyTest {
protected:
    QString tooltipOf(const QString& key) const {
        auto* button = findAs<ui::ChromeButton>(key);
        return button ? button->tooltipText() : QString();
    }
    bool waitTooltip(const QString& key, const QString& text) {
        return spinUntil([&] { return tooltipOf(key) == text; }, kShowWait);
    }
};

const QString kHangout = QStringLiteral("236");

}  // namespace

TEST_F(VoiceJourney, JoinsHangoutMutesDeafensAndLeaves) {
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitText(QStringLiteral("channel-row:") + kHangout, QStringLiteral("Hangout")));
    // Two demo friends sit there already.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-active-since:2")));

    tap(QStringLiteral("channel-row:") + kHangout);
    // Seated: the channel counts her too.
    EXPECT_TRUE(waitShown(QStringLiteral("voice-active-since:3")));
    ASSERT_TRUE(waitTooltip(QStringLiteral("user-panel-mute"), QStringLiteral("Mute")));
    // Connected: the voice panel names the media server's region, over a direct path.
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-node"), QStringLiteral("dev")));
    EXPECT_FALSE(shown(QStringLiteral("voice-panel-degraded")));
    // The owner's view menu offers the member list, the diagnostics and the channel's settings.
    tap(QStringLiteral("voice-header-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-menu:settings")));
    EXPECT_TRUE(shown(QStringLiteral("voice-menu:members")));
    EXPECT_TRUE(shown(QStringLiteral("voice-menu:diagnostics")));
    QTest::keyClick(find(QStringLiteral("voice-menu:settings")), Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("voice-menu:settings")));

    tap(QStringLiteral("user-panel-mute"));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-mute"), QStringLiteral("Unmute")));
    tap(QStringLiteral("user-panel-mute"));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-mute"), QStringLiteral("Mute")));

    // Deafening mutes; undeafening gives the microphone back.
    tap(QStringLiteral("user-panel-deafen"));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-deafen"), QStringLiteral("Undeafen")));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-mute"), QStringLiteral("Unmute")));
    tap(QStringLiteral("user-panel-deafen"));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-deafen"), QStringLiteral("Deafen")));
    EXPECT_TRUE(waitTooltip(QStringLiteral("user-panel-mute"), QStringLiteral("Mute")));

    // The media server's signalling connection breaks: the room takes its seat back over a new one, and
    // she stays in Hangout, seated, without a rejoin.
    ASSERT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout")));
    backend().control(QStringLiteral("/media/dropSocket"), {{"identity", kAnna.userId}});
    const auto resumed = [&] {
        const auto rooms = backend().query(QStringLiteral("/media/rooms"));
        for (const auto& room : rooms.at("rooms")) {
            for (const auto& p : room.at("participants"))
                if (p.at("identity") == kAnna.userId && p.value("resumes", 0) == 1) return true;
        }
        return false;
    };
    EXPECT_TRUE(spinUntil(resumed, std::chrono::seconds(10)));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-active-since:3")));

    // Somebody with the right moves her to Lobby: her client follows into it and says so; Hangout keeps
    // the two friends.
    backend().control(QStringLiteral("/voice/move"), {{"channelId", "243"}, {"userId", kAnna.userId}});
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("You were moved to Lobby")));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Lobby")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-active-since:2")));
    // Lobby lies below Hangout's people: she scrolls down to it.
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:243"));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-active-since:1")));

    // The voice panel's leave gives the seat back.
    tap(QStringLiteral("voice-panel-leave"));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-active-since:1")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-active-since:2")));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-panel-headline")));
}

// From the friends' "Talking now" card Anna sits in with the demo friends, then opens the settings from the
// user panel: the audio devices dialog names the system default for the microphone and the speakers, lists
// the devices in its pickers and turns the new-device question off.
TEST_F(VoiceJourney, TalkingNowJoinsAndTheSettingsShowTheAudioDevices) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitText(QStringLiteral("now-card-line:") + kHangout, QStringLiteral("Hangout")));
    tap(QStringLiteral("now-join:") + kHangout);
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout")));

    tap(QStringLiteral("open-settings"));
    tap(QStringLiteral("settings-nav:devices"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-devices")));
    auto* input = findAs<settings::SettingsSelect>(QStringLiteral("devices-input"));
    auto* output = findAs<settings::SettingsSelect>(QStringLiteral("devices-output"));
    ASSERT_TRUE(input && output);
    EXPECT_TRUE(input->shownText().startsWith(QStringLiteral("System default")));
    EXPECT_TRUE(output->shownText().startsWith(QStringLiteral("System default")));
    pressAt(QStringLiteral("devices-output"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-select-option:0")));
    tapMenu(QStringLiteral("settings-select-option:0"));
    EXPECT_TRUE(waitGone(QStringLiteral("settings-select-option:0")));

    auto* ask = findAs<settings::SettingsToggle>(QStringLiteral("devices-ask-new"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->value());
    pressAt(QStringLiteral("devices-ask-new"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            auto* now = findAs<settings::SettingsToggle>(QStringLiteral("devices-ask-new"));
            return now && !now->value();
        },
        kShowWait))
        << "the switch follows the setting";
}

// Bob sits in Hangout: his chat's header says so and its join pill sits Anna with him (the view follows her
// there); once she is there the pill goes (the seat is shared).
TEST_F(VoiceJourney, TheChatHeaderJoinsThePeersVoiceChannel) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString row = QStringLiteral("home-row:dm-anna-bob");
    ASSERT_TRUE(waitShown(row)) << "no direct chat with Bob in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-header-join")));
    tap(QStringLiteral("dm-header-join"));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout")));
    // The view follows the join into Workshop's Hangout.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitShown(row));
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-voice")));
    EXPECT_TRUE(waitGone(QStringLiteral("dm-header-join")));
}

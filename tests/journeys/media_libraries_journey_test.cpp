// The media libraries as a user meets them: the client starts and shows the sign-in screen without the
// player library or the sticker renderer mapped, the first video played opens the player library (on a
// worker, the video showing its loading look meanwhile) and plays, and a player library that cannot be
// opened is named in a notice over the window where the video was pressed. Once no player has lived for a
// while the player library's files give their code pages back, and a video pressed after that plays.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <string>

#include "app/desktop_startup_steps.h"
#include "core/media/playback/mpv_library.h"
#include "core/platform/file_pages.h"
#include "core/platform/lazy_library.h"
#include "core/state/provider_container.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/voice/devices/audio_device_service.h"
#include "media_journey_fixture.h"
#include "process_maps.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MediaLibrariesJourney : public MediaJourneyFixture {
protected:
    void TearDown() override {
        MediaJourneyFixture::TearDown();
        media::mpvLibrary().setFileForTests({});
        media::mpvLibrary().resetForTests();
        media::setMpvReleaseDelayForTests(std::chrono::seconds(2));
    }
    // Presses the video `id` and waits until it has played 300 ms.
    bool playVideo(const QString& id) {
        if (!waitShown(QStringLiteral("attachment-video-") + id)) return false;
        tap(QStringLiteral("attachment-video-") + id);
        const QString player = QStringLiteral("attachment-video-player-") + id;
        return spinUntil(
            [&] {
                auto* surface = findAs<chat::VideoSurface>(player);
                return surface && surface->handle() &&
                       surface->handle()->position() > std::chrono::milliseconds(300);
            },
            kShowWait);
    }
};

class MediaFrameworkAtSignInJourney : public MediaJourneyFixture {
protected:
    bool mediaFrameworkAfterSignIn() const override { return true; }
};

// The media framework's WebRTC plugin, which the engine hold's element loads.
constexpr char kWebRtcPlugin[] = "gstreamer-1.0/libgstwebrtc.so";

}  // namespace

TEST_F(MediaLibrariesJourney, TheSignInScreenMapsNoMediaLibraryAndTheFirstVideoOpensThePlayer) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    EXPECT_FALSE(test::processMapped("libmpv.so")) << "the player library was mapped at the sign-in screen";
    EXPECT_FALSE(test::processMapped("librlottie.so"))
        << "the sticker renderer was mapped at the sign-in screen";

    const QString tile = QStringLiteral("feed-media:seed-10400-1");
    ASSERT_TRUE(openGeneralAt(tile)) << "the video is not in the list";
    EXPECT_TRUE(playVideo(QStringLiteral("seed-10400-1"))) << "the video did not play";
    EXPECT_TRUE(media::mpvLoaded());
    EXPECT_TRUE(test::processMapped("libmpv.so"));
}

// The media framework as the client starts it: the sign-in screen leaves it alone (also past the seconds
// after which a window never painted lets it start), and signing in starts it: the engine hold's WebRTC
// element is made on its worker, the device service lists the devices and a voice channel joins. The code the
// start ran through is given back while the sign-in screen shows, and the sign-in and the shell run all the
// same.
TEST_F(MediaFrameworkAtSignInJourney, TheSignInScreenStartsNoMediaFrameworkAndSigningInStartsIt) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    const std::string code = app::DesktopStartupSteps::startCodeFile();
    ASSERT_FALSE(code.empty());
    const std::size_t started = platform::fileResidence({code}).resident;
    spinFor(std::chrono::seconds(6));
    EXPECT_LT(platform::fileResidence({code}).resident, started / 2)
        << "the start's code was not given back at the sign-in screen (" << started << " bytes resident)";
    EXPECT_TRUE(voice::mediaFrameworkStartHeld())
        << "the media framework was let start at the sign-in screen";
    EXPECT_FALSE(voice::AudioEngineHold::tried()) << "the audio engine started at the sign-in screen";
    EXPECT_FALSE(test::processMapped(kWebRtcPlugin)) << "the WebRTC plugin was mapped at the sign-in screen";

    signIn(kAnna);
    EXPECT_FALSE(voice::mediaFrameworkStartHeld());
    ASSERT_TRUE(spinUntil([] { return voice::AudioEngineHold::tried(); }, kShowWait))
        << "the audio engine did not start after the sign-in";
    EXPECT_TRUE(voice::AudioEngineHold::held());
    EXPECT_TRUE(test::processMapped(kWebRtcPlugin));
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(
        spinUntil([graph] { return graph->read(voice::audioDeviceServiceProvider).enumerated; }, kShowWait))
        << "the devices were not listed after the sign-in";
    // A call joins as it does with the framework started at the window's first frame.
    joinHangout();
}

TEST_F(MediaLibrariesJourney, APlayerLibraryThatCannotBeOpenedIsNamedOverTheWindow) {
    media::mpvLibrary().resetForTests();
    media::mpvLibrary().setFileForTests(QStringLiteral("/nowhere/libmpv.so.2"));
    const QString tile = QStringLiteral("feed-media:seed-10400-1");
    ASSERT_TRUE(openGeneralAt(tile)) << "the video is not in the list";
    ASSERT_TRUE(waitShown(QStringLiteral("attachment-video-seed-10400-1")));
    tap(QStringLiteral("attachment-video-seed-10400-1"));
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("libmpv.so.2")))
        << textOf(QStringLiteral("status-toast-message")).toStdString();
    EXPECT_TRUE(media::mpvLibrary().failed());
}

TEST_F(MediaLibrariesJourney, ThePlayerLibraryGivesItsPagesBackWhenNoPlayerLivesAndAVideoPlaysAfter) {
    media::setMpvReleaseDelayForTests(std::chrono::milliseconds(300));
    const QString tile = QStringLiteral("feed-media:seed-10400-1");
    ASSERT_TRUE(openGeneralAt(tile)) << "the video is not in the list";
    ASSERT_TRUE(playVideo(QStringLiteral("seed-10400-1"))) << "the video did not play";
    const platform::LazyLibrary::Residence playing = media::mpvLibrary().residence();
    EXPECT_GT(playing.releasable, std::size_t{8} << 20) << "the player library's code is not resident";

    // Another channel: the video's player ends, and with it the last player.
    tap(QStringLiteral("channel-row:230"));
    EXPECT_TRUE(spinUntil([&] { return media::mpvLibrary().residence().releasable < playing.releasable / 8; },
                          std::chrono::seconds(20)))
        << "still resident: " << media::mpvLibrary().residence().releasable << " of " << playing.releasable;
    EXPECT_LT(media::mpvLibrary().residence().resident, playing.resident - playing.releasable / 2);

    // Back in #general the same video plays again from the library's files.
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    ASSERT_TRUE(scrollToElement(tile));
    EXPECT_TRUE(playVideo(QStringLiteral("seed-10400-1"))) << "the video did not play after the release";
    EXPECT_TRUE(media::mpvLoaded());
}

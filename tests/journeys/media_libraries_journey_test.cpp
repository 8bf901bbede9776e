// The media libraries as a user meets them: the client starts and shows the sign-in screen without the
// player library or the sticker renderer mapped, the first video played opens the player library (on a
// worker, the video showing its loading look meanwhile) and plays, and a player library that cannot be
// opened is named in a notice over the window where the video was pressed. Once no player has lived for a
// while the player library's files give their code pages back, and a video pressed after that plays.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <string>
#include <vector>

#include "app/desktop_startup_steps.h"
#include "core/media/playback/mpv_library.h"
#include "core/platform/file_pages.h"
#include "core/platform/lazy_library.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/voice/devices/audio_device_service.h"
#include "media_journey_fixture.h"
#include "process_maps.h"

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

// The code the start ran through, and the media framework's plugins and libraries its start mapped, are
// given back while the sign-in screen shows; the sign-in, the shell and a voice channel's call run all the
// same.
TEST_F(MediaLibrariesJourney, TheSignInScreenGivesTheStartsCodeBackAndSigningInRunsAllTheSame) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    const std::string code = app::DesktopStartupSteps::startCodeFile();
    ASSERT_FALSE(code.empty());
    const std::vector<std::string> media = platform::objectFiles(voice::AudioEngineHold::startObjects());
    ASSERT_FALSE(media.empty()) << "the media framework's start mapped no file";
    const std::size_t started = platform::fileResidence({code}).resident;
    const std::size_t mediaStarted = platform::fileResidence(media).resident;
    spinFor(app::DesktopStartupSteps::kStartCodeReleaseDelay + std::chrono::seconds(2));
    EXPECT_LT(platform::fileResidence({code}).resident, started / 2)
        << "the start's code was not given back at the sign-in screen (" << started << " bytes resident)";
    EXPECT_LT(platform::fileResidence(media).resident, mediaStarted / 2)
        << "the media framework's files were not given back at the sign-in screen (" << mediaStarted
        << " bytes resident)";

    signIn(kAnna);
    joinHangout();
}

// A sign-in before the sign-in screen has shown for a while keeps the code resident: the shell runs it.
TEST_F(MediaLibrariesJourney, ASignInBeforeTheDelayKeepsTheStartsCode) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    QElapsedTimer shown;
    shown.start();
    const std::string code = app::DesktopStartupSteps::startCodeFile();
    ASSERT_FALSE(code.empty());

    signIn(kAnna);
    ASSERT_LT(std::chrono::milliseconds(shown.elapsed()), app::DesktopStartupSteps::kStartCodeReleaseDelay)
        << "the sign-in took longer than the delay";
    const std::size_t signedIn = platform::fileResidence({code}).resident;
    spinFor(app::DesktopStartupSteps::kStartCodeReleaseDelay + std::chrono::seconds(2));
    EXPECT_GE(platform::fileResidence({code}).resident, signedIn - signedIn / 10)
        << "the start's code was given back after the sign-in (" << signedIn << " bytes resident)";
    EXPECT_TRUE(waitShown(QStringLiteral("server-rail")));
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

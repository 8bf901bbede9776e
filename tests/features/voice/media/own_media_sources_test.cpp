// What the own screen share may capture: a source must name a screen or a window; one without an id is
// refused instead of capturing the whole display.

#include <gtest/gtest.h>

#include "features/voice/media/livekit_own_media.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

TEST(OwnMediaSources, ASourceWithoutAnIdIsRefusedEvenWithTestPictures) {
    for (const bool testSource : {false, true}) {
        LiveKitOwnMedia own(OwnMediaOptions{.media = false, .testSource = testSource});
        for (const auto& id : {std::optional<QString>(), std::optional<QString>(QString()),
                               std::optional<QString>(QStringLiteral("  "))}) {
            try {
                test::runTask(own.captureScreen(
                    OwnVideoCapture{.kind = OwnVideoCapture::Kind::screen, .sourceId = id}));
                ADD_FAILURE() << "an id-less source was captured (test pictures: " << testSource << ")";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Screen share source has no id");
            }
        }
    }
}

TEST(OwnMediaSources, TestPicturesStandInForANamedSource) {
    LiveKitOwnMedia own(OwnMediaOptions{.media = false, .testSource = true});
    const auto tracks = test::runTask(own.captureScreen(OwnVideoCapture{
        .kind = OwnVideoCapture::Kind::screen, .sourceId = QStringLiteral("window:77"), .hideCursor = true}));
    ASSERT_TRUE(tracks.video);
    EXPECT_FALSE(tracks.audio) << "no system audio is captured on this platform";
    EXPECT_TRUE(tracks.video->capture().hideCursor);
}

}  // namespace
}  // namespace talemo::voice::media

// What the own screen share may capture: a source must name a screen or a window; one without an id is
// refused instead of capturing the whole display.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "features/voice/media/livekit_own_media.h"
#include "features/voice/transport/video_frame_source.h"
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

// A camera preview captures at once on its own pipeline (here the test picture) at the asked size, and its
// pictures end when it is stopped; a camera that is not there fails the open.
TEST(OwnMediaSources, ACameraPreviewCapturesUntilItIsStopped) {
    LiveKitOwnMedia own(OwnMediaOptions{.media = false, .testSource = true});
    const auto track = test::runTask(own.openCameraPreview(OwnVideoCapture{.width = 640, .height = 360}));
    ASSERT_TRUE(track);
    QElapsedTimer waited;
    waited.start();
    while (track->frames()->frameCount() < 3 && waited.elapsed() < 10'000) QCoreApplication::processEvents();
    ASSERT_GE(track->frames()->frameCount(), 3u) << "no pictures from the preview";
    EXPECT_EQ(track->frames()->frameSize(), QSize(640, 360));
    track->stop();
    EXPECT_TRUE(track->frames()->ended());
    const auto after = track->frames()->frameCount();
    waited.restart();
    while (waited.elapsed() < 200) QCoreApplication::processEvents();
    EXPECT_EQ(track->frames()->frameCount(), after) << "pictures after the stop";

    LiveKitOwnMedia real(OwnMediaOptions{.media = false, .testSource = false});
    try {
        test::runTask(real.openCameraPreview(
            OwnVideoCapture{.sourceId = QStringLiteral("/dev/no-such-camera"), .width = 640, .height = 360}));
        ADD_FAILURE() << "a missing camera opened";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Camera not found"))) << e.what();
    }
}

}  // namespace
}  // namespace talemo::voice::media

// What the own screen share may capture: a source must name a screen or a window; one without an id is
// refused instead of capturing the whole display.

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <condition_variable>
#include <mutex>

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

// The preview's stop does not wait for its capture to end: while the capture's streaming thread is held (a
// camera driver that takes its time), the stop returns and the event loop goes on; the pictures end at once,
// and the capture ends on its own once its thread is let go.
TEST(OwnMediaSources, StoppingACameraPreviewDoesNotWaitForItsCapture) {
    gst_init(nullptr, nullptr);
    // Every picture a frame sink hands on passes here, on the capture's streaming thread; the first one is
    // held until the test lets it go (or 20 s have passed). The hold belongs to the hook: GLib lets it go
    // once the hook is removed and no emission is inside it any more, so a picture still passing after the
    // test cannot reach a hold that is gone.
    struct Hold {
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        bool held = false;
        bool waiting = false;  // the streaming thread is held right now
    };
    auto* hold = new Hold;
    GstElement* loader = gst_element_factory_make("appsink", nullptr);
    ASSERT_TRUE(loader);
    const guint signal = g_signal_lookup("new-sample", G_OBJECT_TYPE(loader));
    gst_object_unref(loader);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
            auto* h = static_cast<Hold*>(data);
            std::unique_lock guard(h->lock);
            if (h->held) return TRUE;
            h->held = h->waiting = true;
            h->changed.notify_all();
            h->changed.wait_for(guard, std::chrono::seconds(20), [&] { return h->released; });
            h->waiting = false;
            h->changed.notify_all();
            return TRUE;
        },
        hold, +[](gpointer data) { delete static_cast<Hold*>(data); });
    // Lets the held thread go, waits until it has left the hold, and removes the hook.
    const auto releaseAndUnhook = [&] {
        {
            std::unique_lock guard(hold->lock);
            hold->released = true;
            hold->changed.notify_all();
            hold->changed.wait(guard, [&] { return !hold->waiting; });
        }
        g_signal_remove_emission_hook(signal, hook);
    };
    auto unhook = qScopeGuard(releaseAndUnhook);

    LiveKitOwnMedia own(OwnMediaOptions{.media = false, .testSource = true});
    const auto track = test::runTask(own.openCameraPreview(OwnVideoCapture{.width = 320, .height = 180}));
    ASSERT_TRUE(track);
    {
        std::unique_lock guard(hold->lock);
        ASSERT_TRUE(hold->changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->held; }))
            << "no picture reached the frame sink";
    }
    track->stop();
    bool stillHeld = false;
    {
        std::lock_guard guard(hold->lock);
        stillHeld = hold->waiting;
    }
    EXPECT_TRUE(stillHeld) << "the stop waited for the held capture";
    EXPECT_TRUE(track->frames()->ended());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(test::spinUntil([&] { return ticked; }));
    // The capture ends on its own once its thread is let go.
    unhook.dismiss();
    releaseAndUnhook();
}

}  // namespace
}  // namespace talemo::voice::media

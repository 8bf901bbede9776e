#pragma once

// The own camera and screen share on our media-server client: captures described for the GStreamer
// publisher (v4l2src for the camera, ximagesrc for a screen or window on X11) and a publishing-only
// `LiveKitRoom` per connection. A screen source must name what it captures: "screen:<n>" (the n-th screen
// of the X display) or "window:<decimal XID>"; a source without an id is refused rather than capturing the
// whole display. With TALEMO_VIDEO_TEST_SOURCE=1 both captures are test pictures (videotestsrc), for tests
// on machines without a camera or an X server.

#include <QHash>
#include <memory>

#include "features/voice/media/media_pipeline.h"
#include "features/voice/video/own_media_client.h"
#include "features/voice/voice_video_kind.gen.h"

namespace talemo::voice::media {

class LiveKitVideoTrack;

struct OwnMediaOptions {
    bool media = true;
    bool loopbackOnly = false;
    bool testSource = false;
};

class LiveKitOwnMedia : public OwnMediaClient, public std::enable_shared_from_this<LiveKitOwnMedia> {
public:
    explicit LiveKitOwnMedia(OwnMediaOptions options);
    ~LiveKitOwnMedia() override;

    QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCamera(OwnVideoCapture capture) override;
    QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCameraPreview(OwnVideoCapture capture) override;
    QCoro::Task<ScreenCaptureTracks> captureScreen(OwnVideoCapture capture) override;
    std::unique_ptr<OwnMediaRoom> createRoom() override;
    WindowAliveCheck windowAliveCheck() const override;

    // The pictures of the own published camera or share (the newest live track of that kind), or none.
    std::shared_ptr<VideoFrameSource> localFrames(VoiceVideoKind kind) const;
    void notePublished(const std::shared_ptr<LiveKitVideoTrack>& track);
    // Told whenever an own camera or screen track is published or unpublished (on the owner's thread).
    void setLocalChangeHandler(std::function<void()> handler) { localChange_ = std::move(handler); }
    void noteLocalChange() const {
        if (auto handler = localChange_) handler();
    }

    static OwnMediaOptions optionsFromEnvironment();

private:
    // What a camera capture opens: the test picture, the asked camera, or the first one (fails without).
    VideoCaptureSpec cameraSpec(const OwnVideoCapture& capture) const;

    OwnMediaOptions options_;
    std::weak_ptr<LiveKitVideoTrack> camera_;
    std::weak_ptr<LiveKitVideoTrack> screen_;
    std::function<void()> localChange_;
    class WindowProbe;
    mutable std::shared_ptr<WindowProbe>
        windows_;  // the X connection of the window watch, opened on first use
};

// The cameras the system has: V4L2 capture devices, by path ("/dev/video0").
QStringList cameraDevices();

}  // namespace talemo::voice::media

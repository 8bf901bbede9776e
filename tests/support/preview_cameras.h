#pragma once

// A media client for tests whose camera previews are tracks the test feeds: it remembers every preview it
// opened (each knows whether it was stopped), can fail the first opens and can hold an open until released.

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/net/completer.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/video/own_media_client.h"

namespace talemo::test {

class PreviewCameraTrack : public voice::OwnVideoTrack {
public:
    explicit PreviewCameraTrack(voice::OwnVideoCapture c) : capture_(std::move(c)) {}
    const voice::OwnVideoCapture& capture() const override { return capture_; }
    std::shared_ptr<voice::VideoFrameSource> frames() const override { return frames_; }
    void stop() override { stopped = true; }
    void setEndedHandler(std::function<void()>) override {}
    bool stopped = false;

private:
    voice::OwnVideoCapture capture_;
    std::shared_ptr<voice::VideoFrameSource> frames_ = std::make_shared<voice::VideoFrameSource>();
};

// Opens preview tracks; the first `failures` opens fail, and with `hold` an open waits until released.
class PreviewCameras : public voice::OwnMediaClient {
public:
    QCoro::Task<std::shared_ptr<voice::OwnVideoTrack>> openCamera(voice::OwnVideoCapture) override {
        throw std::runtime_error("a preview never opens the call's camera");
        co_return std::shared_ptr<voice::OwnVideoTrack>();
    }
    QCoro::Task<std::shared_ptr<voice::OwnVideoTrack>> openCameraPreview(voice::OwnVideoCapture c) override {
        ++opens;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("camera busy");
        }
        if (hold) co_await *hold;
        auto track = std::make_shared<PreviewCameraTrack>(c);
        previews.push_back(track);
        co_return track;
    }
    QCoro::Task<voice::ScreenCaptureTracks> captureScreen(voice::OwnVideoCapture) override {
        co_return voice::ScreenCaptureTracks{};
    }
    std::unique_ptr<voice::OwnMediaRoom> createRoom() override { return nullptr; }
    WindowAliveCheck windowAliveCheck() const override {
        return [](quint64) { return false; };
    }
    int opens = 0;
    int failures = 0;
    std::shared_ptr<net::Completer<bool>> hold;
    std::vector<std::shared_ptr<PreviewCameraTrack>> previews;
};

}  // namespace talemo::test

#pragma once

// The video note capture on GStreamer: the camera (v4l2src, or a test picture with
// TALEMO_VIDEO_TEST_SOURCE=1) at 640 × 480, 30 frames a second, encoded as H.264 at 1 Mbit/s, and the
// chosen microphone (pulsesrc) as AAC-LC, 64 kbit/s, 48 kHz mono, in one MP4 file. The camera picture is
// also handed to the stage as it arrives, and the microphone's level every 100 ms feeds the live strip.
// A camera that does not deliver a picture within 8 s is tried again after 1200 ms and after 2 s.

#include <QObject>
#include <atomic>

#include "features/chat/voice_notes/video_note_capture.h"

namespace talemo::chat {

struct NoteBusMessage;

struct GstVideoNoteOptions {
    // The V4L2 device to record ("/dev/video0"); none: no camera (the start fails with noDevice).
    std::optional<VideoNoteDevice> camera;
    // The PulseAudio source to record; none: the note has no sound.
    std::optional<VideoNoteDevice> microphone;
    // A test picture in place of the camera.
    bool testSource = false;
};

class GstVideoNoteCapture : public QObject, public VideoNoteCapture {
    Q_OBJECT
public:
    explicit GstVideoNoteCapture(GstVideoNoteOptions options);
    ~GstVideoNoteCapture() override;

    QCoro::Task<std::optional<int>> inputDeviceCount() override;
    QCoro::Task<> start(QString path) override;
    void onLevel(std::function<void(double)> listener) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    void dispose() override;

    std::shared_ptr<voice::VideoFrameSource> preview() const override { return preview_; }
    int previewRevision() const override { return revision_; }
    void onPreviewRevision(std::function<void()> listener) override {
        revisionListener_ = std::move(listener);
    }
    std::optional<QSize> frameSize() const override { return frameSize_; }
    std::optional<bool> recordsSound() const override { return recordsSound_; }

    // The first H.264 encoder this GStreamer has ("openh264enc", "x264enc"), or empty.
    static QString h264Encoder();

Q_SIGNALS:
    void runningChanged(bool running, QString error);
    void finished();

private:
    struct Impl;
    QCoro::Task<bool> tryOpen(QString path, QString* error);
    void teardown();
    void onBusMessage(const NoteBusMessage& message);
    void onFirstFrame(QSize size);
    void raiseRevision();

    GstVideoNoteOptions options_;
    std::shared_ptr<voice::VideoFrameSource> preview_;
    std::function<void(double)> level_;
    std::function<void()> revisionListener_;
    std::optional<QSize> frameSize_;
    std::optional<bool> recordsSound_;
    QString path_;
    int revision_ = 0;
    bool closed_ = false;
    bool recording_ = false;
    bool playing_ = false;
    std::unique_ptr<Impl> d_;
};

}  // namespace talemo::chat

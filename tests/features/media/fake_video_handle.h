#pragma once

// A video handle for widget tests: it plays nothing, records its commands and publishes what a test tells it.

#include <QImage>
#include <QStringList>
#include <chrono>

#include "features/chat/media/video_handle.h"

namespace talemo::chat::test_video {

using std::chrono::milliseconds;

class FakeVideoHandle : public MediaVideoHandle {
public:
    explicit FakeVideoHandle(QStringList* log) : log_(log) {}
    void open(QString address, bool autoplay, MediaSource source) override {
        *log_ << QStringLiteral("open ") + address +
                     (source == MediaSource::ownLocal ? QStringLiteral(" (own file)") : QString());
        if (autoplay) play();
    }
    void openBytes(QByteArray bytes, bool autoplay) override {
        *log_ << QStringLiteral("open bytes %1").arg(bytes.size());
        if (autoplay) play();
    }
    void play() override {
        *log_ << QStringLiteral("play");
        MediaVideoState s = state();
        s.playing = true;
        s.started = true;
        set(s);
    }
    void pause() override {
        *log_ << QStringLiteral("pause");
        MediaVideoState s = state();
        s.playing = false;
        set(s);
    }
    void seek(milliseconds p) override {
        *log_ << QStringLiteral("seek %1").arg(p.count());
        position_ = p;
    }
    void setRate(double) override {}
    void setLoop(bool) override {}
    void setMuted(bool muted) override { muted_ = muted; }
    void setVolume(int) override {}
    void preferHardwareDecoding() override { *log_ << QStringLiteral("prefer hardware decoding"); }
    void dispose() override {
        if (!disposed_) *log_ << QStringLiteral("dispose");
        disposed_ = true;
    }
    milliseconds position() const override { return position_; }
    std::optional<QSize> videoSize() const override { return QSize(1280, 720); }
    void publish(MediaVideoState next) { set(next); }
    QImage frame() const override { return {}; }
    void setFrameSize(QSize) override {}

    milliseconds position_{3000};
    bool muted_ = false;

private:
    QStringList* log_;
};

}  // namespace talemo::chat::test_video

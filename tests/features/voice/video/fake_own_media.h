#pragma once

// A media client for the own-media managers that records what they capture, connect and publish; its
// connections can be held open ("holdConnects") to overlap starts and stops.

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/net/completer.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/video/own_media_client.h"

namespace talemo::voice::fakes {

struct RoomRecord {
    bool connected = false;
    bool disconnected = false;
    bool disposed = false;
    std::vector<QString> published;  // track names
};

class FakeVideoTrack : public OwnVideoTrack {
public:
    explicit FakeVideoTrack(OwnVideoCapture c) : capture_(std::move(c)) {}
    const OwnVideoCapture& capture() const override { return capture_; }
    std::shared_ptr<VideoFrameSource> frames() const override { return frames_; }
    void stop() override { stopped = true; }
    void setEndedHandler(std::function<void()> onEnded) override { ended = std::move(onEnded); }
    bool stopped = false;
    std::function<void()> ended;

private:
    OwnVideoCapture capture_;
    std::shared_ptr<VideoFrameSource> frames_ = std::make_shared<VideoFrameSource>();
};

class FakeMediaClient;

class FakeMediaRoom : public OwnMediaRoom {
public:
    FakeMediaRoom(FakeMediaClient* client, std::shared_ptr<RoomRecord> record)
        : client_(client), record_(std::move(record)) {}
    QCoro::Task<> connect(QString url, QString token, int timeoutMs) override;
    bool hasLocalParticipant() const override { return record_->connected; }
    QCoro::Task<> publishVideo(std::shared_ptr<OwnVideoTrack>, OwnPublishOptions options) override;
    QCoro::Task<> publishAudio(std::shared_ptr<OwnAudioTrack>, OwnPublishOptions) override { co_return; }
    void setAudioMuted(bool) override {}
    QCoro::Task<> disconnect() override {
        record_->disconnected = true;
        co_return;
    }
    void dispose() override { record_->disposed = true; }

private:
    FakeMediaClient* client_;
    std::shared_ptr<RoomRecord> record_;
};

class FakeMediaClient : public OwnMediaClient {
public:
    QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCamera(OwnVideoCapture capture) override {
        if (cameraFailures > 0) {
            --cameraFailures;
            throw std::runtime_error("camera busy");
        }
        auto t = std::make_shared<FakeVideoTrack>(capture);
        tracks.push_back(t);
        co_return t;
    }
    QCoro::Task<ScreenCaptureTracks> captureScreen(OwnVideoCapture capture) override {
        if (captureFailures > 0) {
            --captureFailures;
            throw std::runtime_error("no such window");
        }
        auto t = std::make_shared<FakeVideoTrack>(capture);
        tracks.push_back(t);
        co_return ScreenCaptureTracks{.video = t};
    }
    std::unique_ptr<OwnMediaRoom> createRoom() override {
        rooms.push_back(std::make_shared<RoomRecord>());
        return std::make_unique<FakeMediaRoom>(this, rooms.back());
    }
    WindowAliveCheck windowAliveCheck() const override {
        return [windows = windows_](quint64 window) { return windows->alive(window); };
    }
    // The window is gone from the X server: the share's watch sees it at its next question.
    void closeWindow(quint64 window) { windows_->close(window); }
    // While set, the watch's questions wait on their worker until `releaseWindowQuestions()`.
    void holdWindowQuestions() { windows_->hold(); }
    void releaseWindowQuestions() { windows_->release(); }
    // Whether a question is waiting on its worker; whether one was asked on the UI thread.
    bool windowQuestionHeld() const { return windows_->waiting(); }
    bool windowAskedOnUiThread() const { return windows_->askedOnUiThread(); }

    // Connects wait for `release()` while `holdConnects` is set.
    bool holdConnects = false;
    int connectFailures = 0;
    int cameraFailures = 0;
    int captureFailures = 0;
    int publishFailures = 0;
    std::vector<std::shared_ptr<net::Completer<bool>>> held;
    std::vector<std::shared_ptr<RoomRecord>> rooms;
    std::vector<std::shared_ptr<FakeVideoTrack>> tracks;
    // The windows the watch asks about, shared with the checks it runs on workers.
    class Windows {
    public:
        bool alive(quint64 window) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onUiThread_ = true;
            std::unique_lock lock(mutex_);
            waiting_ = held_;
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
            waiting_ = false;
            return !closed_.contains(window);
        }
        void close(quint64 window) {
            std::lock_guard lock(mutex_);
            closed_.insert(window);
        }
        void hold() {
            std::lock_guard lock(mutex_);
            held_ = true;
        }
        void release() {
            {
                std::lock_guard lock(mutex_);
                held_ = false;
            }
            changed_.notify_all();
        }
        bool waiting() {
            std::lock_guard lock(mutex_);
            return waiting_;
        }
        bool askedOnUiThread() const { return onUiThread_; }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        QSet<quint64> closed_;
        bool held_ = false;
        bool waiting_ = false;
        std::atomic<bool> onUiThread_{false};
    };
    std::shared_ptr<Windows> windows_ = std::make_shared<Windows>();
    void release() {
        auto list = std::move(held);
        held.clear();
        for (auto& c : list) c->complete(true);
    }
    int liveRooms() const {
        int n = 0;
        for (const auto& r : rooms) n += r->connected && !r->disposed;
        return n;
    }
};

inline QCoro::Task<> FakeMediaRoom::publishVideo(std::shared_ptr<OwnVideoTrack>, OwnPublishOptions options) {
    if (client_->publishFailures > 0) {
        --client_->publishFailures;
        throw std::runtime_error("publish refused");
    }
    record_->published.push_back(options.trackName);
    co_return;
}

inline QCoro::Task<> FakeMediaRoom::connect(QString, QString, int) {
    if (client_->connectFailures > 0) {
        --client_->connectFailures;
        throw std::runtime_error("connect refused");
    }
    if (client_->holdConnects) {
        auto gate = std::make_shared<net::Completer<bool>>();
        client_->held.push_back(gate);
        co_await *gate;
    }
    record_->connected = true;
}

}  // namespace talemo::voice::fakes

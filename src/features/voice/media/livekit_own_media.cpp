#include "features/voice/media/livekit_own_media.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/media/livekit_room.h"
#include "features/voice/media/livekit_transport.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::voice::media {

namespace {

const auto& ownLog() {
    return logging::AppLogger::root();
}

bool isCaptureDevice(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok) return false;
    const quint32 flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (flags & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

bool onX11() {
    if (QGuiApplication::instance()) return QGuiApplication::platformName() == QLatin1String("xcb");
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

}  // namespace

QStringList cameraDevices() {
    QStringList out;
    const QDir dev(QStringLiteral("/dev"));
    auto names = dev.entryList({QStringLiteral("video*")}, QDir::System);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const auto& name : names) {
        const QString path = dev.filePath(name);
        if (isCaptureDevice(path)) out.push_back(path);
    }
    return out;
}

// A local video track: its capture and the pictures it captures. The capture itself runs inside the
// room's pipeline once the track is published.
class LiveKitVideoTrack : public OwnVideoTrack {
public:
    LiveKitVideoTrack(OwnVideoCapture capture, VideoCaptureSpec spec)
        : capture_(std::move(capture)),
          spec_(std::move(spec)),
          frames_(std::make_shared<VideoFrameSource>()) {}
    const OwnVideoCapture& capture() const override { return capture_; }
    std::shared_ptr<VideoFrameSource> frames() const override { return frames_; }
    void stop() override {
        if (stopped_) return;
        stopped_ = true;
        if (onStop_) onStop_();
        frames_->end();
    }
    void setEndedHandler(std::function<void()> onEnded) override { ended_ = std::move(onEnded); }
    void ended() {
        if (auto handler = ended_) handler();
    }
    bool stopped() const { return stopped_; }
    const VideoCaptureSpec& spec() const { return spec_; }
    void setOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }

private:
    OwnVideoCapture capture_;
    VideoCaptureSpec spec_;
    std::shared_ptr<VideoFrameSource> frames_;
    std::function<void()> ended_;
    std::function<void()> onStop_;
    bool stopped_ = false;
};

namespace {

class LiveKitOwnRoom : public OwnMediaRoom {
public:
    LiveKitOwnRoom(OwnMediaOptions options, std::weak_ptr<LiveKitOwnMedia> owner)
        : options_(options), owner_(std::move(owner)) {}
    ~LiveKitOwnRoom() override { dispose(); }

    // Each attempt joins with a fresh room object: a failed join leaves nothing behind.
    QCoro::Task<> connect(QString url, QString token, int timeoutMs) override {
        if (disposed_) throw std::runtime_error("media room: disposed");
        if (room_) {
            LiveKitRoom* old = room_;
            room_ = nullptr;
            old->disconnect();
            old->deleteLater();
        }
        QPointer<LiveKitRoom> room(new LiveKitRoom(RoomOptions{.media = options_.media,
                                                               .loopbackOnly = options_.loopbackOnly,
                                                               .autoSubscribe = false,
                                                               .connectTimeoutMs = timeoutMs,
                                                               .playback = false}));
        room_ = room;
        auto joining = room->connect(url, token);
        co_await joining;
    }
    bool hasLocalParticipant() const override {
        return room_ && room_->state() == RoomState::connected && !room_->localSid().isEmpty();
    }
    QCoro::Task<> publishVideo(std::shared_ptr<OwnVideoTrack> track, OwnPublishOptions options) override {
        auto video = std::dynamic_pointer_cast<LiveKitVideoTrack>(track);
        if (!video) throw std::logic_error("media room: a track of another client");
        QPointer<LiveKitRoom> room(room_);
        if (!room) throw std::runtime_error("media room: disposed");
        VideoCaptureSpec spec = video->spec();
        spec.frameRate = std::min(spec.frameRate, options.maxFrameRate);
        spec.maxBitrate = options.maxBitrate;
        spec.simulcast = options.simulcast;
        const auto source = video->capture().kind == OwnVideoCapture::Kind::camera
                                ? TrackSourceKind::camera
                                : TrackSourceKind::screenShare;
        spec.screenContent = source == TrackSourceKind::screenShare;
        auto publishing = room->publishVideo(spec, options.trackName, source, video->frames());
        const QString sid = co_await publishing;
        if (!room) throw std::runtime_error("media room: closed while publishing");
        std::weak_ptr<LiveKitVideoTrack> weak = video;
        std::weak_ptr<LiveKitOwnMedia> owner = owner_;
        QObject::connect(room.data(), &LiveKitRoom::videoEnded, room.data(),
                         [weak, sid, owner](const QString& ended) {
                             if (ended != sid) return;
                             if (auto t = weak.lock()) t->ended();
                             if (auto o = owner.lock()) o->noteLocalChange();
                         });
        video->setOnStop([room, sid, owner] {
            if (room) room->unpublishVideo(sid);
            if (auto o = owner.lock()) o->noteLocalChange();
        });
        if (auto o = owner.lock()) {
            o->notePublished(video);
            o->noteLocalChange();
        }
    }
    QCoro::Task<> publishAudio(std::shared_ptr<OwnAudioTrack> track, OwnPublishOptions options) override {
        (void)track;
        (void)options;
        throw std::runtime_error("media room: system audio is not captured on this platform");
        co_return;
    }
    void setAudioMuted(bool muted) override { (void)muted; }
    QCoro::Task<> disconnect() override {
        if (room_) room_->disconnect();
        co_return;
    }
    void dispose() override {
        disposed_ = true;
        if (!room_) return;
        LiveKitRoom* room = room_;
        room_ = nullptr;
        room->disconnect();
        room->deleteLater();
    }

private:
    OwnMediaOptions options_;
    std::weak_ptr<LiveKitOwnMedia> owner_;
    QPointer<LiveKitRoom> room_;
    bool disposed_ = false;
};

}  // namespace

// Asks the X server whether windows exist, over a connection of its own opened on the first question. Any
// thread may ask (one question at a time); the connection closes with the last holder.
class LiveKitOwnMedia::WindowProbe {
public:
    explicit WindowProbe(bool x11) : x11_(x11) {}
    ~WindowProbe() {
        if (connection_) xcb_disconnect(connection_);
    }
    WindowProbe(const WindowProbe&) = delete;
    WindowProbe& operator=(const WindowProbe&) = delete;

    bool alive(quint64 window) {
        if (!x11_) return true;  // nothing to ask
        std::lock_guard lock(mutex_);
        if (!connection_) {
            int screen = 0;
            xcb_connection_t* c = xcb_connect(nullptr, &screen);
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
                return true;
            }
            connection_ = c;
        }
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, xcb_window_t(window)), &error);
        const bool exists = reply != nullptr;
        free(reply);
        free(error);
        return exists;
    }

private:
    const bool x11_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
};

LiveKitOwnMedia::LiveKitOwnMedia(OwnMediaOptions options) : options_(options) {}

LiveKitOwnMedia::~LiveKitOwnMedia() = default;

OwnMediaOptions LiveKitOwnMedia::optionsFromEnvironment() {
    const auto transport = LiveKitTransport::optionsFromEnvironment();
    return OwnMediaOptions{.media = transport.media,
                           .loopbackOnly = transport.loopbackOnly,
                           .testSource = qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1};
}

VideoCaptureSpec LiveKitOwnMedia::cameraSpec(const OwnVideoCapture& capture) const {
    VideoCaptureSpec spec{.width = capture.width,
                          .height = capture.height,
                          .frameRate = capture.frameRate,
                          .maxBitrate = capture.maxBitrate};
    if (options_.testSource) {
        spec.source = VideoCaptureSpec::Source::test;
        spec.pattern = QStringLiteral("ball");
    } else {
        const auto devices = cameraDevices();
        if (capture.sourceId && !capture.sourceId->isEmpty()) {
            if (!devices.contains(*capture.sourceId))
                throw std::runtime_error("Camera not found: " + capture.sourceId->toStdString());
            spec.device = *capture.sourceId;
        } else if (devices.isEmpty()) {
            throw std::runtime_error("No camera found");
        } else {
            spec.device = devices.first();
        }
        spec.source = VideoCaptureSpec::Source::camera;
    }
    return spec;
}

QCoro::Task<std::shared_ptr<OwnVideoTrack>> LiveKitOwnMedia::openCamera(OwnVideoCapture capture) {
    const VideoCaptureSpec spec = cameraSpec(capture);
    ownLog().info(QStringLiteral("voice.camera.open device=") +
                  (spec.device.isEmpty() ? QStringLiteral("-") : QStringLiteral("\"") + spec.device + u'"') +
                  QStringLiteral(" size=") + QString::number(spec.width) + u'x' +
                  QString::number(spec.height));
    co_return std::make_shared<LiveKitVideoTrack>(capture, spec);
}

namespace {

// A preview's track: the capture runs from its opening to its stop, on a pipeline of its own.
class PreviewVideoTrack : public OwnVideoTrack {
public:
    PreviewVideoTrack(OwnVideoCapture capture, const VideoCaptureSpec& spec)
        : capture_(std::move(capture)),
          frames_(std::make_shared<VideoFrameSource>()),
          pipeline_(std::make_shared<PreviewCapture>(spec, frames_)) {}
    ~PreviewVideoTrack() override { stop(); }
    const OwnVideoCapture& capture() const override { return capture_; }
    std::shared_ptr<VideoFrameSource> frames() const override { return frames_; }
    // The pictures end here; the capture's state change to NULL waits for its streaming thread (and a
    // camera's driver), so the pipeline goes on a worker.
    void stop() override {
        if (!pipeline_) return;
        frames_->end();
        // Moved, so that the worker holds the last reference.
        state::spawn(state::runInWorker(
                         [pipeline = std::exchange(pipeline_, nullptr)]() mutable { pipeline.reset(); }),
                     QStringLiteral("voice.camera.preview.stop"));
    }
    void setEndedHandler(std::function<void()>) override {}

private:
    OwnVideoCapture capture_;
    std::shared_ptr<VideoFrameSource> frames_;
    std::shared_ptr<PreviewCapture> pipeline_;
};

}  // namespace

QCoro::Task<std::shared_ptr<OwnVideoTrack>> LiveKitOwnMedia::openCameraPreview(OwnVideoCapture capture) {
    const VideoCaptureSpec spec = cameraSpec(capture);
    ownLog().info(QStringLiteral("voice.camera.preview device=") +
                  (spec.device.isEmpty() ? QStringLiteral("-") : QStringLiteral("\"") + spec.device + u'"'));
    // Opening the camera happens as its pipeline starts: on a worker, not on this thread.
    auto open = [capture, spec] { return std::make_shared<PreviewVideoTrack>(capture, spec); };
    auto opening = state::runInWorker(open);
    std::shared_ptr<OwnVideoTrack> track = co_await std::move(opening);
    co_return track;
}

QCoro::Task<ScreenCaptureTracks> LiveKitOwnMedia::captureScreen(OwnVideoCapture capture) {
    VideoCaptureSpec spec{.showPointer = !capture.hideCursor,
                          .width = capture.width,
                          .height = capture.height,
                          .frameRate = capture.frameRate,
                          .maxBitrate = capture.maxBitrate};
    const QString id = capture.sourceId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        // Never fall back to the whole display: the user chose nothing.
        throw std::runtime_error("Screen share source has no id");
    } else if (options_.testSource) {
        spec.source = VideoCaptureSpec::Source::test;
        spec.pattern = QStringLiteral("smpte");
    } else if (!onX11()) {
        throw std::runtime_error("Screen share needs an X11 session: the desktop portal is not supported");
    } else if (id.startsWith(QLatin1String("window:"))) {
        bool ok = false;
        const quint64 xid = id.mid(7).toULongLong(&ok);
        if (!ok || xid == 0)
            throw std::runtime_error("Screen share source is not a window id: " + id.toStdString());
        auto asking = state::runInWorker([check = windowAliveCheck(), xid] { return check(xid); });
        if (!co_await std::move(asking)) throw std::runtime_error("The shared window is gone");
        spec.source = VideoCaptureSpec::Source::window;
        spec.window = xid;
    } else if (id.startsWith(QLatin1String("screen:"))) {
        bool ok = false;
        const int n = id.mid(7).toInt(&ok);
        const auto screens = QGuiApplication::screens();
        if (!ok || n < 0 || n >= screens.size())
            throw std::runtime_error("No such screen: " + id.toStdString());
        const QScreen* screen = screens[n];
        const qreal dpr = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        spec.source = VideoCaptureSpec::Source::screen;
        spec.area = QRect(QPoint(qRound(g.x() * dpr), qRound(g.y() * dpr)),
                          QSize(qRound(g.width() * dpr), qRound(g.height() * dpr)));
    } else {
        throw std::runtime_error("Unknown screen share source: " + id.toStdString());
    }
    ownLog().info(QStringLiteral("voice.screenShare.capture source=") +
                  (id.isEmpty() ? QStringLiteral("-") : id) + QStringLiteral(" pointer=") +
                  (spec.showPointer ? QStringLiteral("shown") : QStringLiteral("hidden")));
    ScreenCaptureTracks tracks;
    tracks.video = std::make_shared<LiveKitVideoTrack>(capture, spec);
    co_return tracks;
}

std::unique_ptr<OwnMediaRoom> LiveKitOwnMedia::createRoom() {
    return std::make_unique<LiveKitOwnRoom>(options_, weak_from_this());
}

OwnMediaClient::WindowAliveCheck LiveKitOwnMedia::windowAliveCheck() const {
    if (!windows_) windows_ = std::make_shared<WindowProbe>(onX11());
    return [probe = windows_](quint64 window) { return probe->alive(window); };
}

std::shared_ptr<VideoFrameSource> LiveKitOwnMedia::localFrames(VoiceVideoKind kind) const {
    const auto track = (kind == VoiceVideoKind::camera ? camera_ : screen_).lock();
    if (!track || track->stopped()) return nullptr;
    return track->frames();
}

void LiveKitOwnMedia::notePublished(const std::shared_ptr<LiveKitVideoTrack>& track) {
    if (track->capture().kind == OwnVideoCapture::Kind::camera)
        camera_ = track;
    else
        screen_ = track;
}

}  // namespace talemo::voice::media

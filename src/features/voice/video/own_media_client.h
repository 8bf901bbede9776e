#pragma once

// The media client as the own-media managers see it: a capture of the camera or of a screen or window,
// and a media connection of its own that publishes it beside the voice connection. The media layer
// registers the real client (`ownMediaClientFactory`); tests hand the managers a fake.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/plug.h"
#include "core/state/provider.h"

namespace talemo::voice {

class VideoFrameSource;
class VoiceTransport;

// What a video capture takes and at which size; the encoder limits ride along.
struct OwnVideoCapture {
    enum class Kind { camera, screen };
    Kind kind = Kind::camera;
    // Camera: the device id (a V4L2 device path), none for the default. Screen: the capture source id
    // ("screen:<n>" or "window:<decimal XID>").
    std::optional<QString> sourceId = std::nullopt;
    int width = 1280;
    int height = 720;
    int frameRate = 30;
    int maxBitrate = 1'700'000;
    bool hideCursor = false;
    bool operator==(const OwnVideoCapture&) const = default;
};

// A local video track: its capture description and the pictures it captures (the self view).
class OwnVideoTrack {
public:
    virtual ~OwnVideoTrack() = default;
    virtual const OwnVideoCapture& capture() const = 0;
    virtual std::shared_ptr<VideoFrameSource> frames() const = 0;
    // Stops the capture; safe to call more than once.
    virtual void stop() = 0;
    // Called once on the UI thread when the capture ends on its own (a closed window, an unplugged camera).
    virtual void setEndedHandler(std::function<void()> onEnded) = 0;
};

// The system audio captured with a share (none on this platform, see `screenShareAudioSupport`).
class OwnAudioTrack {
public:
    virtual ~OwnAudioTrack() = default;
    virtual void stop() = 0;
};

struct ScreenCaptureTracks {
    std::shared_ptr<OwnVideoTrack> video;
    std::shared_ptr<OwnAudioTrack> audio = nullptr;
};

struct OwnPublishOptions {
    QString trackName;
    QString streamName = {};
    QString codec = QStringLiteral("vp8");
    int maxFrameRate = 30;
    int maxBitrate = 1'200'000;
    bool simulcast = true;
    QString backupCodec = QStringLiteral("vp8");
    bool dtx = false;
    bool red = false;
};

// One media connection that only publishes (auto-subscribe off).
class OwnMediaRoom {
public:
    virtual ~OwnMediaRoom() = default;
    // Fails with the client's failure; the token is a secret and is never logged.
    virtual QCoro::Task<> connect(QString url, QString token, int timeoutMs) = 0;
    virtual bool hasLocalParticipant() const = 0;
    virtual QCoro::Task<> publishVideo(std::shared_ptr<OwnVideoTrack> track, OwnPublishOptions options) = 0;
    virtual QCoro::Task<> publishAudio(std::shared_ptr<OwnAudioTrack> track, OwnPublishOptions options) = 0;
    virtual void setAudioMuted(bool muted) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual void dispose() = 0;
};

class OwnMediaClient {
public:
    virtual ~OwnMediaClient() = default;
    // Fails when no camera exists or it cannot be opened.
    virtual QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCamera(OwnVideoCapture capture) = 0;
    // A camera track that captures at once for a local preview and is never published; its pictures
    // arrive in `frames()` until it is stopped. Fails when the camera cannot be opened (a client without
    // previews always fails).
    virtual QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCameraPreview(OwnVideoCapture capture);
    // Fails for a source that cannot be captured (an unknown or missing id, a closed window).
    virtual QCoro::Task<ScreenCaptureTracks> captureScreen(OwnVideoCapture capture) = 0;
    virtual std::unique_ptr<OwnMediaRoom> createRoom() = 0;
    // Whether the X server still has a window: a check that may run on any thread and stays usable after
    // the client goes (the share's source watch runs it on a worker every second).
    using WindowAliveCheck = std::function<bool(quint64 window)>;
    virtual WindowAliveCheck windowAliveCheck() const = 0;
};

// The client of a voice engine's transport: the media layer's own for its transport, otherwise none.
extern state::Plug<std::shared_ptr<OwnMediaClient>(VoiceTransport* transport)> ownMediaClientFactory;
// What the voice controller asks for its managers' client: `ownMediaClientFactory` (tests override it).
using OwnMediaClientFactory = std::function<std::shared_ptr<OwnMediaClient>(VoiceTransport*)>;
extern const state::Provider<OwnMediaClientFactory> ownMediaClientFactoryProvider;

}  // namespace talemo::voice

#pragma once

// Publishes the user's own camera on a media connection of its own, beside the voice connection: the
// camera opens with up to three tries, the connection uses a camera publisher token, and the gateway hears
// when video goes on and off. Starts are single-flight like the screen share's: a start while another
// runs waits for it and then applies the newest wish; a stop while a start runs cancels it, and the
// cancelled start releases the camera and its connection.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "features/voice/video/own_media_state.h"
#include "features/voice/video/own_track_publisher.h"

namespace talemo::state {
class Clock;
}

namespace talemo::voice {

class OwnMediaClient;
class OwnMediaRoom;
class OwnVideoTrack;
class VideoFrameSource;
struct OwnPublishOptions;

enum class CameraTokenEndpoint { voice, call };

// Which family of gateway operations serves the camera of `channelId`: none unless it is the active one.
std::optional<CameraTokenEndpoint> cameraTokenEndpoint(const std::optional<QString>& activeChannelId,
                                                       bool activeIsCall, const QString& channelId);

// Track "camera", VP8 at 30 fps and 1,200,000 bit/s, simulcast on, backup codec "vp8".
OwnPublishOptions cameraPublishOptions();

// Up to three tries with waits of 1200 ms and 2 s; `stillWanted`, when given and false after a wait,
// ends the open with the failure that came before it.
QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCameraWithRetry(
    std::function<QCoro::Task<std::shared_ptr<OwnVideoTrack>>()> attempt, state::Clock* clock,
    std::function<bool()> stillWanted = nullptr);

class CameraManager : public OwnTrackPublisher<CameraState> {
public:
    using VideoSignal = std::function<QCoro::Task<>(QString channelId, bool videoOn)>;
    using FetchToken = std::function<QCoro::Task<contracts::VoiceStreamPublisherToken>(QString channelId)>;

    CameraManager(VideoSignal videoSignal, FetchToken fetchToken, std::shared_ptr<OwnMediaClient> client,
                  state::Clock* clock);
    ~CameraManager();

    // What the manager publishes while nothing is captured.
    static CameraState idleState() { return {}; }
    std::optional<QString> activeChannelId() const;
    // The own camera's pictures while it is on (the self view), else none.
    std::shared_ptr<VideoFrameSource> localFrames() const;

    // Returns false when a later start or a stop replaced this one; fails with the failed step's error.
    QCoro::Task<bool> start(QString channelId, std::optional<QString> deviceId);
    QCoro::Task<> stop();
    QCoro::Task<> stopLocal();
    // Mirrors the preview (a desktop camera has one side).
    QCoro::Task<> flip();
    // Captures from another device, or at the other orientation: the camera's connection is opened anew
    // while the published state stays as it is (on, with its mirroring); a restart that fails turns the
    // camera off and tells the gateway.
    QCoro::Task<> switchDevice(QString deviceId);
    QCoro::Task<> setCaptureOrientation(bool portrait);
    QCoro::Task<> reannounce(QString channelId);
    void dispose();

private:
    struct Active {
        QString channelId;
        std::optional<QString> deviceId;
        std::unique_ptr<OwnMediaRoom> room;
        std::shared_ptr<OwnVideoTrack> track;
    };
    QCoro::Task<bool> startOnce(QString channelId, std::optional<QString> deviceId, quint64 wish,
                                bool restart);
    QCoro::Task<> restartCapture(std::optional<QString> deviceId);
    QCoro::Task<> takeDown(bool keepState);
    // The state says on although no camera is live (a restart took it down): off, and with `signal` the
    // gateway hears it.
    QCoro::Task<> settleOrphanedState(bool signal);
    // Tells the gateway the camera is off; a failure is logged.
    static QCoro::Task<> signalOff(VideoSignal signal, QString channelId);

    VideoSignal videoSignal_;
    FetchToken fetchToken_;
    std::shared_ptr<OwnMediaClient> client_;
    state::Clock* clock_;
    std::unique_ptr<Active> active_;
    bool portrait_ = false;
};

}  // namespace talemo::voice

#include "features/voice/video/camera_manager.h"

#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/sleep.h"
#include "core/state/spawn.h"
#include "features/voice/video/own_media_client.h"

namespace talemo::voice {

namespace {

const OwnTrackLogLines cameraLines{.disconnectFailed = QStringLiteral("voice.camera.disconnect.failed: "),
                                   .disposeFailed = QStringLiteral("voice.camera.dispose.failed: ")};

// The camera's connection goes down and its track stops.
QCoro::Task<> takeDownCamera(std::unique_ptr<OwnMediaRoom> room, std::shared_ptr<OwnVideoTrack> track) {
    return takeDownQuietly(std::move(room), std::move(track), nullptr, cameraLines);
}

OwnVideoCapture cameraCapture(bool portrait, const std::optional<QString>& deviceId) {
    return OwnVideoCapture{.kind = OwnVideoCapture::Kind::camera,
                           .sourceId = deviceId,
                           .width = portrait ? 720 : 1280,
                           .height = portrait ? 1280 : 720,
                           .frameRate = 30,
                           .maxBitrate = 1'700'000};
}

}  // namespace

std::optional<CameraTokenEndpoint> cameraTokenEndpoint(const std::optional<QString>& activeChannelId,
                                                       bool activeIsCall, const QString& channelId) {
    if (!activeChannelId || *activeChannelId != channelId) return std::nullopt;
    return activeIsCall ? CameraTokenEndpoint::call : CameraTokenEndpoint::voice;
}

OwnPublishOptions cameraPublishOptions() {
    return OwnPublishOptions{.trackName = QStringLiteral("camera"),
                             .codec = QStringLiteral("vp8"),
                             .maxFrameRate = 30,
                             .maxBitrate = 1'200'000,
                             .simulcast = true,
                             .backupCodec = QStringLiteral("vp8")};
}

QCoro::Task<std::shared_ptr<OwnVideoTrack>> openCameraWithRetry(
    std::function<QCoro::Task<std::shared_ptr<OwnVideoTrack>>()> attempt, state::Clock* clock,
    std::function<bool()> stillWanted) {
    constexpr std::chrono::milliseconds waits[] = {std::chrono::milliseconds(1200),
                                                   std::chrono::milliseconds(2000)};
    for (int k = 0;; ++k) {
        std::exception_ptr failure;
        try {
            auto once = attempt();
            auto track = co_await once;
            if (k > 0) ownTrackLog().info(QStringLiteral("camera.open.retry.ok tries=") + QString::number(k));
            co_return track;
        } catch (...) {
            failure = std::current_exception();
        }
        if (k == 2) std::rethrow_exception(failure);
        ownTrackLog().warning(QStringLiteral("camera.open.failed, try ") + QString::number(k + 2) +
                              QStringLiteral(" of 3 in ") + QString::number(waits[k].count()) +
                              QStringLiteral(" ms: ") + ownTrackError(failure));
        auto wait = state::sleepFor(*clock, waits[k]);
        co_await wait;
        if (stillWanted && !stillWanted()) std::rethrow_exception(failure);
    }
}

CameraManager::CameraManager(VideoSignal videoSignal, FetchToken fetchToken,
                             std::shared_ptr<OwnMediaClient> client, state::Clock* clock)
    : videoSignal_(std::move(videoSignal)),
      fetchToken_(std::move(fetchToken)),
      client_(std::move(client)),
      clock_(clock) {}

CameraManager::~CameraManager() {
    life_.end();
    if (active_) {
        stopTracksQuietly(active_->track);
        if (active_->room) active_->room->dispose();
    }
}

std::optional<QString> CameraManager::activeChannelId() const {
    if (!active_) return std::nullopt;
    return active_->channelId;
}

std::shared_ptr<VideoFrameSource> CameraManager::localFrames() const {
    return active_ && active_->track ? active_->track->frames() : nullptr;
}

QCoro::Task<bool> CameraManager::start(QString channelId, std::optional<QString> deviceId) {
    auto once = [this, channelId, deviceId](quint64 wish) {
        return startOnce(channelId, deviceId, wish, false);
    };
    const state::AliveToken alive = life_.token();
    std::exception_ptr failed;
    try {
        auto run = flight_.run<bool>(std::move(once), false);
        co_return co_await std::move(run);
    } catch (...) {
        failed = std::current_exception();
    }
    // A start after a restart that had taken the camera down: the camera stays off.
    if (alive) {
        auto settle = settleOrphanedState(true);
        co_await settle;
    }
    std::rethrow_exception(failed);
}

QCoro::Task<bool> CameraManager::startOnce(QString channelId, std::optional<QString> deviceId, quint64 wish,
                                           bool restart) {
    const state::AliveToken alive = life_.token();
    const auto cancelled = [this, alive, wish] { return !alive || flight_.superseded(wish); };
    // A restart whose camera was stopped meanwhile has nothing to restart; one that follows another
    // restart (the camera down, still shown on) opens it.
    if (restart && !active_ && !state().enabled) co_return false;
    if (active_) {
        const quint64 before = flight_.latest();
        auto down = takeDown(restart);
        co_await down;
        if (!alive) co_return false;
        // The local stop of the old camera is part of this start, not a wish of its own.
        flight_.forgive(before);
    }
    std::shared_ptr<OwnVideoTrack> track;
    try {
        auto client = client_;
        const auto capture = cameraCapture(portrait_, deviceId);
        auto opening = openCameraWithRetry([client, capture] { return client->openCamera(capture); }, clock_);
        track = co_await opening;
    } catch (...) {
        if (alive)
            ownTrackLog().warning(QStringLiteral("voice.camera.capture.failed: ") +
                                  ownTrackError(std::current_exception()));
        throw;
    }
    if (cancelled()) {
        stopTracksQuietly(track);
        co_return false;
    }
    std::unique_ptr<OwnMediaRoom> room = client_->createRoom();
    // Connect, publish, tell the gateway: a failed step takes the connection down and stops the track, and
    // is logged unless the start was called off meanwhile.
    QString failedLine;
    std::exception_ptr failure;
    try {
        failedLine = QStringLiteral("voice.camera.connect.failed: ");
        auto fetching = fetchToken_(channelId);
        const auto token = co_await fetching;
        if (!alive) co_return false;
        if (cancelled()) throw std::runtime_error("camera: cancelled");
        auto connecting = room->connect(token.url, token.token, 10000);
        co_await connecting;
        if (!alive) co_return false;
        if (!room->hasLocalParticipant())
            throw std::runtime_error("Camera connection has no local participant");
        ownTrackLog().info(QStringLiteral("voice.camera.connected identity=") + token.identity +
                           QStringLiteral(" room=") + token.roomName);
        failedLine = QStringLiteral("voice.camera.publish.failed: ");
        if (cancelled()) throw std::runtime_error("camera: cancelled");
        auto publishing = room->publishVideo(track, cameraPublishOptions());
        co_await publishing;
        if (!alive) co_return false;
        failedLine = QStringLiteral("voice.camera.gatewaySignal.failed: ");
        if (cancelled()) throw std::runtime_error("camera: cancelled");
        auto signalling = videoSignal_(channelId, true);
        co_await signalling;
        if (!alive) co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!alive) std::rethrow_exception(failure);
        const bool quiet = cancelled();
        if (!quiet) ownTrackLog().warning(failedLine + ownTrackError(failure));
        auto down = takeDownCamera(std::move(room), track);
        co_await down;
        if (quiet) co_return false;
        std::rethrow_exception(failure);
    }
    if (cancelled()) {
        // Stopped while the gateway heard video on: the connection goes and the gateway hears it off.
        const auto videoSignal = videoSignal_;
        auto down = takeDownCamera(std::move(room), track);
        co_await down;
        auto off = signalOff(videoSignal, channelId);
        co_await off;
        co_return false;
    }
    active_ = std::make_unique<Active>(
        Active{.channelId = channelId, .deviceId = deviceId, .room = std::move(room), .track = track});
    // A restart keeps the mirroring the user chose; a new start faces front.
    const bool frontFacing = restart ? state().frontFacing : true;
    setState(CameraState{.enabled = true, .channelId = channelId, .frontFacing = frontFacing});
    OwnVideoTrack* endedTrack = track.get();
    track->setEndedHandler([this, alive, endedTrack] {
        if (!alive) return;
        if (!active_ || active_->track.get() != endedTrack) return;
        const state::Owner owner(alive);
        state::spawnFor(owner)(stop(), QStringLiteral("voice.camera.captureEnded"));
    });
    co_return true;
}

QCoro::Task<> CameraManager::signalOff(VideoSignal signal, QString channelId) {
    return signalQuietly([signal, channelId] { return signal(channelId, false); },
                         QStringLiteral("voice.camera.gatewayStop.failed: "));
}

QCoro::Task<> CameraManager::settleOrphanedState(bool signal) {
    if (active_ || !state().enabled) co_return;
    const auto channelId = state().channelId;
    setState(idleState());
    if (!signal || !channelId) co_return;
    auto off = signalOff(videoSignal_, *channelId);
    co_await off;
}

QCoro::Task<> CameraManager::stop() {
    flight_.supersede();
    if (!active_) {
        // Stopped while a restart had the camera down: it stays off.
        auto settle = settleOrphanedState(true);
        co_await settle;
        co_return;
    }
    const state::AliveToken alive = life_.token();
    auto camera = std::move(active_);
    if (camera->track) camera->track->setEndedHandler(nullptr);
    setState(idleState());
    auto down = takeDownCamera(std::move(camera->room), camera->track);
    co_await down;
    if (!alive) co_return;
    auto off = signalOff(videoSignal_, camera->channelId);
    co_await off;
}

QCoro::Task<> CameraManager::stopLocal() {
    flight_.supersede();
    if (!active_) {
        auto settle = settleOrphanedState(false);
        co_await settle;
        co_return;
    }
    auto down = takeDown(false);
    co_await down;
}

QCoro::Task<> CameraManager::takeDown(bool keepState) {
    if (!active_) co_return;
    auto camera = std::move(active_);
    if (camera->track) camera->track->setEndedHandler(nullptr);
    if (!keepState) setState(idleState());
    auto down = takeDownCamera(std::move(camera->room), camera->track);
    co_await down;
}

QCoro::Task<> CameraManager::restartCapture(std::optional<QString> deviceId) {
    if (!active_) co_return;
    const QString channelId = active_->channelId;
    const state::AliveToken alive = life_.token();
    auto once = [this, channelId, deviceId](quint64 wish) {
        return startOnce(channelId, deviceId, wish, true);
    };
    std::exception_ptr failed;
    try {
        auto run = flight_.run<bool>(std::move(once), false);
        co_await run;
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) co_return;
    // The old capture is gone and the new one did not open: the camera is off.
    if (alive) {
        auto settle = settleOrphanedState(true);
        co_await settle;
    }
    std::rethrow_exception(failed);
}

QCoro::Task<> CameraManager::flip() {
    if (!active_ || !active_->track) co_return;
    auto next = state();
    next.frontFacing = !next.frontFacing;
    setState(next);
}

QCoro::Task<> CameraManager::switchDevice(QString deviceId) {
    if (!active_) co_return;
    try {
        auto restart = restartCapture(deviceId);
        co_await restart;
    } catch (...) {
        ownTrackLog().warning(QStringLiteral("voice.camera.switchDevice.failed: ") +
                              ownTrackError(std::current_exception()));
    }
}

QCoro::Task<> CameraManager::setCaptureOrientation(bool portrait) {
    if (portrait == portrait_) co_return;
    portrait_ = portrait;
    if (!active_) co_return;
    const auto deviceId = active_->deviceId;
    try {
        auto restart = restartCapture(deviceId);
        co_await restart;
        ownTrackLog().info(QStringLiteral("voice.camera.capture.rotated portrait=") +
                           (portrait ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        ownTrackLog().warning(QStringLiteral("voice.camera.capture.rotate.failed: ") +
                              ownTrackError(std::current_exception()));
    }
}

QCoro::Task<> CameraManager::reannounce(QString channelId) {
    if (!state().enabled || !active_ || active_->channelId != channelId) co_return;
    auto on = videoSignal_(channelId, true);
    co_await on;
}

void CameraManager::dispose() {
    dropListeners();
    state::spawn(stopLocal(), QStringLiteral("voice.camera.dispose"));
}

}  // namespace talemo::voice

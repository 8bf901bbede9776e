#include "features/voice/video/screen_share_manager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/platform/audio_devices.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/sleep.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/video/own_media_client.h"

namespace talemo::voice {

namespace {

const OwnTrackLogLines shareLines{.disconnectFailed = QStringLiteral("voice.screenShare.disconnect.failed: "),
                                  .disposeFailed = QStringLiteral("voice.screenShare.dispose.failed: ")};

// The share's connection goes down and its tracks stop.
QCoro::Task<> takeDownShare(std::unique_ptr<OwnMediaRoom> room, const ScreenCaptureTracks& tracks) {
    return takeDownQuietly(std::move(room), tracks.video, tracks.audio, shareLines);
}

// Tells the gateway the share has stopped; a failure is logged with `failedLine`.
QCoro::Task<> signalShareStop(ScreenShareManager::StopSignal stopSignal, QString channelId,
                              QString failedLine) {
    return signalQuietly([stopSignal, channelId] { return stopSignal(channelId); }, std::move(failedLine));
}

QCoro::Task<> hostCaptureCursor(bool hide) {
    auto call = platform::CaptureCursor::set(hide);
    co_await call;
}

}  // namespace

QCoro::Task<> NoopScreenShareCaptureGate::acquire() {
    co_return;
}

QCoro::Task<> NoopScreenShareCaptureGate::release() {
    co_return;
}

std::optional<quint64> parseWindowHandle(const std::optional<QString>& sourceId) {
    if (!sourceId) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("(\\d+)\\s*$"));
    const auto match = digits.match(sourceId->trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const quint64 value = match.captured(1).toULongLong(&ok);
    if (!ok || value == 0) return std::nullopt;
    return value;
}

OwnPublishOptions buildScreenSharePublishOptions(const ScreenShareQuality& quality, const QString& codec) {
    return OwnPublishOptions{.trackName = QStringLiteral("screen-share-video"),
                             .streamName = QStringLiteral("screen-share"),
                             .codec = codec,
                             .maxFrameRate = quality.frameRate,
                             .maxBitrate = quality.maxBitrate,
                             .simulcast = true,
                             .backupCodec = QStringLiteral("vp8")};
}

// ---- source watch

ScreenShareSourceWatch::ScreenShareSourceWatch(quint64 windowHandle, std::function<bool(quint64)> isAlive,
                                               std::function<void()> onClosed, state::Clock* clock,
                                               std::chrono::milliseconds interval)
    : handle_(windowHandle),
      isAlive_(std::move(isAlive)),
      onClosed_(std::move(onClosed)),
      clock_(clock),
      interval_(interval) {}

ScreenShareSourceWatch::~ScreenShareSourceWatch() {
    cancel();
}

void ScreenShareSourceWatch::start() {
    if (timer_ && timer_->isActive()) return;
    timer_ = clock_->createTimer([this] { tick(); });
    timer_->start(interval_, true);
}

void ScreenShareSourceWatch::cancel() {
    if (timer_) timer_->stop();
}

void ScreenShareSourceWatch::tick() {
    if (fired_ || asking_) return;
    asking_ = true;
    state::spawnFor(lifetime_.token())(ask(), QStringLiteral("screen share watch"));
}

QCoro::Task<> ScreenShareSourceWatch::ask() {
    // The question goes to the window system on a worker: its round trip (a busy or remote X server) never
    // holds the UI thread.
    bool alive = true;
    try {
        auto asking =
            state::owned(lifetime_.token(),
                         state::runInWorker([check = isAlive_, window = handle_] { return check(window); }));
        alive = co_await asking;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        alive = true;  // no answer: the share goes on, the next tick asks again
    }
    asking_ = false;
    if (fired_ || alive || !timer_ || !timer_->isActive()) co_return;
    fired_ = true;
    cancel();
    auto closed = onClosed_;
    if (closed) closed();
}

// ---- manager

ScreenShareManager::ScreenShareManager(std::function<void()> onSourceClosed, StartSignal startSignal,
                                       StopSignal stopSignal, FetchToken fetchToken,
                                       std::shared_ptr<OwnMediaClient> client, state::Clock* clock,
                                       std::shared_ptr<ScreenShareCaptureGate> gate,
                                       SetCaptureCursor setCaptureCursor)
    : onSourceClosed_(std::move(onSourceClosed)),
      startSignal_(std::move(startSignal)),
      stopSignal_(std::move(stopSignal)),
      fetchToken_(std::move(fetchToken)),
      client_(std::move(client)),
      clock_(clock),
      gate_(gate ? std::move(gate) : std::make_shared<NoopScreenShareCaptureGate>()),
      setCaptureCursor_(setCaptureCursor ? std::move(setCaptureCursor)
                                         : SetCaptureCursor(&hostCaptureCursor)) {}

ScreenShareManager::~ScreenShareManager() {
    life_.end();
    watch_.reset();
    if (active_) {
        stopTracksQuietly(active_->video, active_->audio);
        if (active_->room) active_->room->dispose();
        // Gone without its dispose: the capture the gate admitted has ended all the same.
        state::spawn(releaseCapture(gate_, setCaptureCursor_, true),
                     QStringLiteral("voice.screenShare.gate"));
    }
}

QCoro::Task<> ScreenShareManager::releaseCapture(std::shared_ptr<ScreenShareCaptureGate> gate,
                                                 SetCaptureCursor setCaptureCursor, bool showCursor) {
    if (showCursor) {
        try {
            auto showing = setCaptureCursor(false);
            co_await showing;
        } catch (...) {
            ownTrackLog().warning(QStringLiteral("voice.screenShare.cursor.failed: ") +
                                  ownTrackError(std::current_exception()));
        }
    }
    try {
        auto releasing = gate->release();
        co_await releasing;
    } catch (...) {
        ownTrackLog().warning(QStringLiteral("voice.screenShare.gate.release.failed: ") +
                              ownTrackError(std::current_exception()));
    }
}

std::shared_ptr<VideoFrameSource> ScreenShareManager::localFrames() const {
    return active_ && active_->video ? active_->video->frames() : nullptr;
}

QCoro::Task<std::optional<contracts::VoiceStreamState>> ScreenShareManager::start(
    QString channelId, ScreenShareSource source, bool sendAudio, QString codec, bool resume) {
    // A later start or a stop that comes while this one waits: only the newest wish is applied.
    auto once = [this, channelId, source, sendAudio, codec, resume](quint64 wish) {
        return startOnce(channelId, source, sendAudio, codec, resume, wish);
    };
    auto run = flight_.run<std::optional<contracts::VoiceStreamState>>(std::move(once), std::nullopt);
    co_return co_await std::move(run);
}

QCoro::Task<std::optional<contracts::VoiceStreamState>> ScreenShareManager::startOnce(
    QString channelId, ScreenShareSource source, bool sendAudio, QString codec, bool resume, quint64 wish) {
    const state::AliveToken alive = life_.token();
    if (active_) {
        const quint64 before = flight_.latest();
        auto down = stopLocal(resume);
        co_await down;
        if (!alive) co_return std::nullopt;
        // The local stop of the old share is part of this start, not a wish of its own.
        flight_.forgive(before);
    }
    // The gate and the cursor hook are held here, so that they are given back even when the manager
    // goes away while the start waits.
    const auto gate = gate_;
    const auto setCursor = setCaptureCursor_;
    std::exception_ptr refused;
    try {
        auto acquiring = gate->acquire();
        co_await acquiring;
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        ownTrackLog().warning(QStringLiteral("voice.screenShare.gate.refused: ") + ownTrackError(refused));
        auto giveBack = releaseCapture(gate, setCursor, false);
        co_await giveBack;
        std::rethrow_exception(refused);
    }
    // From here every way out that leaves no live share gives the gate back; a live share keeps it until
    // it ends. The cursor is shown again when the capture itself failed or the start was called off.
    auto captured = std::make_shared<bool>(false);
    std::optional<contracts::VoiceStreamState> result;
    std::exception_ptr failed;
    try {
        auto admitted = startAdmitted(channelId, source, sendAudio, codec, resume, wish, captured);
        result = co_await admitted;
    } catch (...) {
        failed = std::current_exception();
    }
    if (result) co_return result;
    auto giveBack = releaseCapture(gate, setCursor, !*captured || !failed);
    co_await giveBack;
    if (failed) std::rethrow_exception(failed);
    co_return std::nullopt;
}

QCoro::Task<std::optional<contracts::VoiceStreamState>> ScreenShareManager::startAdmitted(
    QString channelId, ScreenShareSource source, bool sendAudio, QString codec, bool resume, quint64 wish,
    std::shared_ptr<bool> captured) {
    const state::AliveToken alive = life_.token();
    const auto cancelled = [this, alive, wish] { return !alive || flight_.superseded(wish); };
    const bool hideCursor = source.type == QLatin1String("window");
    {
        auto cursor = setCaptureCursor_(hideCursor);
        co_await cursor;
        if (!alive) co_return std::nullopt;
    }
    ownTrackLog().fine(QStringLiteral("voice.screenShare.constraints cursor=") +
                       (hideCursor ? QStringLiteral("never") : QStringLiteral("shown")) +
                       QStringLiteral(" source=") + source.id.value_or(QStringLiteral("-")));
    const OwnVideoCapture capture{.kind = OwnVideoCapture::Kind::screen,
                                  .sourceId = source.id,
                                  .width = source.quality.width,
                                  .height = source.quality.height,
                                  .frameRate = source.quality.frameRate,
                                  .maxBitrate = source.quality.maxBitrate,
                                  .hideCursor = hideCursor};
    ScreenCaptureTracks tracks;
    try {
        auto capturing = client_->captureScreen(capture);
        tracks = co_await capturing;
    } catch (...) {
        if (alive)
            ownTrackLog().warning(QStringLiteral("voice.screenShare.capture.failed: ") +
                                  ownTrackError(std::current_exception()));
        throw;
    }
    *captured = true;
    if (cancelled()) {
        stopTracksQuietly(tracks.video, tracks.audio);
        co_return std::nullopt;
    }
    std::unique_ptr<OwnMediaRoom> room = client_->createRoom();
    OwnMediaRoom* roomPtr = room.get();
    std::exception_ptr failure1;
    try {
        auto fetching = fetchToken_(channelId);
        const auto token = co_await fetching;
        if (cancelled()) throw std::runtime_error("screen share: cancelled");
        const QString url = token.url;
        const QString secret = token.token;
        auto connecting = connectWithRetry(
            [roomPtr, url, secret]() -> QCoro::Task<> {
                auto connect = roomPtr->connect(url, secret, 25000);
                co_await connect;
            },
            clock_);
        co_await connecting;
        if (!alive) co_return std::nullopt;
        if (!room->hasLocalParticipant())
            throw std::runtime_error("Screen-share connection has no local participant");
        ownTrackLog().info(QStringLiteral("voice.screenShare.connected identity=") + token.identity +
                           QStringLiteral(" room=") + token.roomName + QStringLiteral(" audioTrack=") +
                           (tracks.audio ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        failure1 = std::current_exception();
    }
    if (failure1) {
        const auto error = failure1;
        if (!alive) std::rethrow_exception(error);
        const bool quiet = cancelled();
        if (!quiet)
            ownTrackLog().warning(QStringLiteral("voice.screenShare.connect.failed: ") +
                                  ownTrackError(error));
        auto down = takeDownShare(std::move(room), tracks);
        co_await down;
        if (quiet) co_return std::nullopt;
        std::rethrow_exception(error);
    }
    if (cancelled()) {
        auto down = takeDownShare(std::move(room), tracks);
        co_await down;
        co_return std::nullopt;
    }
    // Publish, then tell the gateway: a failed step is logged, takes the connection down and stops the
    // tracks.
    QString failedLine = QStringLiteral("voice.screenShare.publish.failed: ");
    contracts::VoiceStreamState stream;
    std::exception_ptr failure2;
    try {
        auto publishing =
            room->publishVideo(tracks.video, buildScreenSharePublishOptions(source.quality, codec));
        co_await publishing;
        if (!alive) co_return std::nullopt;
        if (tracks.audio) {
            auto audio = room->publishAudio(
                tracks.audio, OwnPublishOptions{.trackName = QStringLiteral("screen-share-audio"),
                                                .streamName = QStringLiteral("screen-share"),
                                                .dtx = true,
                                                .red = true});
            co_await audio;
            if (!alive) co_return std::nullopt;
            if (!sendAudio) room->setAudioMuted(true);
        }
        if (cancelled()) {
            auto down = takeDownShare(std::move(room), tracks);
            co_await down;
            co_return std::nullopt;
        }
        failedLine = QStringLiteral("voice.screenShare.gatewayStart.failed: ");
        auto signalling = startSignal_(channelId, source.type, source.title, resume);
        stream = co_await signalling;
    } catch (...) {
        failure2 = std::current_exception();
    }
    if (failure2) {
        const auto error = failure2;
        if (!alive) std::rethrow_exception(error);
        ownTrackLog().warning(failedLine + ownTrackError(error));
        auto down = takeDownShare(std::move(room), tracks);
        co_await down;
        std::rethrow_exception(error);
    }
    if (!alive) co_return std::nullopt;
    if (cancelled()) {
        // Stopped while the gateway was told: the connection goes and the gateway hears the stop.
        const auto stopSignal = stopSignal_;
        auto down = takeDownShare(std::move(room), tracks);
        co_await down;
        auto stopping =
            signalShareStop(stopSignal, channelId, QStringLiteral("voice.screenShare.gatewayStop.failed: "));
        co_await stopping;
        co_return std::nullopt;
    }
    const bool audioPublished = tracks.audio != nullptr;
    active_ = std::make_unique<Publication>(Publication{
        .channelId = channelId, .room = std::move(room), .video = tracks.video, .audio = tracks.audio});
    activeSource_ = source;
    audioFlag_ = audioPublished && sendAudio;
    codec_ = codec;
    setState(ScreenShareState{.live = true,
                              .channelId = channelId,
                              .title = source.title,
                              .sourceType = source.type,
                              .audioSent = audioFlag_,
                              .audioAvailable = audioPublished,
                              .preset = source.quality.label(),
                              .fps = source.quality.frameRate});
    OwnVideoTrack* endedTrack = tracks.video.get();
    tracks.video->setEndedHandler([this, alive, endedTrack] {
        if (!alive) return;
        if (!active_ || active_->video.get() != endedTrack) return;
        ownTrackLog().info(QStringLiteral("voice.screenShare.captureEnded"));
        const state::Owner owner(alive);
        state::spawnFor(owner)(stop(), QStringLiteral("voice.screenShare.captureEnded"));
    });
    armSourceWatch(source);
    co_return stream;
}

QCoro::Task<> ScreenShareManager::connectWithRetry(std::function<QCoro::Task<>()> attempt,
                                                   state::Clock* clock) {
    constexpr int tries = 3;
    for (int n = 1;; ++n) {
        try {
            auto once = attempt();
            co_await once;
            if (n > 1)
                ownTrackLog().info(QStringLiteral("voice.screenShare.connect.retrySucceeded attempt=") +
                                   QString::number(n));
            co_return;
        } catch (...) {
            const auto error = std::current_exception();
            ownTrackLog().warning(QStringLiteral("voice.screenShare.connect.attemptFailed attempt=") +
                                  QString::number(n) + u'/' + QString::number(tries) + QStringLiteral(": ") +
                                  ownTrackError(error));
            if (n >= tries) std::rethrow_exception(error);
        }
        auto wait = state::sleepFor(*clock, std::chrono::seconds(n));
        co_await wait;
    }
}

void ScreenShareManager::armSourceWatch(const ScreenShareSource& source) {
    disarmSourceWatch();
    if (source.type != QLatin1String("window")) return;
    const auto handle = parseWindowHandle(source.id);
    if (!handle) {
        ownTrackLog().info(QStringLiteral("voice.screenShare.watch.skip id=") +
                           source.id.value_or(QStringLiteral("-")));
        return;
    }
    const quint64 h = *handle;
    OwnMediaClient::WindowAliveCheck check = client_ ? client_->windowAliveCheck() : nullptr;
    if (!check) check = [](quint64) { return true; };
    watch_ = std::make_unique<ScreenShareSourceWatch>(
        h, std::move(check), [this, h] { onWatchedWindowClosed(h); }, clock_);
    watch_->start();
    ownTrackLog().info(QStringLiteral("voice.screenShare.watch.armed hwnd=") + QString::number(h) +
                       QStringLiteral(" id=") + source.id.value_or(QStringLiteral("-")));
}

void ScreenShareManager::disarmSourceWatch() {
    if (!watch_) return;
    watch_->cancel();
    // The watch may be the caller (its closed callback): it goes on the next turn.
    auto* old = watch_.release();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [old] { delete old; }, Qt::QueuedConnection);
    ownTrackLog().fine(QStringLiteral("voice.screenShare.watch.off"));
}

void ScreenShareManager::onWatchedWindowClosed(quint64 handle) {
    ownTrackLog().info(
        QStringLiteral("voice.screenShare.sourceClosed hwnd=") + QString::number(handle) +
        QStringLiteral(" title=") +
        (activeSource_ ? activeSource_->title.value_or(QStringLiteral("-")) : QStringLiteral("-")));
    disarmSourceWatch();
    state::spawnFor(aliveToken())(stop(), QStringLiteral("voice.screenShare.sourceClosed"));
    if (onSourceClosed_) onSourceClosed_();
}

QCoro::Task<> ScreenShareManager::stop() {
    // A start in progress is cancelled: it releases what it acquired and publishes nothing.
    flight_.supersede();
    if (!active_) co_return;
    const state::AliveToken alive = life_.token();
    auto publication = std::move(active_);
    if (publication->video) publication->video->setEndedHandler(nullptr);
    disarmSourceWatch();
    activeSource_.reset();
    setState(idleState());
    const auto stopSignal = stopSignal_;
    const auto gate = gate_;
    const auto setCursor = setCaptureCursor_;
    auto down =
        takeDownQuietly(std::move(publication->room), publication->video, publication->audio, shareLines);
    co_await down;
    auto giveBack = releaseCapture(gate, setCursor, true);
    co_await giveBack;
    if (!alive) co_return;
    auto stopping = signalShareStop(stopSignal, publication->channelId,
                                    QStringLiteral("voice.screenShare.gatewayStop.failed: "));
    co_await stopping;
}

QCoro::Task<> ScreenShareManager::stopLocal(bool keepShareState) {
    if (!keepShareState) flight_.supersede();
    if (!active_) co_return;
    auto publication = std::move(active_);
    if (publication->video) publication->video->setEndedHandler(nullptr);
    disarmSourceWatch();
    if (!keepShareState) setState(idleState());
    const auto gate = gate_;
    const auto setCursor = setCaptureCursor_;
    auto down =
        takeDownQuietly(std::move(publication->room), publication->video, publication->audio, shareLines);
    co_await down;
    // The old capture has ended even when a restart keeps the share live: the restart takes the gate
    // anew, so every take is given back once. The cursor stays as the restart sets it.
    auto giveBack = releaseCapture(gate, setCursor, !keepShareState);
    co_await giveBack;
}

QCoro::Task<> ScreenShareManager::setAudioSent(bool value) {
    if (!active_ || !active_->audio || value == audioFlag_) co_return;
    active_->room->setAudioMuted(!value);
    audioFlag_ = value;
    setState(state().withAudioSent(value));
}

QCoro::Task<std::optional<contracts::VoiceStreamState>> ScreenShareManager::reconfigure(
    ScreenShareQuality quality) {
    if (!active_ || !activeSource_) throw std::runtime_error("No active screen share to reconfigure");
    const state::AliveToken alive = life_.token();
    const QString channelId = active_->channelId;
    ScreenShareSource next = *activeSource_;
    next.quality = quality;
    std::exception_ptr failure4;
    try {
        auto restarting = start(channelId, next, audioFlag_, codec_, true);
        co_return co_await restarting;
    } catch (...) {
        failure4 = std::current_exception();
    }
    if (failure4) {
        const auto error = failure4;
        if (alive && !active_) {
            activeSource_.reset();
            setState(idleState());
            auto stopping = signalShareStop(stopSignal_, channelId,
                                            QStringLiteral("voice.screenShare.resumeRollbackStop.failed: "));
            co_await stopping;
        }
        std::rethrow_exception(error);
    }
    co_return std::nullopt;
}

QCoro::Task<> ScreenShareManager::reannounce(QString channelId) {
    if (!active_ || active_->channelId != channelId || !activeSource_) co_return;
    auto signalling = startSignal_(channelId, activeSource_->type, activeSource_->title, true);
    co_await signalling;
}

void ScreenShareManager::dispose() {
    dropListeners();
    disarmSourceWatch();
    state::spawn(stopLocal(), QStringLiteral("voice.screenShare.dispose"));
}

}  // namespace talemo::voice

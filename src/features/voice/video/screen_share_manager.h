#pragma once

// Publishes the user's own screen or window on a media connection of its own, beside the voice connection:
// capture, connection with a publisher token (three tries), publish, and the gateway's stream start; the
// stop tells the gateway, the local stop does not. A shared window is watched every second and the share
// ends when the X server no longer has it. Starts are single-flight: a start while another runs waits for
// it and then applies the newest wish only; a stop while a start runs cancels that start, which releases
// what it had acquired. A capture gate is taken before every capture and given back on every way out of a
// start that publishes nothing, and when the published share ends.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/alive_token.h"
#include "features/voice/transport/screen_share_quality.h"
#include "features/voice/video/own_media_state.h"
#include "features/voice/video/own_track_publisher.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::voice {

class OwnMediaClient;
class OwnMediaRoom;
class OwnVideoTrack;
class OwnAudioTrack;
struct OwnPublishOptions;

// The trailing decimal digits of a window source id ("window:12345" → 12345); none without digits or for 0.
std::optional<quint64> parseWindowHandle(const std::optional<QString>& sourceId);
// Track "screen-share-video", stream "screen-share", the quality's frame rate and bit rate, simulcast on,
// backup codec "vp8".
OwnPublishOptions buildScreenSharePublishOptions(const ScreenShareQuality& quality, const QString& codec);

// Watches one shared window: every `interval` asks whether it lives; when it is gone, calls `onClosed` once.
class ScreenShareSourceWatch {
public:
    // `isAlive` runs on a worker (see `OwnMediaClient::windowAliveCheck`).
    ScreenShareSourceWatch(quint64 windowHandle, std::function<bool(quint64)> isAlive,
                           std::function<void()> onClosed, state::Clock* clock,
                           std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~ScreenShareSourceWatch();
    void start();
    void cancel();
    quint64 windowHandle() const { return handle_; }

private:
    void tick();
    QCoro::Task<> ask();
    quint64 handle_;
    std::function<bool(quint64)> isAlive_;
    std::function<void()> onClosed_;
    state::Clock* clock_;
    std::chrono::milliseconds interval_;
    std::unique_ptr<state::ClockTimer> timer_;
    bool fired_ = false;
    bool asking_ = false;  // a question to the window system is on its worker
    state::Lifetime lifetime_;
};

// Taken before a capture starts (it may refuse by failing) and given back once for every take: after the
// share it admitted ends, and on every start that ends without a share.
class ScreenShareCaptureGate {
public:
    virtual ~ScreenShareCaptureGate() = default;
    virtual QCoro::Task<> acquire() = 0;
    virtual QCoro::Task<> release() = 0;
};

// Admits every capture; nothing to give back.
class NoopScreenShareCaptureGate : public ScreenShareCaptureGate {
public:
    QCoro::Task<> acquire() override;
    QCoro::Task<> release() override;
};

class ScreenShareManager : public OwnTrackPublisher<ScreenShareState> {
public:
    using FetchToken = std::function<QCoro::Task<contracts::VoiceStreamPublisherToken>(QString channelId)>;
    using StartSignal = std::function<QCoro::Task<contracts::VoiceStreamState>(
        QString channelId, std::optional<QString> sourceType, std::optional<QString> title, bool resume)>;
    using StopSignal = std::function<QCoro::Task<>(QString channelId)>;
    // Asks the host to hide the cursor from captures (window shares) or to show it (screens, and after a
    // share); the host's "talemo/capture_cursor" channel by default.
    using SetCaptureCursor = std::function<QCoro::Task<>(bool hide)>;

    ScreenShareManager(std::function<void()> onSourceClosed, StartSignal startSignal, StopSignal stopSignal,
                       FetchToken fetchToken, std::shared_ptr<OwnMediaClient> client, state::Clock* clock,
                       std::shared_ptr<ScreenShareCaptureGate> gate = nullptr,
                       SetCaptureCursor setCaptureCursor = nullptr);
    ~ScreenShareManager();

    // What the manager publishes while nothing is shared.
    static ScreenShareState idleState() { return {}; }
    const std::optional<ScreenShareSource>& activeSource() const { return activeSource_; }
    // The own share's pictures while live (the self view), else none.
    std::shared_ptr<class VideoFrameSource> localFrames() const;

    // None when a later start or a stop replaced this one before it completed; fails with the failed
    // step's error.
    QCoro::Task<std::optional<contracts::VoiceStreamState>> start(QString channelId, ScreenShareSource source,
                                                                  bool sendAudio, QString codec,
                                                                  bool resume = false);
    QCoro::Task<> stop();
    QCoro::Task<> stopLocal(bool keepShareState = false);
    QCoro::Task<> setAudioSent(bool value);
    QCoro::Task<std::optional<contracts::VoiceStreamState>> reconfigure(ScreenShareQuality quality);
    QCoro::Task<> reannounce(QString channelId);
    void dispose();

    // Up to three attempts, waiting 1 s and 2 s between them; the last failure is rethrown.
    static QCoro::Task<> connectWithRetry(std::function<QCoro::Task<>()> attempt, state::Clock* clock);

private:
    struct Publication {
        QString channelId;
        std::unique_ptr<OwnMediaRoom> room;
        std::shared_ptr<OwnVideoTrack> video;
        std::shared_ptr<OwnAudioTrack> audio;
    };
    QCoro::Task<std::optional<contracts::VoiceStreamState>> startOnce(QString channelId,
                                                                      ScreenShareSource source,
                                                                      bool sendAudio, QString codec,
                                                                      bool resume, quint64 wish);
    QCoro::Task<std::optional<contracts::VoiceStreamState>> startAdmitted(QString channelId,
                                                                          ScreenShareSource source,
                                                                          bool sendAudio, QString codec,
                                                                          bool resume, quint64 wish,
                                                                          std::shared_ptr<bool> captured);
    void armSourceWatch(const ScreenShareSource& source);
    void disarmSourceWatch();
    void onWatchedWindowClosed(quint64 handle);
    // Gives the gate back (its failure is logged) and, with `showCursor`, shows the cursor in captures again.
    static QCoro::Task<> releaseCapture(std::shared_ptr<ScreenShareCaptureGate> gate,
                                        SetCaptureCursor setCaptureCursor, bool showCursor);

    std::function<void()> onSourceClosed_;
    StartSignal startSignal_;
    StopSignal stopSignal_;
    FetchToken fetchToken_;
    std::shared_ptr<OwnMediaClient> client_;
    state::Clock* clock_;
    std::shared_ptr<ScreenShareCaptureGate> gate_;
    SetCaptureCursor setCaptureCursor_;
    std::unique_ptr<Publication> active_;
    std::unique_ptr<ScreenShareSourceWatch> watch_;
    std::optional<ScreenShareSource> activeSource_;
    bool audioFlag_ = false;
    QString codec_ = QStringLiteral("vp8");
};

}  // namespace talemo::voice

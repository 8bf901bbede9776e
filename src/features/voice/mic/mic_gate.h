#pragma once

// The local microphone of a voice room: publishes one capture as the room's audio track through the media
// transport, keeps its capture options in line with the user's settings, and decides at every moment
// whether the track is open or closed: open microphone, voice activity (a 50 ms detector on the host's
// microphone meter, timed on the monotonic clock) or push-to-talk (global keys and mouse buttons, and the
// on-screen hold button). Reports speaking, capture state, push-to-talk and failures through callbacks.

#include <qnamespace.h>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/alive_token.h"
#include "features/voice/mic/no_input_device.h"
#include "features/voice/transport/voice_transport.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::platform {
struct RawCaptureReading;
}

namespace talemo::voice {

enum class MicGateMode { always, vad, ptt };
enum class MicCaptureState { idle, acquiring, live, failed };

// "ptt" selects push-to-talk; every other text voice activity.
MicGateMode resolveMicGateMode(const QString& voiceMode);
QString micGateModeText(MicGateMode mode);           // "MicGateMode.vad"
QString micCaptureStateText(MicCaptureState state);  // "MicCaptureState.live"

struct MicGateIntent {
    MicGateMode mode = MicGateMode::always;
    bool hardMuted = false;
    std::optional<QString> pttKey = std::nullopt;
    double vadThreshold = 0.04;
    std::optional<QString> deviceId = std::nullopt;
    bool vadAutoSensitivity = false;
    bool echoCancellation = false;
    bool noiseSuppression = true;
    bool autoGainControl = false;
    int micVolume = 100;

    MicGateIntent withHardMuted(bool muted) const {
        MicGateIntent out = *this;
        out.hardMuted = muted;
        return out;
    }
    MicCaptureOptions captureOptions() const {
        return {.deviceId = deviceId,
                .echoCancellation = echoCancellation,
                .noiseSuppression = noiseSuppression,
                .autoGainControl = autoGainControl};
    }
};

struct MicGateCallbacks {
    std::function<void(bool)> onSpeaking = nullptr;
    std::function<void()> onMicRecovered = nullptr;
    std::function<void(const QString&)> onMicError = nullptr;
    std::function<void(bool)> onPttHeld = nullptr;
    std::function<void(MicCaptureState)> onCaptureState = nullptr;
};

// One loud sample opens the track for 250 ms and keeps speaking on for 1 s.
struct VadHold {
    std::int64_t openUntil = 0;
    std::int64_t speakingUntil = 0;
    struct Sample {
        bool open = false;
        bool speaking = false;
    };
    Sample sample(bool heldClosed, std::int64_t nowMs, double level, double threshold);
    void reset() { openUntil = speakingUntil = 0; }
};

// A threshold that follows the background noise: the floor rises slowly under speech and falls fast in
// quiet; the threshold is 2.5 times the floor within 0.012..0.2.
struct AutoVadThreshold {
    static constexpr double initialFloor = 0.012;
    double floor = initialFloor;
    double update(double level);
    void reset() { floor = initialFloor; }
};

// Whether an away user has been talking: one second of speech raises it, three seconds of silence clear it.
struct AfkSpeakingDetector {
    VadHold hold;
    std::int64_t voiceSince = 0;
    std::int64_t silenceSince = 0;
    bool speaking = false;
    bool sample(std::int64_t nowMs, double level, double threshold);
    void reset() {
        hold.reset();
        voiceSince = silenceSince = 0;
        speaking = false;
    }
};

// A key combination: modifiers Ctrl 1, Alt 2, Shift 4, then the key code ("KeyV", "Mouse4").
class MicGate {
public:
    static constexpr std::chrono::milliseconds vadTick{50};
    static constexpr std::chrono::milliseconds reacquireDebounce{200};
    static constexpr std::int64_t silenceLimitMs = 3000;

    // Subscribes to the microphone meter of a device (none: the default) and returns the cancel function.
    using LevelSource = std::function<std::function<void()>(const std::optional<QString>& deviceId,
                                                            std::function<void(double)>)>;

    MicGate(state::Clock& clock, LevelSource levels);
    ~MicGate();
    MicGate(const MicGate&) = delete;
    MicGate& operator=(const MicGate&) = delete;

    // The meter of the host ("talemo/mic_level").
    static LevelSource hostLevels();

    // The recording devices the system lists (id and label). Without it the gate checks no device.
    struct InputDevice {
        QString id;
        QString label;
    };
    using InputDeviceList = std::function<QCoro::Task<std::vector<InputDevice>>()>;
    void setInputDevices(InputDeviceList list) { inputDevices_ = std::move(list); }
    // The host's raw capture status: its reading, and one log line of it under a tag. The host's
    // "talemo/raw_capture" channel unless replaced.
    using RawCaptureRead = std::function<QCoro::Task<std::optional<platform::RawCaptureReading>>()>;
    using RawCaptureLog = std::function<QCoro::Task<>(QString tag)>;
    void setRawCapture(RawCaptureRead read, RawCaptureLog log);
    static constexpr std::chrono::seconds settledStatusDelay{6};
    // The audio driver already suppresses noise on this microphone: the gate's own suppression is off for
    // the gate's life.
    bool noiseSuppressionStoodDown() const { return nsStoodDown_; }

    QCoro::Task<> attach(VoiceTransport* transport, MicGateCallbacks callbacks);
    QCoro::Task<> detach();
    void setIntent(MicGateIntent intent);
    const MicGateIntent& intent() const { return intent_; }
    void setPublishAllowed(bool allowed);
    QCoro::Task<bool> retryCapture();
    QCoro::Task<> releaseCapture();

    void setVadSuppressed(bool suppressed);
    bool vadSuppressed() const { return suppressed_; }
    // While voice activity runs the gate follows the application's state: back in front, the detector
    // looks at the level at once instead of on its next tick.
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    bool afkSpeaking() const { return afkSpeaking_; }
    // The returned function removes the listener.
    std::function<void()> onAfkSpeaking(std::function<void(bool)> listener);

    void handleGlobalKeyDown(const QString& code, int heldModifiers);
    void handleGlobalKeyUp(const QString& code);
    void handlePointerDown(int button, int heldModifiers);
    void handlePointerUp(int button);
    void releasePttIfHeld();
    void setPttPressed(bool pressed);
    void handleServerSpeaking(bool speaking);

    bool speaking() const { return speaking_; }
    bool pttPressed() const { return pttPressed_; }
    MicCaptureState captureState() const { return capture_; }
    bool attached() const { return transport_ != nullptr; }

private:
    // The capture options of the intent, with the own noise suppression off once stood down.
    MicCaptureOptions captureOptions() const;
    QString flowOptions(const MicCaptureOptions& options) const;
    QCoro::Task<> openCapture(VoiceTransport* transport, MicCaptureOptions options, bool restart);
    // Throws NoAudioInputDeviceException when the system lists no recording device.
    QCoro::Task<> ensureInputDevice();
    QCoro::Task<> verifyCaptureDevice(LocalMicTrack track, std::optional<QString> deviceId);
    QCoro::Task<> reconcilePlatformProcessing();
    void afterAttachPublish();
    QCoro::Task<> publish(bool fromAttach = false);
    QCoro::Task<> reacquire();
    QCoro::Task<> reconfigureCapture(VoiceTransport* transport);
    // A new processing may be applied to the running capture: one is configured and on the wanted device.
    static bool shouldApplyProcessingInPlace(const std::optional<QString>& capturedDeviceId,
                                             const std::optional<MicCaptureOptions>& appliedSignature,
                                             const std::optional<QString>& wantedDeviceId);
    void scheduleReacquire();
    void reapplyIntent();
    void applyMute(bool muted);
    void applyMicVolume();
    void startVad();
    void stopVad();
    void attachLevels();
    void detachLevels();
    void tick();
    void traceClosed(std::int64_t now, bool open, double threshold);
    void teardownPtt();
    void pttEngage();
    void pttRelease();
    void setSpeaking(bool speaking);
    void setCapture(MicCaptureState state);
    void setPressed(bool pressed);
    void setAfkSpeaking(bool value);
    std::int64_t nowMs() const;

    state::Clock& clock_;
    LevelSource levels_;
    MicGateIntent intent_;
    VoiceTransport* transport_ = nullptr;
    MicGateCallbacks callbacks_;
    std::function<void()> transportSub_;
    bool speaking_ = false;
    bool pttPressed_ = false;
    bool pttBound_ = false;
    std::optional<QString> boundKey_;
    std::vector<int> heldButtons_;
    bool publishAllowed_ = true;
    MicCaptureState capture_ = MicCaptureState::idle;
    std::optional<MicCaptureOptions> appliedOptions_;
    std::unique_ptr<state::ClockTimer> reacquireTimer_;
    bool reacquireBusy_ = false;
    bool reacquirePending_ = false;
    bool publishing_ = false;  // a fresh capture is being opened
    std::optional<double> appliedGain_;
    std::optional<QString> gainTrackId_;
    bool followServerSpeaking_ = false;
    InputDeviceList inputDevices_;
    RawCaptureRead rawRead_;
    RawCaptureLog rawLog_;
    bool nsStoodDown_ = false;
    bool platformReconciled_ = false;
    std::unique_ptr<state::ClockTimer> settledTimer_;

    // voice activity
    double level_ = 0;
    std::function<void()> levelSub_;
    std::optional<std::optional<QString>> levelDevice_;
    std::int64_t sourceAttachMs_ = 0;
    bool levelSeen_ = false;
    bool silenceWarned_ = false;
    std::unique_ptr<state::ClockTimer> vadTimer_;
    std::function<void()> lifecycleStop_;  // ends the following of the application's state
    bool suppressed_ = false;
    std::int64_t closedSince_ = 0;
    double peak_ = 0;
    std::int64_t lastTrace_ = 0;
    bool afkSpeaking_ = false;
    std::vector<std::pair<int, std::function<void(bool)>>> afkListeners_;
    int nextAfkListener_ = 0;
    VadHold hold_;
    AutoVadThreshold auto_;
    AfkSpeakingDetector away_;
    state::Lifetime alive_;
};

}  // namespace talemo::voice

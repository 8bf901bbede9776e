#include "features/voice/mic/mic_gate.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "core/logging/app_logger.h"
#include "core/platform/audio_devices.h"
#include "core/platform/mic_level.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/preferences/keys/key_combo.h"
#include "features/voice/mic/voice_gains.h"

namespace talemo::voice {

namespace {

const logging::Logger& gateLog() {
    return logging::AppLogger::root();
}

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QString signatureDifference(const MicCaptureOptions& a, const MicCaptureOptions& b) {
    QStringList out;
    if (a.deviceId != b.deviceId)
        out << QStringLiteral("device %1→%2")
                   .arg(a.deviceId.value_or(QStringLiteral("default")),
                        b.deviceId.value_or(QStringLiteral("default")));
    if (a.echoCancellation != b.echoCancellation)
        out << QStringLiteral("ec %1→%2").arg(onOff(a.echoCancellation), onOff(b.echoCancellation));
    if (a.noiseSuppression != b.noiseSuppression)
        out << QStringLiteral("ns %1→%2").arg(onOff(a.noiseSuppression), onOff(b.noiseSuppression));
    if (a.autoGainControl != b.autoGainControl)
        out << QStringLiteral("agc %1→%2").arg(onOff(a.autoGainControl), onOff(b.autoGainControl));
    return out.join(QStringLiteral(", "));
}

}  // namespace

MicGateMode resolveMicGateMode(const QString& voiceMode) {
    return voiceMode == QLatin1String("ptt") ? MicGateMode::ptt : MicGateMode::vad;
}

QString micGateModeText(MicGateMode mode) {
    switch (mode) {
        case MicGateMode::always:
            return QStringLiteral("MicGateMode.always");
        case MicGateMode::vad:
            return QStringLiteral("MicGateMode.vad");
        case MicGateMode::ptt:
            return QStringLiteral("MicGateMode.ptt");
    }
    return {};
}

QString micCaptureStateText(MicCaptureState state) {
    switch (state) {
        case MicCaptureState::idle:
            return QStringLiteral("MicCaptureState.idle");
        case MicCaptureState::acquiring:
            return QStringLiteral("MicCaptureState.acquiring");
        case MicCaptureState::live:
            return QStringLiteral("MicCaptureState.live");
        case MicCaptureState::failed:
            return QStringLiteral("MicCaptureState.failed");
    }
    return {};
}

// ---- detector pieces

VadHold::Sample VadHold::sample(bool heldClosed, std::int64_t nowMs, double level, double threshold) {
    if (level > threshold) {
        openUntil = nowMs + 250;
        speakingUntil = nowMs + 1000;
    }
    return {.open = !heldClosed && nowMs < openUntil, .speaking = !heldClosed && nowMs < speakingUntil};
}

double AutoVadThreshold::update(double level) {
    if (level >= floor)
        floor += (level - floor) * 0.002;
    else
        floor += (level - floor) * 0.25;
    if (floor < 0) floor = 0;
    return std::clamp(floor * 2.5, 0.012, 0.2);
}

bool AfkSpeakingDetector::sample(std::int64_t nowMs, double level, double threshold) {
    const bool open = hold.sample(false, nowMs, level, threshold).open;
    if (open) {
        silenceSince = 0;
        if (voiceSince == 0) voiceSince = nowMs;
        if (nowMs - voiceSince >= 1000) speaking = true;
    } else {
        voiceSince = 0;
        if (speaking) {
            if (silenceSince == 0) silenceSince = nowMs;
            if (nowMs - silenceSince >= 3000) {
                speaking = false;
                silenceSince = 0;
            }
        }
    }
    return speaking;
}

// ---- the gate

MicGate::MicGate(state::Clock& clock, LevelSource levels)
    : clock_(clock),
      levels_(std::move(levels)),
      rawRead_([] { return platform::RawCaptureStatus::read(); }),
      rawLog_([](QString tag) { return platform::RawCaptureStatus::log(std::move(tag)); }) {}

void MicGate::setRawCapture(RawCaptureRead read, RawCaptureLog log) {
    rawRead_ = std::move(read);
    rawLog_ = std::move(log);
}

MicCaptureOptions MicGate::captureOptions() const {
    MicCaptureOptions out = intent_.captureOptions();
    if (nsStoodDown_) out.noiseSuppression = false;
    return out;
}

// The capture options as the capture logs show them.
QString MicGate::flowOptions(const MicCaptureOptions& options) const {
    QString out = QStringLiteral("device=%1 ec=%2 ns=%3")
                      .arg(options.deviceId.value_or(QStringLiteral("default")),
                           onOff(options.echoCancellation), onOff(options.noiseSuppression));
    if (nsStoodDown_ && intent_.noiseSuppression)
        out += QStringLiteral(" (stood down: driver already suppresses)");
    return out + QStringLiteral(" agc=%1 mode=%2")
                     .arg(onOff(options.autoGainControl), micGateModeText(intent_.mode).section(u'.', 1));
}

QCoro::Task<> MicGate::ensureInputDevice() {
    if (!inputDevices_) co_return;
    std::optional<std::size_t> count;
    try {
        auto listing = state::owned(alive_.token(), inputDevices_());
        count = (co_await listing).size();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        gateLog().warning(QStringLiteral("voice.micGate.enumerate.failed: ") +
                          state::errorText(std::current_exception()));
    }
    if (count && *count == 0) {
        gateLog().warning(QStringLiteral("voice.micGate.noInputDevice"));
        throw NoAudioInputDeviceException();
    }
}

// A new capture (or, with `restart`, the running one restarted with new options), falling back once to the
// system default when the chosen device does not open.
QCoro::Task<> MicGate::openCapture(VoiceTransport* transport, MicCaptureOptions options, bool restart) {
    auto checking = state::owned(alive_.token(), ensureInputDevice());
    co_await checking;
    const auto open = [transport, restart](const MicCaptureOptions& with) {
        return restart ? transport->restartMicrophone(with) : transport->publishMicrophone(with);
    };
    const QString step =
        restart ? QStringLiteral("voice.flow.capture.swap ") : QStringLiteral("voice.flow.capture.create ");
    gateLog().info(step + flowOptions(options));
    std::exception_ptr failure;
    try {
        auto opening = state::owned(alive_.token(), open(options));
        co_await opening;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (!options.deviceId) std::rethrow_exception(failure);
    gateLog().warning((restart ? QStringLiteral("voice.micGate.restartDeviceFallback: ")
                               : QStringLiteral("voice.micGate.deviceFallback: ")) +
                      state::errorText(failure));
    options.deviceId.reset();
    if (!restart) gateLog().info(step + flowOptions(options));
    auto fallback = state::owned(alive_.token(), open(options));
    co_await fallback;
}

// Logs only: the capture may run on another device than the one asked for (a device that went away, or a
// name the system gives to something else).
QCoro::Task<> MicGate::verifyCaptureDevice(LocalMicTrack track, std::optional<QString> deviceId) {
    if (!deviceId || deviceId->isEmpty() || !inputDevices_) co_return;
    try {
        auto listing = state::owned(alive_.token(), inputDevices_());
        const std::vector<InputDevice> devices = co_await listing;
        // The source opens while the list is read: the label the track has now names the device in use.
        if (transport_)
            if (const auto now = transport_->microphone(); now && now->trackId == track.trackId)
                track.label = now->label;
        const InputDevice* wanted = nullptr;
        for (const auto& d : devices)
            if (d.id == *deviceId) wanted = &d;
        if (!wanted) {
            gateLog().warning(
                QStringLiteral("voice.micGate.device.gone requested=%1 capturing=\"%2\" \u2014 falling "
                               "back to the system default")
                    .arg(*deviceId, track.label));
            co_return;
        }
        if (!track.label.isEmpty() && track.label != track.trackId && track.label != wanted->label)
            gateLog().warning(
                QStringLiteral("voice.micGate.device.mismatch requested=\"%1\" capturing=\"%2\"")
                    .arg(wanted->label, track.label));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        gateLog().warning(QStringLiteral("voice.micGate.device.verifyFailed: ") +
                          state::errorText(std::current_exception()));
    }
}

// Once per gate: when the audio driver already processes this microphone, the gate's own noise suppression
// stands down (two suppressors in a row eat speech), and the capture is swapped at once without it.
QCoro::Task<> MicGate::reconcilePlatformProcessing() {
    if (platformReconciled_ || !rawRead_) co_return;
    std::optional<platform::RawCaptureReading> reading;
    try {
        auto asking = state::owned(alive_.token(), rawRead_());
        reading = co_await asking;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        gateLog().warning(QStringLiteral("voice.micGate.rawCapture.failed: ") +
                          state::errorText(std::current_exception()));
        co_return;
    }
    if (!reading || platformReconciled_) co_return;
    platformReconciled_ = true;
    const bool driverProcesses = reading->rawUnsupported > 0;
    gateLog().info(QStringLiteral("voice.flow.reconcile rawUnsupported=%1 tagged=%2 \u2192 %3")
                       .arg(reading->rawUnsupported)
                       .arg(reading->taggedCaptures)
                       .arg(driverProcesses
                                ? QStringLiteral("driver processes this mic, standing our NS down")
                                : QStringLiteral("our NS is the only one, no change")));
    if (!driverProcesses || nsStoodDown_) co_return;
    nsStoodDown_ = true;
    // Without an applied signature the reacquire swaps the running capture for one without suppression.
    appliedOptions_.reset();
    auto again = state::owned(alive_.token(), reacquire());
    co_await again;
}

// What follows a capture published by an attach, none of it waited for.
void MicGate::afterAttachPublish() {
    if (!transport_) return;
    if (const auto track = transport_->microphone())
        state::spawnFor(alive_.token())(verifyCaptureDevice(*track, intent_.deviceId),
                                        QStringLiteral("voice.micGate.verify"));
    if (rawLog_)
        state::spawnFor(alive_.token())(rawLog_(QStringLiteral("afterPublish")),
                                        QStringLiteral("voice.micGate.rawCapture"));
    state::spawnFor(alive_.token())(reconcilePlatformProcessing(), QStringLiteral("voice.micGate.reconcile"));
    if (!rawLog_) return;
    if (!settledTimer_)
        settledTimer_ = clock_.createTimer([this] {
            if (rawLog_)
                state::spawnFor(alive_.token())(rawLog_(QStringLiteral("settled")),
                                                QStringLiteral("voice.micGate.rawCapture"));
        });
    settledTimer_->start(settledStatusDelay);
}

MicGate::~MicGate() {
    alive_.end();
    if (lifecycleStop_) std::exchange(lifecycleStop_, nullptr)();
    if (levelSub_) std::exchange(levelSub_, nullptr)();
    if (transportSub_) std::exchange(transportSub_, nullptr)();
}

MicGate::LevelSource MicGate::hostLevels() {
    return [](const std::optional<QString>& deviceId, std::function<void(double)> onLevel) {
        auto stream = platform::MicLevelSource::instance().levels(deviceId);
        auto sub = std::make_shared<platform::Broadcast<double>::Subscription>(
            stream->listen({.onData = [onLevel](const double& level) { onLevel(level); },
                            .onError =
                                [onLevel](const platform::ChannelError& error) {
                                    gateLog().warning(QStringLiteral("voice.micGate.micLevel.failed: ") +
                                                      error.code + QStringLiteral(" ") + error.message);
                                    onLevel(0);
                                },
                            .onDone = nullptr}));
        return [sub, stream] { sub->reset(); };
    };
}

std::int64_t MicGate::nowMs() const {
    return clock_.monotonicNow().count();
}

QCoro::Task<> MicGate::attach(VoiceTransport* transport, MicGateCallbacks callbacks) {
    transport_ = transport;
    callbacks_ = std::move(callbacks);
    if (transportSub_) std::exchange(transportSub_, nullptr)();
    if (transport_) {
        transportSub_ = transport_->subscribe({.onLocalSpeaking = [this](bool speaking) {
            if (followServerSpeaking_) handleServerSpeaking(speaking);
        }});
    }
    if (!publishAllowed_) {
        gateLog().info(QStringLiteral("voice.micGate.attach.listenOnly"));
        setCapture(MicCaptureState::idle);
        co_return;
    }
    gateLog().info(QStringLiteral("voice.diag.attach.start deviceId=") +
                   intent_.deviceId.value_or(QStringLiteral("null")));
    auto asking = state::owned(alive_.token(), micCaptureAllowed());
    const bool allowed = co_await asking;
    if (!allowed) {
        // A detach meanwhile leaves nothing to report.
        if (transport_ != transport) co_return;
        gateLog().info(QStringLiteral("voice.micGate.attach.noPermission"));
        setCapture(MicCaptureState::failed);
        co_return;
    }
    auto step = state::owned(alive_.token(), publish(true));
    co_await step;
}

QCoro::Task<> MicGate::publish(bool fromAttach) {
    if (!transport_ || !publishAllowed_) co_return;
    VoiceTransport* transport = transport_;
    if (!fromAttach) {
        auto asking = state::owned(alive_.token(), micCaptureAllowed());
        const bool allowed = co_await asking;
        if (!allowed || transport_ != transport) co_return;
    }
    setCapture(MicCaptureState::acquiring);
    const MicCaptureOptions options = captureOptions();
    publishing_ = true;
    try {
        auto publishing = state::owned(alive_.token(), openCapture(transport, options, false));
        co_await publishing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        publishing_ = false;
        if (transport_ != transport) co_return;
        const QString text = state::errorText(std::current_exception());
        gateLog().warning((fromAttach ? QStringLiteral("voice.micGate.attach.failed: ")
                                      : QStringLiteral("voice.micGate.publish.failed: ")) +
                          text);
        setCapture(MicCaptureState::failed);
        if (callbacks_.onMicError) callbacks_.onMicError(text);
        co_return;
    }
    publishing_ = false;
    if (transport_ != transport) {
        // The gate was detached (or moved to another transport) while the capture opened: the microphone
        // is still given back on the transport it was opened on, and the wait for that runs past the gate
        // on purpose (nothing of the gate is read after it).
        auto drop = transport->unpublishMicrophone();
        co_await std::move(drop);
        co_return;
    }
    appliedOptions_ = options;
    appliedGain_.reset();
    if (fromAttach) {
        if (const auto track = transport->microphone()) {
            gateLog().info(QStringLiteral("voice.diag.attach.acquired mstId=%1 enabled=%2 label=%3")
                               .arg(track->trackId, flag(!transport->microphoneMuted()), track->label));
            gateLog().info(QStringLiteral("voice.diag.attach.published sid=%1 muted=%2 source=microphone")
                               .arg(track->sid, flag(transport->microphoneMuted())));
        }
        afterAttachPublish();
    }
    setCapture(MicCaptureState::live);
    if (callbacks_.onMicRecovered) callbacks_.onMicRecovered();
    reapplyIntent();
    // The settings changed while the capture opened: it follows them now.
    if (captureOptions() != options) scheduleReacquire();
}

QCoro::Task<> MicGate::detach() {
    VoiceTransport* transport = std::exchange(transport_, nullptr);
    if (transportSub_) std::exchange(transportSub_, nullptr)();
    if (reacquireTimer_) reacquireTimer_->stop();
    if (settledTimer_) settledTimer_->stop();
    stopVad();
    teardownPtt();
    followServerSpeaking_ = false;
    setSpeaking(false);
    appliedOptions_.reset();
    appliedGain_.reset();
    gainTrackId_.reset();
    setCapture(MicCaptureState::idle);
    callbacks_ = {};
    if (!transport) co_return;
    // Giving the microphone back runs past the gate on purpose: a gate destroyed while it waits still leaves
    // the transport without its microphone. Nothing of the gate is read after the wait (the log is not its).
    try {
        auto drop = transport->unpublishMicrophone();
        co_await std::move(drop);
    } catch (...) {
        gateLog().warning(QStringLiteral("voice.micGate.unpublish.failed: ") +
                          state::errorText(std::current_exception()));
    }
}

QCoro::Task<bool> MicGate::retryCapture() {
    if (!transport_) co_return false;
    if (transport_->microphone() && capture_ == MicCaptureState::live) co_return true;
    auto step = state::owned(alive_.token(), publish());
    co_await step;
    co_return capture_ == MicCaptureState::live;
}

QCoro::Task<> MicGate::releaseCapture() {
    if (reacquireTimer_) reacquireTimer_->stop();
    stopVad();
    teardownPtt();
    followServerSpeaking_ = false;
    setSpeaking(false);
    appliedOptions_.reset();
    setCapture(MicCaptureState::idle);
    if (!transport_ || !transport_->microphone()) co_return;
    // The room and the callbacks stay, so a retry can publish again; a failure here changes nothing.
    try {
        auto drop = transport_->unpublishMicrophone();
        co_await std::move(drop);
    } catch (...) {
    }
}

void MicGate::setPublishAllowed(bool allowed) {
    if (allowed == publishAllowed_) return;
    publishAllowed_ = allowed;
    gateLog().info(QStringLiteral("voice.micGate.publishAllowed=") + flag(allowed));
}

void MicGate::setIntent(MicGateIntent intent) {
    const MicCaptureOptions before = captureOptions();
    intent_ = std::move(intent);
    const MicCaptureOptions after = captureOptions();
    if (before == after) {
        reapplyIntent();
        return;
    }
    gateLog().info(QStringLiteral("voice.flow.reacquire cause=[") + signatureDifference(before, after) +
                   QStringLiteral("]"));
    scheduleReacquire();
}

void MicGate::scheduleReacquire() {
    reapplyIntent();
    if (!reacquireTimer_)
        reacquireTimer_ = clock_.createTimer(
            [this] { state::spawnFor(alive_.token())(reacquire(), QStringLiteral("voice.micGate")); });
    reacquireTimer_->start(reacquireDebounce);
}

QCoro::Task<> MicGate::reacquire() {
    if (!transport_ || !publishAllowed_) co_return;
    // Settings changed back within the debounce: the capture already runs as wanted.
    if (appliedOptions_ && *appliedOptions_ == captureOptions()) co_return;
    // A capture being opened follows the settings once it runs.
    if (publishing_) co_return;
    if (reacquireBusy_) {
        reacquirePending_ = true;
        co_return;
    }
    reacquireBusy_ = true;
    // A running capture is reconfigured; without one (the last capture failed) a fresh one opens.
    auto step =
        state::owned(alive_.token(), transport_->microphone() ? reconfigureCapture(transport_) : publish());
    co_await step;
    reacquireBusy_ = false;
    if (std::exchange(reacquirePending_, false)) {
        auto again = state::owned(alive_.token(), reacquire());
        co_await again;
    }
}

// The running capture with the new settings: in place where the platform allows, else restarted, else a
// fresh capture in its place.
QCoro::Task<> MicGate::reconfigureCapture(VoiceTransport* transport) {
    const MicCaptureOptions options = captureOptions();
    setCapture(MicCaptureState::acquiring);
    bool inPlace = false;
    if (shouldApplyProcessingInPlace(appliedOptions_ ? appliedOptions_->deviceId : std::nullopt,
                                     appliedOptions_, options.deviceId)) {
        try {
            auto updating = state::owned(alive_.token(), transport->updateMicrophoneProcessing(options));
            co_await updating;
            inPlace = true;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (const AudioProcessingRefused& refusal) {
            gateLog().warning(QStringLiteral("voice.micGate.processing.refused: ") +
                              QString::fromUtf8(refusal.what()));
        } catch (...) {
            gateLog().warning(QStringLiteral("voice.micGate.processing.failed: ") +
                              state::errorText(std::current_exception()));
        }
        if (inPlace)
            gateLog().info(QStringLiteral("voice.micGate.processing.applied ec=%1 ns=%2 agc=%3")
                               .arg(flag(intent_.echoCancellation), flag(intent_.noiseSuppression),
                                    flag(intent_.autoGainControl)));
    }
    bool swapped = inPlace;
    if (!inPlace) {
        try {
            auto restarting = state::owned(alive_.token(), openCapture(transport, options, true));
            co_await restarting;
            swapped = true;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            gateLog().warning(QStringLiteral("voice.micGate.swap.failed: ") +
                              state::errorText(std::current_exception()));
        }
    }
    if (swapped) {
        appliedOptions_ = options;
        if (transport_ == transport) {
            setCapture(MicCaptureState::live);
            if (callbacks_.onMicRecovered) callbacks_.onMicRecovered();
            reapplyIntent();
            if (!inPlace)
                if (const auto track = transport->microphone())
                    state::spawnFor(alive_.token())(verifyCaptureDevice(*track, options.deviceId),
                                                    QStringLiteral("voice.micGate.verify"));
        }
    } else if (transport_ == transport) {
        // The running capture could not be changed: a fresh one in its place. Its failure is shown like
        // any other microphone failure (through onMicError) and leaves the state failed.
        auto drop = state::owned(alive_.token(), transport->unpublishMicrophone());
        co_await drop;
        if (transport_ == transport) {
            auto fresh = state::owned(alive_.token(), publish());
            co_await fresh;
        }
    }
}

bool MicGate::shouldApplyProcessingInPlace(const std::optional<QString>& capturedDeviceId,
                                           const std::optional<MicCaptureOptions>& appliedSignature,
                                           const std::optional<QString>& wantedDeviceId) {
    return appliedSignature.has_value() && capturedDeviceId == wantedDeviceId;
}

void MicGate::reapplyIntent() {
    const bool pttActive = intent_.mode == MicGateMode::ptt && !intent_.hardMuted;
    if (!pttActive || !pttBound_ || boundKey_ != intent_.pttKey) {
        teardownPtt();
        if (pttActive) {
            pttBound_ = true;
            boundKey_ = intent_.pttKey;
        }
    }
    if (intent_.mode == MicGateMode::vad && !intent_.hardMuted)
        startVad();
    else
        stopVad();
    const bool follow = intent_.mode == MicGateMode::always && !intent_.hardMuted;
    if (follow && !followServerSpeaking_) {
        followServerSpeaking_ = true;
        if (transport_) handleServerSpeaking(transport_->localSpeaking());
    } else if (!follow && followServerSpeaking_) {
        followServerSpeaking_ = false;
        setSpeaking(false);
    }
    switch (intent_.mode) {
        case MicGateMode::always:
            applyMute(intent_.hardMuted);
            break;
        case MicGateMode::ptt:
            applyMute(intent_.hardMuted || !pttPressed_);
            break;
        case MicGateMode::vad:
            if (intent_.hardMuted) applyMute(true);
            break;
    }
    if (intent_.hardMuted) setSpeaking(false);
    applyMicVolume();
}

void MicGate::applyMute(bool muted) {
    if (!transport_ || !transport_->microphone()) return;
    if (transport_->microphoneMuted() == muted) return;
    state::spawnFor(alive_.token())(
        [](VoiceTransport* transport, bool muted, state::AliveToken alive) -> QCoro::Task<> {
            try {
                auto step = state::owned(alive, transport->setMicrophoneMuted(muted));
                co_await step;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                gateLog().warning(QStringLiteral("voice.micGate.mute.failed: ") +
                                  state::errorText(std::current_exception()));
            }
        }(transport_, muted, alive_.token()),
        QStringLiteral("voice.micGate.mute"));
}

void MicGate::applyMicVolume() {
    if (!transport_) return;
    const auto track = transport_->microphone();
    if (!track) return;
    const double gain = effectiveMicVolume(intent_.micVolume);
    if (appliedGain_ == gain && gainTrackId_ == track->trackId) return;
    appliedGain_ = gain;
    gainTrackId_ = track->trackId;
    state::spawnFor(alive_.token())(
        [](MicGate* self, VoiceTransport* transport, double gain, QString trackId) -> QCoro::Task<> {
            try {
                auto step = state::owned(self->alive_.token(), transport->setMicrophoneGain(gain));
                co_await step;
                gateLog().info(QStringLiteral("voice.audio.mic.apply mst=%1 volume=%2 ok")
                                   .arg(trackId, QString::number(gain, 'f', 2)));
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                self->appliedGain_.reset();
                self->gainTrackId_.reset();
                gateLog().warning(QStringLiteral("voice.audio.mic.apply error=") +
                                  state::errorText(std::current_exception()));
            }
        }(this, transport_, gain, track->trackId),
        QStringLiteral("voice.micGate.gain"));
}

void MicGate::handleServerSpeaking(bool speaking) {
    if (intent_.mode != MicGateMode::always || intent_.hardMuted) return;
    setSpeaking(speaking);
}

// ---- voice activity

void MicGate::startVad() {
    attachLevels();
    if (vadTimer_ && vadTimer_->isActive()) return;
    if (!lifecycleStop_ && qGuiApp) {
        const auto connection = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
                                                 [this, alive = alive_.token()](Qt::ApplicationState state) {
                                                     if (alive) didChangeAppLifecycleState(state);
                                                 });
        lifecycleStop_ = [connection] { QObject::disconnect(connection); };
    }
    if (!vadTimer_) vadTimer_ = clock_.createTimer([this] { tick(); });
    vadTimer_->start(vadTick, true);
}

void MicGate::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && vadTimer_ && vadTimer_->isActive()) tick();
}

void MicGate::stopVad() {
    const bool running = vadTimer_ && vadTimer_->isActive();
    if (vadTimer_) vadTimer_->stop();
    detachLevels();
    if (lifecycleStop_) std::exchange(lifecycleStop_, nullptr)();
    hold_.reset();
    away_.reset();
    setAfkSpeaking(false);
    if (running && speaking_) setSpeaking(false);
}

void MicGate::attachLevels() {
    if (!transport_ || !transport_->microphone()) return;
    if (levelSub_ && levelDevice_ == intent_.deviceId) return;
    detachLevels();
    levelDevice_ = intent_.deviceId;
    sourceAttachMs_ = nowMs();
    if (!levels_) return;
    const auto alive = alive_.token();
    levelSub_ = levels_(intent_.deviceId, [this, alive](double level) {
        if (!alive) return;
        level_ = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
        levelSeen_ = true;
    });
}

void MicGate::detachLevels() {
    if (levelSub_) std::exchange(levelSub_, nullptr)();
    levelDevice_.reset();
    level_ = 0;
    levelSeen_ = false;
    silenceWarned_ = false;
    auto_.reset();
}

void MicGate::tick() {
    const std::int64_t now = nowMs();
    if (!transport_ || !transport_->microphone()) {
        sourceAttachMs_ = now;
        return;
    }
    if (!levelSub_) attachLevels();
    if (!levelSeen_ && levelSub_ && now - sourceAttachMs_ >= silenceLimitMs && !silenceWarned_) {
        silenceWarned_ = true;
        gateLog().warning(
            QStringLiteral("voice.micGate.vadSource.silent — no level events after %1ms; voice "
                           "activation cannot open the gate on this platform. Use push-to-talk.")
                .arg(silenceLimitMs));
    }
    const double autoThreshold = auto_.update(level_);
    const double threshold = intent_.vadAutoSensitivity ? autoThreshold : intent_.vadThreshold;
    const bool heldClosed = intent_.hardMuted || suppressed_;
    const auto sample = hold_.sample(heldClosed, now, level_, threshold);
    if (suppressed_ && !intent_.hardMuted) setAfkSpeaking(away_.sample(now, level_, threshold));
    traceClosed(now, sample.open, threshold);
    applyMute(!sample.open);
    setSpeaking(sample.speaking);
}

void MicGate::traceClosed(std::int64_t now, bool open, double threshold) {
    if (open) {
        closedSince_ = 0;
        peak_ = 0;
        return;
    }
    if (closedSince_ == 0) closedSince_ = now;
    peak_ = std::max(peak_, level_);
    if (now - closedSince_ < 5000 || now - lastTrace_ < 60000) return;
    lastTrace_ = now;
    QString line = QStringLiteral("voice.vad.closed %1s peak=%2 threshold=%3 auto=")
                       .arg(std::llround((now - closedSince_) / 1000.0))
                       .arg(QString::number(peak_, 'f', 4), QString::number(threshold, 'f', 4));
    line += intent_.vadAutoSensitivity ? QStringLiteral("on floor=") + QString::number(auto_.floor, 'f', 4)
                                       : QStringLiteral("off");
    line +=
        QStringLiteral(" source=") + (levelSub_ ? QStringLiteral("native") : QStringLiteral("visualizer"));
    gateLog().info(line);
    peak_ = 0;
}

void MicGate::setVadSuppressed(bool suppressed) {
    if (suppressed == suppressed_) return;
    suppressed_ = suppressed;
    gateLog().info(QStringLiteral("voice.micGate.vadSuppressed=") + flag(suppressed) +
                   QStringLiteral(" mode=") + micGateModeText(intent_.mode).mid(12));
    away_.reset();
    setAfkSpeaking(false);
    if (intent_.mode == MicGateMode::vad && suppressed) {
        hold_.reset();
        applyMute(true);
        setSpeaking(false);
    }
}

std::function<void()> MicGate::onAfkSpeaking(std::function<void(bool)> listener) {
    const int id = nextAfkListener_++;
    afkListeners_.emplace_back(id, std::move(listener));
    return [this, id, alive = alive_.token()] {
        if (!alive) return;
        std::erase_if(afkListeners_, [id](const auto& e) { return e.first == id; });
    };
}

void MicGate::setAfkSpeaking(bool value) {
    if (value == afkSpeaking_) return;
    afkSpeaking_ = value;
    const auto listeners = afkListeners_;
    for (const auto& [id, l] : listeners) l(value);
}

// ---- push-to-talk

void MicGate::teardownPtt() {
    pttBound_ = false;
    boundKey_.reset();
    heldButtons_.clear();
    if (pttPressed_) {
        setPressed(false);
        setSpeaking(false);
    }
}

void MicGate::pttEngage() {
    setPressed(true);
    applyMute(false);
    setSpeaking(true);
}

void MicGate::pttRelease() {
    setPressed(false);
    applyMute(true);
    setSpeaking(false);
}

void MicGate::handleGlobalKeyDown(const QString& code, int heldModifiers) {
    if (intent_.mode != MicGateMode::ptt || intent_.hardMuted || !intent_.pttKey) return;
    const auto combo = preferences::KeyCombo::parse(*intent_.pttKey);
    if (combo.isMouse() || code != combo.code) return;
    if ((combo.mods & heldModifiers) != combo.mods) return;
    if (!pttPressed_) pttEngage();
}

void MicGate::handleGlobalKeyUp(const QString& code) {
    if (intent_.mode != MicGateMode::ptt || !intent_.pttKey) return;
    const auto combo = preferences::KeyCombo::parse(*intent_.pttKey);
    const int family = preferences::modOfCode(code);
    const bool counts = code == combo.code || (family != 0 && (combo.mods & family) != 0);
    if (!counts || !pttPressed_) return;
    heldButtons_.clear();
    pttRelease();
}

void MicGate::handlePointerDown(int button, int heldModifiers) {
    if (intent_.mode != MicGateMode::ptt || intent_.hardMuted || !intent_.pttKey) return;
    const auto combo = preferences::KeyCombo::parse(*intent_.pttKey);
    if (!combo.isMouse()) return;
    const auto bound = preferences::mouseButtonFromCode(combo.code);
    if (!bound || *bound != button) return;
    if ((combo.mods & heldModifiers) != combo.mods) return;
    if (std::find(heldButtons_.begin(), heldButtons_.end(), button) != heldButtons_.end()) return;
    heldButtons_.push_back(button);
    pttEngage();
}

void MicGate::handlePointerUp(int button) {
    if (intent_.mode != MicGateMode::ptt) return;
    const auto it = std::find(heldButtons_.begin(), heldButtons_.end(), button);
    if (it == heldButtons_.end()) return;
    heldButtons_.erase(it);
    pttRelease();
}

void MicGate::releasePttIfHeld() {
    if (!pttPressed_) return;
    heldButtons_.clear();
    pttRelease();
}

void MicGate::setPttPressed(bool pressed) {
    if (intent_.mode != MicGateMode::ptt) return;
    if (pressed) {
        if (!intent_.hardMuted && !pttPressed_) pttEngage();
    } else if (pttPressed_) {
        pttRelease();
    }
}

// ---- guarded setters

void MicGate::setSpeaking(bool speaking) {
    if (speaking == speaking_) return;
    speaking_ = speaking;
    if (callbacks_.onSpeaking) callbacks_.onSpeaking(speaking);
}

void MicGate::setCapture(MicCaptureState state) {
    if (state == capture_) return;
    capture_ = state;
    if (callbacks_.onCaptureState) callbacks_.onCaptureState(state);
}

void MicGate::setPressed(bool pressed) {
    if (pressed == pttPressed_) return;
    pttPressed_ = pressed;
    gateLog().fine(QStringLiteral("voice.micGate.ptt held=") + flag(pressed));
    if (callbacks_.onPttHeld) callbacks_.onPttHeld(pressed);
}

}  // namespace talemo::voice

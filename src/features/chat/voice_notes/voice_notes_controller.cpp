#include "features/chat/voice_notes/voice_notes_controller.h"

#include <QCoroTimer>
#include <algorithm>
#include <exception>
#include <map>

#include "core/contracts/auth.gen.h"
#include "core/contracts/notification.gen.h"
#include "core/contracts/voice_capture_error.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/reaction_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::chat {

namespace {

using namespace std::chrono_literals;
using contracts::VoiceCaptureError;
using ms = std::chrono::milliseconds;

const logging::Logger& recLog() {
    return logging::AppLogger::root();
}

constexpr ms kConfirmAfter = 250ms;
constexpr ms kTick = 100ms;
constexpr ms kBarEvery = 500ms;
constexpr ms kTypingEvery = 3s;
constexpr ms kShortest = 1000ms;
constexpr ms kVoiceLongest = 24h;
constexpr ms kVideoLongest = 60s;

QString kindName(voice_notes::RecordKind kind) {
    return kind == voice_notes::RecordKind::video ? QStringLiteral("video") : QStringLiteral("voice");
}

const char* failureName(voice_notes::VoiceCaptureFailure f) {
    switch (f) {
        case voice_notes::VoiceCaptureFailure::noDevice:
            return "noDevice";
        case voice_notes::VoiceCaptureFailure::denied:
            return "denied";
        case voice_notes::VoiceCaptureFailure::cameraDenied:
            return "cameraDenied";
        case voice_notes::VoiceCaptureFailure::failed:
            break;
    }
    return "failed";
}

voice_notes::VoiceRecordNotice noticeOf(voice_notes::VoiceCaptureFailure f) {
    switch (f) {
        case voice_notes::VoiceCaptureFailure::noDevice:
            return voice_notes::VoiceRecordNotice::noDevice;
        case voice_notes::VoiceCaptureFailure::denied:
            return voice_notes::VoiceRecordNotice::denied;
        case voice_notes::VoiceCaptureFailure::cameraDenied:
            return voice_notes::VoiceRecordNotice::cameraDenied;
        case voice_notes::VoiceCaptureFailure::failed:
            break;
    }
    return voice_notes::VoiceRecordNotice::failed;
}

// Whether a chat is on screen: a direct chat with a chat open, or a server with a channel open.
bool chatOnScreen(const view::ViewState& v) {
    if (v.view == view::AppView::homeDm) return v.dmId.has_value();
    if (v.view == view::AppView::server) return v.channelId.has_value();
    return false;
}

// Stops a retake's capture and lets it go, whatever becomes of the controller meanwhile; whether it
// stopped cleanly.
QCoro::Task<bool> stopThenDispose(std::shared_ptr<VoiceCapture> capture) {
    bool stopped = true;
    try {
        auto stopping = capture->stop();
        co_await std::move(stopping);
    } catch (const std::exception& e) {
        stopped = false;
        recLog().warning(QStringLiteral("voiceNote.recorder.retake.stop.failed ") +
                         QString::fromUtf8(e.what()));
    }
    try {
        capture->dispose();
    } catch (const std::exception& e) {
        recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
    }
    co_return stopped;
}

}  // namespace

VoiceNotesController::~VoiceNotesController() {
    ++generation_;
    confirmTimer_.reset();
    tickTimer_.reset();
    typingTimer_.reset();
    if (interruptionWatch_) interruptionWatch_();
    if (capture_) {
        capture_->onLevel(nullptr);
        capture_->dispose();
    }
}

VoiceNotesController::State VoiceNotesController::build() {
    const auto& auth = ref().read(accounts::authControllerProvider);
    userId_ = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    ref().listen(accounts::authControllerProvider, [this](const accounts::AuthState*,
                                                          const accounts::AuthState& next) {
        const std::optional<QString> id = next.user ? std::optional<QString>(next.user->id) : std::nullopt;
        if (id == userId_) return;
        userId_ = id;
        if (state().phase != voice_notes::VoiceRecordPhase::idle) discard();
    });
    chatOnScreen_ = chatOnScreen(ref().read(view::viewControllerProvider));
    ref().listen(view::viewControllerProvider, [this](const view::ViewState*, const view::ViewState& next) {
        const bool shown = chatOnScreen(next);
        const bool was = chatOnScreen_;
        chatOnScreen_ = shown;
        const auto phase = state().phase;
        if (was && !shown &&
            (phase == voice_notes::VoiceRecordPhase::holding ||
             phase == voice_notes::VoiceRecordPhase::locked))
            interrupt(QStringLiteral("chatLeft"));
        // A refusal is told in its own conversation only: another conversation clears it.
        const std::optional<QString> open = next.view == view::AppView::homeDm   ? next.dmId
                                            : next.view == view::AppView::server ? next.channelId
                                                                                 : std::nullopt;
        for (const auto* denied : {&micDeniedProvider, &camDeniedProvider}) {
            auto& notifier = ref().read(denied->notifier());
            if (notifier.state() && notifier.state() != open) notifier.clear();
        }
    });
    // A video note needs the window on screen: hiding it keeps what was recorded as a preview.
    ref().listen(platform::windowVisibilityProvider, [this](const bool* previous, const bool& shown) {
        const auto phase = state().phase;
        if ((previous && !*previous) || shown || state().kind != voice_notes::RecordKind::video) return;
        if (phase != voice_notes::VoiceRecordPhase::holding && phase != voice_notes::VoiceRecordPhase::locked)
            return;
        recLog().info(QStringLiteral("voiceNote.recorder.windowHidden"));
        leave();
    });
    return State{};
}

ms VoiceNotesController::now() const {
    return ref().read(state::clockProvider)->monotonicNow();
}

void VoiceNotesController::press(const QString& conversationId, voice_notes::RecordKind kind,
                                 bool confirmed) {
    if (state().phase != voice_notes::VoiceRecordPhase::idle || !userId_ || conversationId.isEmpty()) return;
    if (kind == voice_notes::RecordKind::video) {
        const auto cameraOn = ref().read(ownCameraOnProvider);
        if (cameraOn && cameraOn()) {
            recLog().info(QStringLiteral("voiceNote.recorder.cameraBusy conv=") + conversationId);
            State next;
            next.conversationId = conversationId;
            next.notice = voice_notes::VoiceRecordNotice::cameraBusy;
            next.noticeSeq = state().noticeSeq + 1;
            setState(next);
            return;
        }
    }
    const int generation = ++generation_;
    pendingRelease_ = pendingReleaseSends_ = pendingSend_ = false;
    pendingFailure_.reset();
    samples_.clear();
    peak_ = 0;
    lastBarAt_ = 0ms;
    limit_ = kind == voice_notes::RecordKind::video ? kVideoLongest : kVoiceLongest;
    State next;
    next.phase = voice_notes::VoiceRecordPhase::holding;
    next.kind = kind;
    next.conversationId = conversationId;
    next.notice = state().notice;
    next.noticeSeq = state().noticeSeq;
    next.confirmed = confirmed;
    setState(next);
    sideEffects_ = false;
    if (!confirmed) {
        confirmTimer_ =
            ref().read(state::clockProvider)->createTimer([this, generation] { confirm(generation); });
        confirmTimer_->start(kConfirmAfter);
    }
    recLog().info(
        QStringLiteral("voiceNote.recorder.press conv=%1 kind=%2%3")
            .arg(conversationId, kindName(kind), confirmed ? QStringLiteral(" confirmed") : QString()));
    maxSizeBytes_.reset();
    const int sequence = ++policySeq_;
    state::spawnFor(aliveToken())(fetchLimit(sequence, kind), QStringLiteral("voiceNote policy"));
    const VoiceCaptureFactory factory =
        ref().read(kind == voice_notes::RecordKind::video ? videoNoteCaptureFactoryProvider
                                                          : voiceCaptureFactoryProvider);
    capture_ = factory ? factory() : nullptr;
    state::spawnFor(aliveToken())(runStart(generation, kind, *userId_), QStringLiteral("voiceNote start"));
}

QCoro::Task<> VoiceNotesController::runStart(int generation, voice_notes::RecordKind kind, QString ownerId) {
    const state::AliveToken alive = aliveToken();
    std::shared_ptr<VoiceCapture> capture = capture_;
    std::exception_ptr failure;
    // When the capture reported that it records: the take's clock starts there (the file holds what came
    // since), even when the device count below kept the loop busy a while longer.
    auto capturingSince = std::make_shared<std::optional<ms>>();
    try {
        if (!capture)
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("no capture"));
        const auto storage = ref().read(voiceNoteStorageProvider);
        const QString path = storage ? storage->newPath(ownerId, kind == voice_notes::RecordKind::video
                                                                     ? QStringLiteral("mp4")
                                                                     : QStringLiteral("m4a"))
                                     : QString();
        if (path.isEmpty())
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("no folder"));
        set({.path = path});
        // The take is written from the press on: the input devices are counted while it already runs (a
        // count can take a while), and a machine without any throws the take away.
        state::Clock* clock = ref().read(state::clockProvider);
        auto starting = [](std::shared_ptr<VoiceCapture> c, QString file,
                           std::shared_ptr<std::optional<ms>> at, state::Clock* clock) -> QCoro::Task<> {
            auto run = c->start(file);
            co_await std::move(run);
            *at = clock->monotonicNow();
        }(capture, path, capturingSince, clock);
        std::optional<int> count;
        auto counting = state::owned(aliveToken(), capture->inputDeviceCount());
        try {
            count = co_await counting;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            count.reset();  // cannot tell: the take goes on
        }
        std::exception_ptr startFailure;
        auto started = state::owned(aliveToken(), std::move(starting));
        try {
            co_await started;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            startFailure = std::current_exception();
        }
        if (generation != generation_) {
            if (capture != capture_) disposeCaptureQuietly(capture, true);
            co_return;
        }
        if (count && *count == 0) throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::noDevice);
        if (startFailure) std::rethrow_exception(startFailure);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (generation != generation_) co_return;
        const voice_notes::VoiceCaptureFailure kindOf =
            state::readCaught<VoiceCaptureError>(failure, [](const VoiceCaptureError& e) {
                return e.kind();
            }).value_or(voice_notes::VoiceCaptureFailure::failed);
        recLog().warning(QStringLiteral("voiceNote.recorder.start.refused ") + state::errorText(failure));
        if (state().confirmed) {
            refuse(kindOf);
        } else {
            pendingFailure_ = kindOf;
            // A release that came while starting is answered now.
            if (pendingRelease_) refuse(kindOf);
        }
        co_return;
    }
    startedAt_ = capturingSince->value_or(now());
    set({.live = true});
    if (kind == voice_notes::RecordKind::video) soundOfTake();
    capture->onLevel([this, alive, generation](double level) {
        if (alive && generation == generation_) onLevel(level);
    });
    tickTimer_ = ref().read(state::clockProvider)->createTimer([this] { onTick(); });
    tickTimer_->start(kTick, true);
    if (state().confirmed) beginSideEffects();
    recLog().info(QStringLiteral("voiceNote.recorder.start"));
    if (pendingRelease_) {
        pendingRelease_ = false;
        if (pendingSend_) {
            pendingSend_ = false;
            send();
        } else {
            release(pendingReleaseSends_);
        }
    }
}

QCoro::Task<> VoiceNotesController::fetchLimit(int sequence, voice_notes::RecordKind kind) {
    const auto rest = ref().read(accounts::sharedRestClientProvider);
    if (!rest) co_return;
    try {
        auto asking = state::owned(aliveToken(), rest->getUploadPolicy());
        const contracts::UploadPolicy policy = co_await asking;
        if (sequence != policySeq_) co_return;
        maxSizeBytes_ = policy.maxSizeBytes;
        maxSizeMb_ = policy.maxSizeMb.toInt64();
        if (kind == voice_notes::RecordKind::voice) {
            const auto cap = std::int64_t(double(policy.maxSizeBytes) * 0.95 / 13000.0 * 1000.0);
            limit_ = ms(std::min<std::int64_t>(cap, kVoiceLongest.count()));
        }
    } catch (const std::exception& e) {
        recLog().info(QStringLiteral("voiceNote.recorder.policy.unknown ") + QString::fromUtf8(e.what()));
    }
}

void VoiceNotesController::soundOfTake() {
    const VideoNoteSound sound = ref().read(videoNoteSoundProvider);
    std::optional<voice_notes::VideoNoteSilence> silence = sound.now ? sound.now().silence : std::nullopt;
    if (!soundWatched_) {
        // A microphone that goes away during a video note: the rest of the take is silent.
        soundWatched_ = true;
        ref().listen(videoNoteSoundProvider, [this](const VideoNoteSound*, const VideoNoteSound& next) {
            const State& s = state();
            if (s.kind != voice_notes::RecordKind::video || s.silence || !next.now) return;
            if (s.phase != voice_notes::VoiceRecordPhase::holding &&
                s.phase != voice_notes::VoiceRecordPhase::locked)
                return;
            const auto reason = next.now().silence;
            if (!reason) return;
            recLog().info(QStringLiteral("voiceNote.recorder.micLost ") +
                          (*reason == voice_notes::VideoNoteSilence::noAccess
                               ? QStringLiteral("noAccess")
                               : QStringLiteral("noMicrophone")));
            peak_ = 0;
            set({.silence = *reason});
        });
    }
    const auto* video = dynamic_cast<VideoNoteCapture*>(capture_.get());
    if (!silence && video && video->recordsSound() == false)
        silence = voice_notes::VideoNoteSilence::noMicrophone;
    if (silence != state().silence) set({.silence = silence});
}

void VoiceNotesController::confirm(int generation) {
    confirmTimer_.reset();
    if (generation != generation_ || state().phase != voice_notes::VoiceRecordPhase::holding ||
        state().confirmed)
        return;
    if (pendingFailure_) {
        refuse(*pendingFailure_);
        return;
    }
    set({.confirmed = true});
    if (started() && !sideEffects_) beginSideEffects();
}

void VoiceNotesController::lock() {
    if (state().phase != voice_notes::VoiceRecordPhase::holding) return;
    pendingRelease_ = pendingReleaseSends_ = pendingSend_ = false;
    confirmTimer_.reset();
    if (pendingFailure_) {
        refuse(*pendingFailure_);
        return;
    }
    set({.phase = voice_notes::VoiceRecordPhase::locked, .away = false, .confirmed = true});
    if (started() && !sideEffects_) beginSideEffects();
    recLog().info(QStringLiteral("voiceNote.recorder.locked"));
}

void VoiceNotesController::release(bool sendIt) {
    if (state().phase != voice_notes::VoiceRecordPhase::holding) return;
    if (pendingFailure_) {
        refuse(*pendingFailure_);
        return;
    }
    if (!started()) {
        if (state().kind == voice_notes::RecordKind::video) {
            recLog().info(QStringLiteral("voiceNote.recorder.releasedBeforeFrame"));
            if (sendIt)
                abandon(voice_notes::VoiceRecordNotice::tooShort);
            else
                discard();
            return;
        }
        pendingRelease_ = true;
        pendingReleaseSends_ = sendIt;
        return;
    }
    if (sendIt)
        send();
    else
        discard();
}

void VoiceNotesController::releaseTouch() {
    if (state().phase != voice_notes::VoiceRecordPhase::holding) return;
    if (!started() && !pendingFailure_ && state().kind == voice_notes::RecordKind::voice) {
        pendingRelease_ = pendingSend_ = true;
        pendingReleaseSends_ = true;
        return;
    }
    release(true);
}

void VoiceNotesController::pointerMoved(bool inside) {
    if (state().phase != voice_notes::VoiceRecordPhase::holding || state().away == !inside) return;
    set({.away = !inside});
}

void VoiceNotesController::abandonClick(const QString& conversationId) {
    const State& s = state();
    if (s.phase != voice_notes::VoiceRecordPhase::holding || s.conversationId != conversationId ||
        s.confirmed)
        return;
    recLog().info(QStringLiteral("voiceNote.recorder.click"));
    const QString path = s.path.value_or(QString());
    std::shared_ptr<VoiceCapture> capture = std::move(capture_);
    endRecording();
    toIdle(false);
    disposeCaptureQuietly(capture, true);
    if (auto storage = ref().read(voiceNoteStorageProvider)) storage->remove(path);
}

void VoiceNotesController::stop() {
    const auto phase = state().phase;
    if ((phase != voice_notes::VoiceRecordPhase::holding && phase != voice_notes::VoiceRecordPhase::locked) ||
        !started() || finishing_)
        return;
    state::spawnFor(aliveToken())(finish(true), QStringLiteral("voiceNote finish"));
}

void VoiceNotesController::send() {
    if (finishing_) return;
    const auto phase = state().phase;
    if (phase == voice_notes::VoiceRecordPhase::preview) {
        sendPreview();
        return;
    }
    if ((phase == voice_notes::VoiceRecordPhase::holding || phase == voice_notes::VoiceRecordPhase::locked) &&
        started())
        state::spawnFor(aliveToken())(finish(false), QStringLiteral("voiceNote finish"));
}

void VoiceNotesController::discard() {
    if (state().phase == voice_notes::VoiceRecordPhase::idle || finishing_) return;
    const QString path = state().path.value_or(QString());
    std::shared_ptr<VoiceCapture> capture = std::move(capture_);
    if (switch_) {
        // The old take of a running switch is deleted once it has been closed.
        auto done = switch_->done;
        switch_.reset();
        auto dropKept = [](std::shared_ptr<bool> closed, VoiceNotesController* self) -> QCoro::Task<> {
            const state::Owner owner(self->aliveToken());
            while (!*closed) {
                auto pause = state::owned(owner, QCoro::sleepFor(std::chrono::milliseconds(10)));
                co_await pause;
            }
            if (self->keptPath_) {
                if (auto storage = self->ref().read(voiceNoteStorageProvider))
                    storage->remove(*self->keptPath_);
                self->keptPath_.reset();
            }
        };
        state::spawnFor(aliveToken())(dropKept(done, this), QStringLiteral("voiceNote switch"));
    }
    endRecording();
    toIdle(false);
    recLog().info(QStringLiteral("voiceNote.recorder.discard"));
    disposeCaptureQuietly(capture, true);
    if (auto storage = ref().read(voiceNoteStorageProvider)) storage->remove(path);
}

void VoiceNotesController::interrupt(const QString& reason) {
    const auto phase = state().phase;
    if ((phase != voice_notes::VoiceRecordPhase::holding && phase != voice_notes::VoiceRecordPhase::locked) ||
        finishing_)
        return;
    recLog().info(QStringLiteral("voiceNote.recorder.interrupt ") + reason);
    if (switch_) {
        state::spawnFor(aliveToken())(leaveSwitch(), QStringLiteral("voiceNote switch"));
        return;
    }
    if (!started()) {
        discard();
        return;
    }
    state::spawnFor(aliveToken())(finish(true), QStringLiteral("voiceNote finish"));
}

void VoiceNotesController::leave() {
    const auto phase = state().phase;
    if ((phase != voice_notes::VoiceRecordPhase::holding && phase != voice_notes::VoiceRecordPhase::locked) ||
        finishing_)
        return;
    if (switch_) {
        state::spawnFor(aliveToken())(leaveSwitch(), QStringLiteral("voiceNote switch"));
        return;
    }
    if (!started()) {
        recLog().info(QStringLiteral("voiceNote.recorder.leftBeforeStart"));
        pendingRelease_ = pendingReleaseSends_ = pendingSend_ = true;
        return;
    }
    state::spawnFor(aliveToken())(finish(true), QStringLiteral("voiceNote finish"));
}

void VoiceNotesController::stopTake() {
    tickTimer_.reset();
    if (capture_) capture_->onLevel(nullptr);
    startedAt_.reset();
    samples_.clear();
    peak_ = 0;
    lastBarAt_ = 0ms;
}

void VoiceNotesController::retake(const QString& cameraId) {
    const State& s = state();
    if (s.phase != voice_notes::VoiceRecordPhase::locked || s.kind != voice_notes::RecordKind::video ||
        finishing_ || !userId_)
        return;
    const VideoNoteCameraSetting setting = ref().read(videoNoteCameraSettingProvider);
    if (!switch_) {
        switch_ = CameraSwitch{.previousCamera = setting.current ? setting.current() : std::nullopt,
                               .done = std::make_shared<bool>(true),
                               .kept = std::nullopt};
    }
    if (setting.set) setting.set(cameraId);
    std::shared_ptr<VoiceCapture> old = std::move(capture_);
    const std::optional<QString> oldPath = s.path;
    const bool oldStarted = started();
    const ms elapsed = oldStarted ? now() - *startedAt_ : 0ms;
    const std::optional<voice_notes::VideoNoteSilence> oldSilence = s.silence;
    ++generation_;
    if (old) old->onLevel(nullptr);
    stopTake();
    const VideoNoteSound sound = ref().read(videoNoteSoundProvider);
    const std::optional<voice_notes::VideoNoteSilence> silence =
        sound.now ? sound.now().silence : std::nullopt;
    set({.elapsed = 0ms,
         .bars = json::List<double>{},
         .nearLimit = false,
         .path = json::clear,
         .live = false,
         .silence = silence});
    if (old && oldPath) {
        if (!oldStarted) {
            recLog().info(QStringLiteral("voiceNote.recorder.retake kept=-"));
            disposeCaptureQuietly(old, true);
            if (auto storage = ref().read(voiceNoteStorageProvider)) storage->remove(*oldPath);
        } else {
            recLog().info(QStringLiteral("voiceNote.recorder.retake kept=%1").arg(elapsed.count()));
            switch_->done = std::make_shared<bool>(false);
            state::spawnFor(aliveToken())(keepTake(old, *oldPath, elapsed, oldSilence, switch_->done),
                                          QStringLiteral("voiceNote switch"));
        }
    } else if (old) {
        disposeCaptureQuietly(old, false);
    }
    state::spawnFor(aliveToken())(runRetake(generation_, switch_->done), QStringLiteral("voiceNote switch"));
}

QCoro::Task<> VoiceNotesController::keepTake(std::shared_ptr<VoiceCapture> capture, QString path, ms elapsed,
                                             std::optional<voice_notes::VideoNoteSilence> silence,
                                             std::shared_ptr<bool> done) {
    auto stopping = state::owned(aliveToken(), stopThenDispose(capture));
    const bool stopped = co_await stopping;
    const auto storage = ref().read(voiceNoteStorageProvider);
    const std::int64_t size = stopped && storage ? storage->sizeOf(path) : 0;
    // The discoverer reads the file's index, and may wait for it: on a worker.
    std::optional<ms> probed;
    if (stopped && storage) {
        auto probing = state::owned(
            aliveToken(), state::runInWorker([storage, path] { return storage->probeDuration(path); }));
        probed = co_await probing;
    }
    const bool usable = size != 0 && (!probed || probed->count() * 2 >= elapsed.count());
    if (usable) {
        const ms duration = std::clamp(probed.value_or(elapsed), kShortest, kVideoLongest);
        keptPath_ = path;
        if (switch_)
            switch_->kept =
                KeptTake{.duration = duration, .elapsed = elapsed, .path = path, .silence = silence};
        else if (storage)
            storage->remove(path);  // the switch ended meanwhile (discarded)
    } else {
        recLog().warning(QStringLiteral("voiceNote.recorder.retake.empty size=%1 probed=%2")
                             .arg(size)
                             .arg(probed ? QString::number(probed->count()) : QStringLiteral("null")));
        if (storage) storage->remove(path);
    }
    *done = true;
}

QCoro::Task<> VoiceNotesController::runRetake(int generation, std::shared_ptr<bool> done) {
    const state::AliveToken alive = aliveToken();
    while (!*done) {
        auto pause = state::owned(aliveToken(), QCoro::sleepFor(std::chrono::milliseconds(10)));
        co_await pause;
    }
    if (generation != generation_ || !userId_) co_return;
    const auto storage = ref().read(voiceNoteStorageProvider);
    const QString path = storage ? storage->newPath(*userId_, QStringLiteral("mp4")) : QString();
    const VideoNoteCameraSetting setting = ref().read(videoNoteCameraSettingProvider);
    const QString camera = setting.current ? setting.current().value_or(QString()) : QString();
    if (path.isEmpty()) {
        fallBack(voice_notes::VoiceCaptureFailure::failed, camera);
        co_return;
    }
    set({.path = path});
    const VoiceCaptureFactory factory = ref().read(videoNoteCaptureFactoryProvider);
    capture_ = factory ? factory() : nullptr;
    std::shared_ptr<VoiceCapture> capture = capture_;
    std::optional<voice_notes::VoiceCaptureFailure> failure;
    QString why;
    try {
        if (!capture)
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("no capture"));
        auto starting = state::owned(aliveToken(), capture->start(path));
        co_await starting;
    } catch (const VoiceCaptureError& e) {
        failure = e.kind();
        why = e.toString();
    } catch (const std::exception& e) {
        failure = voice_notes::VoiceCaptureFailure::failed;
        why = QString::fromUtf8(e.what());
    }
    if (generation != generation_) co_return;
    if (failure) {
        recLog().warning(QStringLiteral("voiceNote.recorder.retake.refused ") + why);
        fallBack(*failure, camera);
        co_return;
    }
    const bool erased = switch_ && switch_->kept.has_value();
    if (erased && storage) storage->remove(switch_->kept->path);
    keptPath_.reset();
    switch_.reset();
    recLog().info(QStringLiteral("voiceNote.recorder.retake.live erased=") +
                  (erased ? QStringLiteral("true") : QStringLiteral("false")));
    startedAt_ = now();
    set({.live = true});
    soundOfTake();
    capture->onLevel([this, alive, generation](double level) {
        if (alive && generation == generation_) onLevel(level);
    });
    tickTimer_ = ref().read(state::clockProvider)->createTimer([this] { onTick(); });
    tickTimer_->start(kTick, true);
    if (state().confirmed && !sideEffects_) beginSideEffects();
}

void VoiceNotesController::fallBack(voice_notes::VoiceCaptureFailure failure, QString failedCamera) {
    std::optional<CameraSwitch> running = std::move(switch_);
    switch_.reset();
    const VideoNoteCameraSetting setting = ref().read(videoNoteCameraSettingProvider);
    if (running && setting.current && setting.set && setting.current().value_or(QString()) == failedCamera)
        setting.set(running->previousCamera);
    if (!running || !running->kept) {
        refuse(failure);
        return;
    }
    const KeptTake kept = *running->kept;
    keptPath_.reset();
    std::shared_ptr<VoiceCapture> failed = std::move(capture_);
    const QString newPath = state().path.value_or(QString());
    pendingFailure_.reset();
    if (failure == voice_notes::VoiceCaptureFailure::cameraDenied && state().conversationId)
        ref().read(camDeniedProvider.notifier()).set(*state().conversationId);
    endRecording();
    const voice_notes::VoiceRecordNotice notice = failure == voice_notes::VoiceCaptureFailure::noDevice
                                                      ? voice_notes::VoiceRecordNotice::noDevice
                                                  : failure == voice_notes::VoiceCaptureFailure::cameraDenied
                                                      ? voice_notes::VoiceRecordNotice::cameraDenied
                                                      : voice_notes::VoiceRecordNotice::failed;
    setState(state().copyWith({.phase = voice_notes::VoiceRecordPhase::preview,
                               .elapsed = kept.elapsed,
                               .away = false,
                               .path = kept.path,
                               .duration = kept.duration,
                               .envelope = json::List<std::int64_t>{},
                               .notice = notice,
                               .noticeSeq = state().noticeSeq + 1,
                               .silence = kept.silence}));
    recLog().info(QStringLiteral("voiceNote.recorder.retake.fallback %1 preview=%2")
                      .arg(QString::fromLatin1(failureName(failure)))
                      .arg(kept.duration.count()));
    disposeCaptureQuietly(failed, true);
    if (auto storage = ref().read(voiceNoteStorageProvider); storage && !newPath.isEmpty())
        storage->remove(newPath);
}

QCoro::Task<> VoiceNotesController::leaveSwitch() {
    std::shared_ptr<bool> done = switch_->done;
    finishing_ = true;
    std::shared_ptr<VoiceCapture> capture = std::move(capture_);
    const QString path = state().path.value_or(QString());
    endRecording();
    disposeCaptureQuietly(capture, true);
    if (auto storage = ref().read(voiceNoteStorageProvider); storage && !path.isEmpty())
        storage->remove(path);
    while (!*done) {
        auto pause = state::owned(aliveToken(), QCoro::sleepFor(std::chrono::milliseconds(10)));
        co_await pause;
    }
    finishing_ = false;
    std::optional<CameraSwitch> running = std::move(switch_);
    switch_.reset();
    keptPath_.reset();
    if (running && running->kept) {
        const KeptTake kept = *running->kept;
        setState(state().copyWith({.phase = voice_notes::VoiceRecordPhase::preview,
                                   .elapsed = kept.elapsed,
                                   .away = false,
                                   .path = kept.path,
                                   .duration = kept.duration,
                                   .envelope = json::List<std::int64_t>{},
                                   .silence = kept.silence}));
        recLog().info(QStringLiteral("voiceNote.recorder.retake.left preview=%1").arg(kept.duration.count()));
        co_return;
    }
    State next;
    next.notice = state().notice;
    next.noticeSeq = state().noticeSeq;
    setState(next);
}

void VoiceNotesController::beginSideEffects() {
    if (sideEffects_) return;
    sideEffects_ = true;
    const std::optional<QString> conv = state().conversationId;
    const auto typingKind = state().kind == voice_notes::RecordKind::video ? contracts::TypingKind::video
                                                                           : contracts::TypingKind::voice;
    if (conv) {
        const contracts::TypingKind typing = typingKind;
        const auto announce = [this, conv = *conv, typing] {
            try {
                ref().read(net::reactionOpsProvider).startTyping(conv, typing);
            } catch (const std::exception& e) {
                recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
            }
        };
        announce();
        typingTimer_ = ref().read(state::clockProvider)->createTimer(announce);
        typingTimer_->start(kTypingEvery, true);
    }
    const VoiceNoteVoiceLink link = ref().read(voiceNoteVoiceLinkProvider);
    const state::AliveToken alive = aliveToken();
    if (link.watchInterruptions) {
        interruptionWatch_ = link.watchInterruptions([this, alive](QString reason) {
            if (alive) interrupt(reason);
        });
    }
    if (link.beginHold) {
        try {
            link.beginHold();
        } catch (const std::exception& e) {
            recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
        }
    }
}

void VoiceNotesController::endRecording() {
    const bool hadSideEffects = sideEffects_;
    sideEffects_ = false;
    pendingFailure_.reset();
    confirmTimer_.reset();
    ++generation_;
    tickTimer_.reset();
    typingTimer_.reset();
    if (capture_) capture_->onLevel(nullptr);
    if (interruptionWatch_) {
        auto close = std::move(interruptionWatch_);
        interruptionWatch_ = nullptr;
        close();
    }
    startedAt_.reset();
    pendingRelease_ = pendingReleaseSends_ = pendingSend_ = false;
    if (!hadSideEffects) return;
    if (const auto conv = state().conversationId) {
        try {
            ref().read(net::reactionOpsProvider).stopTyping(*conv);
        } catch (const std::exception& e) {
            recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
        }
    }
    const VoiceNoteVoiceLink link = ref().read(voiceNoteVoiceLinkProvider);
    if (link.endHold) {
        try {
            link.endHold();
        } catch (const std::exception& e) {
            recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
        }
    }
}

void VoiceNotesController::refuse(voice_notes::VoiceCaptureFailure failure) {
    pendingFailure_.reset();
    if (const auto conv = state().conversationId) {
        if (failure == voice_notes::VoiceCaptureFailure::denied)
            ref().read(micDeniedProvider.notifier()).set(*conv);
        if (failure == voice_notes::VoiceCaptureFailure::cameraDenied)
            ref().read(camDeniedProvider.notifier()).set(*conv);
    }
    recLog().info(QStringLiteral("voiceNote.recorder.refused ") + QString::fromLatin1(failureName(failure)));
    abandon(noticeOf(failure));
}

void VoiceNotesController::abandon(voice_notes::VoiceRecordNotice notice) {
    const QString path = state().path.value_or(QString());
    std::shared_ptr<VoiceCapture> capture = std::move(capture_);
    endRecording();
    disposeCaptureQuietly(capture, true);
    if (auto storage = ref().read(voiceNoteStorageProvider)) storage->remove(path);
    settle(notice);
}

void VoiceNotesController::settle(std::optional<voice_notes::VoiceRecordNotice> notice) {
    State next;
    next.kind = state().kind;
    next.conversationId = state().conversationId;
    next.notice = notice ? notice : state().notice;
    next.noticeSeq = state().noticeSeq + (notice ? 1 : 0);
    setState(next);
}

void VoiceNotesController::toIdle(bool keepConversation) {
    State next;
    if (keepConversation) next.conversationId = state().conversationId;
    next.notice = state().notice;
    next.noticeSeq = state().noticeSeq;
    setState(next);
}

void VoiceNotesController::onTick() {
    const auto phase = state().phase;
    if (!started() ||
        (phase != voice_notes::VoiceRecordPhase::holding && phase != voice_notes::VoiceRecordPhase::locked) ||
        finishing_)
        return;
    const ms elapsed = now() - *startedAt_;
    json::List<double> bars = state().bars;
    if (elapsed - lastBarAt_ >= kBarEvery) {
        lastBarAt_ = elapsed;
        std::vector<double> grown(bars.begin(), bars.end());
        grown.push_back(peak_);
        bars = json::List<double>(std::move(grown));
        peak_ = 0;
    }
    const bool near = elapsed >= limit_ - 10s;
    set({.elapsed = elapsed, .bars = bars, .nearLimit = near});
    if (elapsed >= limit_) {
        recLog().info(QStringLiteral("voiceNote.recorder.limit %1s").arg(limit_.count() / 1000));
        const bool heldVideo =
            state().kind == voice_notes::RecordKind::video && phase == voice_notes::VoiceRecordPhase::holding;
        state::spawnFor(aliveToken())(finish(!heldVideo), QStringLiteral("voiceNote finish"));
    }
}

void VoiceNotesController::onLevel(double level) {
    if (state().silence) return;
    samples_.push_back(level);
    peak_ = std::max(peak_, level);
}

QCoro::Task<> VoiceNotesController::finish(bool intoPreview) {
    const std::optional<QString> path = state().path;
    const std::optional<QString> conv = state().conversationId;
    if (!startedAt_ || !capture_ || !path || !conv) co_return;
    finishing_ = true;
    const ms elapsed = now() - *startedAt_;
    const std::vector<double> samples = samples_;
    const voice_notes::RecordKind kind = state().kind;
    endRecording();
    std::shared_ptr<VoiceCapture> capture = std::move(capture_);
    try {
        auto stopping = state::owned(aliveToken(), capture->stop());
        co_await stopping;
    } catch (const std::exception& e) {
        recLog().warning(QStringLiteral("voiceNote.recorder.stop.failed ") + QString::fromUtf8(e.what()));
    }
    disposeCaptureQuietly(capture, false);
    const auto storage = ref().read(voiceNoteStorageProvider);
    if (!intoPreview && elapsed < kShortest) {
        recLog().info(QStringLiteral("voiceNote.recorder.tooShort %1").arg(elapsed.count()));
        if (storage) storage->remove(*path);
        finishing_ = false;
        settle(voice_notes::VoiceRecordNotice::tooShort);
        co_return;
    }
    const std::int64_t size = storage ? storage->sizeOf(*path) : 0;
    std::optional<ms> probed;
    if (storage) {
        auto probing = state::owned(aliveToken(), state::runInWorker([storage, file = *path] {
                                        return storage->probeDuration(file);
                                    }));
        probed = co_await probing;
    }
    // A file with no index (the recording was cut off) probes as nothing playable: it is not sent.
    const bool usable = size != 0 && probed && probed->count() * 2 >= elapsed.count();
    if (!usable) {
        recLog().warning(QStringLiteral("voiceNote.recorder.empty size=%1 probed=%2 elapsed=%3")
                             .arg(size)
                             .arg(probed ? QString::number(probed->count()) : QStringLiteral("null"))
                             .arg(elapsed.count()));
        if (storage) storage->remove(*path);
        finishing_ = false;
        settle(voice_notes::VoiceRecordNotice::failed);
        co_return;
    }
    const ms longest = kind == voice_notes::RecordKind::video ? kVideoLongest : kVoiceLongest;
    const ms duration = std::clamp(*probed, kShortest, longest);
    const std::vector<std::int64_t> envelope =
        kind == voice_notes::RecordKind::video ? std::vector<std::int64_t>{} : envelopeOf(samples);
    bool tooLarge = false;
    if (!intoPreview && kind == voice_notes::RecordKind::video && maxSizeBytes_ && size > *maxSizeBytes_) {
        recLog().warning(
            QStringLiteral("voiceNote.recorder.tooLarge size=%1 of=%2").arg(size).arg(*maxSizeBytes_));
        tooLarge = true;
    }
    if (intoPreview || tooLarge) {
        finishing_ = false;
        State next = state().copyWith({.phase = voice_notes::VoiceRecordPhase::preview,
                                       .elapsed = elapsed,
                                       .away = false,
                                       .duration = duration,
                                       .envelope = json::List<std::int64_t>(envelope)});
        if (tooLarge)
            next = next.copyWith(
                {.notice = voice_notes::VoiceRecordNotice::tooLarge, .noticeSeq = next.noticeSeq + 1});
        setState(next);
        recLog().info(QStringLiteral("voiceNote.recorder.preview %1").arg(duration.count()));
        co_return;
    }
    auto handing = state::owned(aliveToken(), handOver(*path, *conv, kind, duration, envelope, size));
    co_await handing;
}

void VoiceNotesController::sendPreview() {
    const State& s = state();
    if (!s.path || !s.conversationId || !s.duration || !s.envelope) return;
    finishing_ = true;
    const auto storage = ref().read(voiceNoteStorageProvider);
    const std::int64_t size = storage ? storage->sizeOf(*s.path) : 0;
    if (s.kind == voice_notes::RecordKind::video && maxSizeBytes_ && size > *maxSizeBytes_) {
        recLog().warning(
            QStringLiteral("voiceNote.recorder.tooLarge size=%1 of=%2").arg(size).arg(*maxSizeBytes_));
        finishing_ = false;
        set({.notice = voice_notes::VoiceRecordNotice::tooLarge, .noticeSeq = s.noticeSeq + 1});
        return;
    }
    std::vector<std::int64_t> envelope(s.envelope->begin(), s.envelope->end());
    state::spawnFor(aliveToken())(
        handOver(*s.path, *s.conversationId, s.kind, *s.duration, std::move(envelope), size),
        QStringLiteral("voiceNote send"));
}

QCoro::Task<> VoiceNotesController::handOver(QString path, QString conversationId,
                                             voice_notes::RecordKind kind, ms duration,
                                             std::vector<std::int64_t> envelope, std::int64_t size) {
    toIdle(true);
    finishing_ = false;
    conversations::OutboxVoice voice;
    voice.path = path;
    voice.durationMs = duration.count();
    for (const std::int64_t v : envelope)
        voice.waveform.push_back(std::uint8_t(std::clamp<std::int64_t>(v, 0, 255)));
    voice.size = size;
    voice.round = kind == voice_notes::RecordKind::video;
    voice.filename = voice.round ? QStringLiteral("video-note.mp4") : QStringLiteral("voice.m4a");
    voice.mimeType = voice.round ? QStringLiteral("video/mp4") : QStringLiteral("audio/mp4");
    std::exception_ptr failure;
    try {
        const VoiceNoteSender sender = ref().read(voiceNoteSenderProvider);
        if (sender) {
            auto sending = state::owned(aliveToken(), sender(conversationId, voice));
            co_await sending;
        } else {
            auto sending =
                state::owned(aliveToken(), ref()
                                               .read(conversations::messagesControllerProvider.notifier())
                                               .sendVoice(conversationId, voice));
            co_await sending;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recLog().warning(QStringLiteral("voiceNote.recorder.send.refused ") + state::errorText(failure));
        if (auto storage = ref().read(voiceNoteStorageProvider)) storage->remove(path);
        if (state().phase == voice_notes::VoiceRecordPhase::idle)
            settle(voice_notes::VoiceRecordNotice::failed);
        co_return;
    }
    recLog().info(QStringLiteral("voiceNote.recorder.sent %1 %2ms size=%3")
                      .arg(kindName(kind))
                      .arg(duration.count())
                      .arg(size));
}

void VoiceNotesController::disposeCaptureQuietly(std::shared_ptr<VoiceCapture> capture, bool cancel) {
    if (!capture) return;
    capture->onLevel(nullptr);
    auto run = [](std::shared_ptr<VoiceCapture> c, bool cancelFirst) -> QCoro::Task<> {
        try {
            if (cancelFirst) {
                auto cancelling = c->cancel();
                co_await std::move(cancelling);
            }
            c->dispose();
        } catch (const std::exception& e) {
            recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
        }
    };
    state::spawnFor(aliveToken())(run(std::move(capture), cancel), QStringLiteral("voiceNote capture"));
}

QCoro::Task<> runHoldQuietly(QCoro::Task<> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        recLog().info(QStringLiteral("voiceNote.recorder.quiet ") + QString::fromUtf8(e.what()));
    }
}

const state::NotifierProvider<VoiceNotesController> voiceNotesControllerProvider(
    "voiceNotesControllerProvider");

const state::Provider<VoiceNoteVoiceLink> voiceNoteVoiceLinkProvider(
    "voiceNoteVoiceLinkProvider", [](state::Ref& ref) -> VoiceNoteVoiceLink {
        voice::VoiceController* controller = &ref.read(voice::voiceControllerProvider.notifier());
        const state::AliveToken alive = controller->aliveToken();
        VoiceNoteVoiceLink link;
        link.beginHold = [controller, alive] {
            if (alive) {
                const state::Owner owner(controller->aliveToken());
                state::spawnFor(owner)(runHoldQuietly(controller->beginVoiceNoteHold()),
                                       QStringLiteral("voiceNote hold"));
            }
        };
        link.endHold = [controller, alive] {
            if (alive) {
                const state::Owner owner(controller->aliveToken());
                state::spawnFor(owner)(runHoldQuietly(controller->endVoiceNoteHold()),
                                       QStringLiteral("voiceNote hold"));
            }
        };
        // One listener on the voice state for the container's life; each running take adds a watcher.
        struct Watchers {
            std::map<int, std::function<void(QString)>> byId;
            int next = 0;
            std::optional<voice::VoiceUiState> last;
        };
        auto watchers = std::make_shared<Watchers>();
        ref.listen(voice::voiceControllerProvider,
                   [watchers](const voice::VoiceUiState* previous, const voice::VoiceUiState& next) {
                       if (!previous) return;
                       const auto reason = voice::voiceNoteInterruption(*previous, next);
                       if (!reason) return;
                       const auto copy = watchers->byId;
                       for (const auto& [id, watcher] : copy) watcher(*reason);
                   });
        link.watchInterruptions =
            [watchers](std::function<void(QString)> onInterrupt) -> std::function<void()> {
            const int id = ++watchers->next;
            watchers->byId[id] = std::move(onInterrupt);
            std::weak_ptr<Watchers> weak = watchers;
            return [weak, id] {
                if (const auto w = weak.lock()) w->byId.erase(id);
            };
        };
        return link;
    });

// The user's own call camera, read at the moment of asking.
const state::Provider<std::function<bool()>> ownCameraOnProvider(
    "ownCameraOnProvider", [](state::Ref& ref) -> std::function<bool()> {
        voice::VoiceController* controller = &ref.read(voice::voiceControllerProvider.notifier());
        const state::AliveToken alive = controller->aliveToken();
        return [controller, alive] { return alive && controller->state().camera.enabled; };
    });

const state::Provider<VoiceNoteSender> voiceNoteSenderProvider("voiceNoteSenderProvider",
                                                               [](state::Ref&) -> VoiceNoteSender {
                                                                   return {};
                                                               });

}  // namespace talemo::chat

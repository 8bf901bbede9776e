#pragma once

// The one recorder of voice notes and round video notes of an account. It turns the gestures of the
// composer's record button (press, hold, slide away, lock, release, click) into a take: it opens a capture,
// writes the take into a file of the recording storage, shows its elapsed time (on the monotonic clock), a
// live level strip and the closeness of the length limit, and ends it sent through the outbox, held as a
// preview, or dropped with a notice. While a confirmed take runs it announces "recording" typing, holds the
// user's call microphone muted and listens for interruptions (a call, leaving voice, leaving the chat).

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice_record_enums.gen.h"
#include "core/contracts/voice_record_state.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_subscription.h"
#include "features/chat/voice_notes/voice_capture.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::conversations {
struct OutboxVoice;
}

namespace talemo::chat {

// What the recorder needs of the voice engine: interruptions of a take ("voiceLeft", "voiceDropped",
// "call"; the returned function ends the watch) and the voice note hold that keeps the call microphone
// muted while recording.
struct VoiceNoteVoiceLink {
    std::function<std::function<void()>(std::function<void(QString reason)>)> watchInterruptions;
    std::function<void()> beginHold;
    std::function<void()> endHold;
};

// Where a take goes when it is sent (the messages controller's sendVoice, unless a test replaces it);
// throws when the outbox refuses it.
using VoiceNoteSender =
    std::function<QCoro::Task<>(QString conversationId, conversations::OutboxVoice voice)>;

class VoiceNotesController : public state::Notifier<contracts::VoiceRecordState> {
public:
    using State = contracts::VoiceRecordState;
    ~VoiceNotesController() override;
    State build() override;

    void press(const QString& conversationId, voice_notes::RecordKind kind = voice_notes::RecordKind::voice,
               bool confirmed = false);
    void lock();
    void release(bool send);
    void releaseTouch();
    void pointerMoved(bool inside);
    void abandonClick(const QString& conversationId);
    void stop();
    void send();
    void discard();
    void interrupt(const QString& reason);
    void leave();
    // A locked video note goes on with another camera: the running take is closed and kept aside until the
    // new camera runs (then it is erased and the note starts again from zero), or becomes the preview when
    // the new camera fails.
    void retake(const QString& cameraId);
    // True while a camera switch runs.
    bool switching() const { return switch_.has_value(); }

    // The length limit of the running take.
    std::chrono::milliseconds limit() const { return limit_; }
    // The capture of the running take (a VideoNoteCapture for a video note), or none.
    std::shared_ptr<VoiceCapture> capture() const { return capture_; }
    // maxSizeMb of the last upload policy (the composer's "upload.tooLarge" text).
    std::optional<std::int64_t> maxSizeMb() const { return maxSizeMb_; }

private:
    QCoro::Task<> runStart(int generation, voice_notes::RecordKind kind, QString ownerId);
    QCoro::Task<> fetchLimit(int sequence, voice_notes::RecordKind kind);
    QCoro::Task<> finish(bool intoPreview);
    QCoro::Task<> handOver(QString path, QString conversationId, voice_notes::RecordKind kind,
                           std::chrono::milliseconds duration, std::vector<std::int64_t> envelope,
                           std::int64_t size);
    void confirm(int generation);
    void soundOfTake();
    void beginSideEffects();
    void endRecording();
    void refuse(voice_notes::VoiceCaptureFailure failure);
    void abandon(voice_notes::VoiceRecordNotice notice);
    void settle(std::optional<voice_notes::VoiceRecordNotice> notice);
    void toIdle(bool keepConversation);
    void onTick();
    void onLevel(double level);
    void sendPreview();
    void disposeCaptureQuietly(std::shared_ptr<VoiceCapture> capture, bool cancel);
    std::chrono::milliseconds now() const;
    bool started() const { return startedAt_.has_value(); }
    void set(const State::Changes& changes) { setState(state().copyWith(changes)); }

    // The take closed by a camera switch, kept until the new camera runs.
    struct KeptTake {
        std::chrono::milliseconds duration{0};
        std::chrono::milliseconds elapsed{0};
        QString path;
        std::optional<voice_notes::VideoNoteSilence> silence;
    };
    struct CameraSwitch {
        std::optional<QString> previousCamera;
        std::shared_ptr<bool> done;  // the old take has been closed
        std::optional<KeptTake> kept;
    };
    QCoro::Task<> runRetake(int generation, std::shared_ptr<bool> done);
    QCoro::Task<> keepTake(std::shared_ptr<VoiceCapture> capture, QString path,
                           std::chrono::milliseconds elapsed,
                           std::optional<voice_notes::VideoNoteSilence> silence, std::shared_ptr<bool> done);
    void fallBack(voice_notes::VoiceCaptureFailure failure, QString failedCamera);
    QCoro::Task<> leaveSwitch();
    void stopTake();

    std::optional<CameraSwitch> switch_;
    std::optional<QString> keptPath_;
    bool soundWatched_ = false;
    std::shared_ptr<VoiceCapture> capture_;
    std::optional<std::chrono::milliseconds> startedAt_;
    int generation_ = 0;
    bool finishing_ = false;
    std::unique_ptr<state::ClockTimer> confirmTimer_, tickTimer_, typingTimer_;
    std::vector<double> samples_;
    double peak_ = 0;
    std::chrono::milliseconds lastBarAt_{0};
    std::chrono::milliseconds limit_{std::chrono::hours(24)};
    std::optional<voice_notes::VoiceCaptureFailure> pendingFailure_;
    bool pendingRelease_ = false, pendingReleaseSends_ = false, pendingSend_ = false;
    bool sideEffects_ = false;
    std::function<void()> interruptionWatch_;
    int policySeq_ = 0;
    std::optional<std::int64_t> maxSizeBytes_, maxSizeMb_;
    std::optional<QString> userId_;
    bool chatOnScreen_ = false;
    std::vector<state::ProviderSubscription> subscriptions_;
};

// Runs one step of the voice note hold (its start or its end); a failure is logged as
// "voiceNote.recorder.quiet <error>" and the recording goes on.
QCoro::Task<> runHoldQuietly(QCoro::Task<> step);

extern const state::NotifierProvider<VoiceNotesController> voiceNotesControllerProvider;
extern const state::Provider<VoiceNoteVoiceLink> voiceNoteVoiceLinkProvider;
// The capture of round video notes; none where this client records no video notes.
extern const state::Provider<VoiceCaptureFactory> videoNoteCaptureFactoryProvider;
// Whether the user's own call camera is on (a video note then cannot take the camera).
extern const state::Provider<std::function<bool()>> ownCameraOnProvider;
extern const state::Provider<VoiceNoteSender> voiceNoteSenderProvider;

}  // namespace talemo::chat

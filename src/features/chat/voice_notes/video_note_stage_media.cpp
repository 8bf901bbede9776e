#include "features/chat/voice_notes/video_note_stage_media.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "core/contracts/voice_record_state.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "features/chat/media/inline_video.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/voice_note_player.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/chat/voice_notes/voice_notes_metrics.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {
using namespace std::chrono_literals;
constexpr double kVideoNoteLongestMs = 60000.0;
}  // namespace

VideoNoteStageMedia::VideoNoteStageMedia(QWidget* stage, std::function<void()> changed,
                                         std::function<void()> frame)
    : QObject(stage), stage_(stage), changed_(std::move(changed)), frame_(std::move(frame)) {}

VideoNoteStageMedia::~VideoNoteStageMedia() {
    clear();
}

void VideoNoteStageMedia::clear() {
    watchCapture(nullptr);
    dropHandle();
    preview_ = false;
}

void VideoNoteStageMedia::watchCapture(const std::shared_ptr<VideoNoteCapture>& capture) {
    if (watched_.lock() == capture) return;
    if (frameListening_) frameListening_();
    frameListening_ = nullptr;
    if (auto old = watched_.lock()) old->onPreviewRevision(nullptr);
    watched_ = capture;
    if (!capture) return;
    QPointer<VideoNoteStageMedia> self(this);
    capture->onPreviewRevision([self] {
        if (self && self->changed_) self->changed_();
    });
    if (auto frames = capture->preview())
        frameListening_ = frames->listen([self] {
            if (self && self->frame_) self->frame_();
        });
}

void VideoNoteStageMedia::dropHandle() {
    if (!handle_) return;
    QObject::disconnect(handle_.get(), nullptr, this, nullptr);
    handle_->dispose();
    handle_.reset();
    handlePath_.clear();
    playing_ = false;
}

void VideoNoteStageMedia::follow(state::ProviderContainer& container, const contracts::VoiceRecordState& s) {
    preview_ = s.phase == voice_notes::VoiceRecordPhase::preview;
    std::shared_ptr<VideoNoteCapture> capture;
    if (!preview_)
        capture = std::dynamic_pointer_cast<VideoNoteCapture>(
            container.read(voiceNotesControllerProvider.notifier()).capture());
    watchCapture(capture);
    if (!preview_ || !s.path) {
        dropHandle();
        return;
    }
    if (handle_ && handlePath_ == *s.path) return;
    dropHandle();
    const auto factory = container.read(chat::mediaVideoFactoryProvider);
    if (!factory) return;
    handle_ = factory();
    handlePath_ = *s.path;
    QObject::connect(handle_.get(), &chat::MediaVideoHandle::stateChanged, this, [this] {
        if (!handle_) return;
        // A preview that played to its end goes back to its start, paused.
        if (handle_->state().ended && playing_) {
            playing_ = false;
            handle_->pause();
            handle_->seek(0ms);
        }
        if (changed_) changed_();
    });
    QObject::connect(handle_.get(), &chat::MediaVideoHandle::frameChanged, this, [this] {
        if (frame_) frame_();
    });
    handle_->open(*s.path, false, chat::MediaSource::ownLocal);
}

double VideoNoteStageMedia::progressOf(const contracts::VoiceRecordState& s) const {
    if (!preview_) return std::clamp(double(s.elapsed.count()) / kVideoNoteLongestMs, 0.0, 1.0);
    const auto videoLength = handle_ ? handle_->state().duration : 0ms;
    const auto length = videoLength >= 1ms ? videoLength : s.duration.value_or(0ms);
    if (!playing_ || !handle_ || length < 1ms) return 0.0;
    return std::clamp(double(handle_->state().position.count()) / double(length.count()), 0.0, 1.0);
}

QImage VideoNoteStageMedia::picture() const {
    if (preview_) return handle_ && handle_->state().started ? handle_->frame() : QImage();
    if (auto capture = watched_.lock())
        if (capture->frameSize())
            if (auto frames = capture->preview()) return frames->latest();
    return {};
}

void VideoNoteStageMedia::togglePreview(state::ProviderContainer& container) {
    if (!handle_) return;
    playing_ = !playing_;
    logging::AppLogger::root().info(playing_ ? QStringLiteral("videoNote.preview play")
                                             : QStringLiteral("videoNote.preview pause"));
    if (playing_) {
        // The preview is the one video with sound: inline videos and the note player stop.
        if (const auto stage = container.read(chat::videoNoteStageProvider)) stage->settle(stage_.data());
        chat::InlineVideoSlot::instance().claim(stage_.data());
        container.read(voiceNotePlayerProvider.notifier()).pause();
        handle_->play();
    } else {
        handle_->pause();
    }
    if (changed_) changed_();
}

void drawCoverImage(QPainter& p, const QRectF& box, const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    const double s = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF d(image.width() * s, image.height() * s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRectF(box.center().x() - d.width() / 2, box.center().y() - d.height() / 2, d.width(), d.height()),
        image);
}

void paintVideoNoteRing(QPainter& p, const QRectF& area, const ui::Tokens& t, double progress, bool preview,
                        std::optional<double> spin) {
    p.setRenderHint(QPainter::Antialiasing);
    using M = VideoStageMetrics;
    const QRectF outer =
        area.adjusted(M::ringOuterInset, M::ringOuterInset, -M::ringOuterInset, -M::ringOuterInset);
    const QRectF inner = outer.adjusted(M::ringGap, M::ringGap, -M::ringGap, -M::ringGap);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(t.bg, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(inner);
    p.setPen(QPen(t.step(600), M::ringStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(outer);
    // Qt's arcs run counter-clockwise from three o'clock in 1/16 degrees.
    if (spin) {
        p.setPen(QPen(t.accent, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
        const double startDeg = -(*spin * 360.0 - 90.0);
        p.drawArc(outer, int(startDeg * 16), int(-90 * 16));
    } else if (progress > 0) {
        p.setPen(QPen(preview ? t.accent : t.danger, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(outer, 90 * 16, int(-progress * 360.0 * 16));
    }
}

}  // namespace talemo::chat

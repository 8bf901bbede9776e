#include "features/chat/voice_notes/video_record_stage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/video_note_stage_media.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/chat/voice_notes/voice_notes_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

using namespace std::chrono_literals;

constexpr int kRingInset = VideoStageMetrics::ringInset;

QString stageTr(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

}  // namespace

QString CameraChoice::toString() const {
    return QStringLiteral("CameraChoice(shown: ") + shown.value_or(QStringLiteral("null")) +
           QStringLiteral(", preview: ") + preview.value_or(QStringLiteral("null")) + u')';
}

CameraChoice CameraChoice::of(const std::vector<voice::MediaDeviceInfo>& cameras,
                              const std::optional<QString>& wanted) {
    const bool found = voice::findDevice(cameras, wanted) != nullptr;
    CameraChoice choice;
    if (found)
        choice.shown = wanted;
    else if (!cameras.empty())
        choice.shown = cameras.front().id;
    if (found || cameras.empty()) choice.preview = wanted;
    return choice;
}

int videoStageCircleFor(int height) {
    return std::clamp(height - VideoStageMetrics::circleRoom, VideoStageMetrics::minCircle,
                      VideoStageMetrics::maxCircle);
}

// The ring around the circle: a track, the progress arc from the top, or the starting spinner's quarter arc.
class VideoStageRing : public QWidget {
public:
    explicit VideoStageRing(DesktopVideoRecordStage* stage) : QWidget(stage), stage_(stage) {
        setObjectName(QStringLiteral("video-rec-ring"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintVideoNoteRing(p, QRectF(rect()), ui::tokensOf(this), stage_->progress_,
                           stage_->media_->previewMode(),
                           stage_->spinning_ ? std::optional<double>(stage_->spinValue_) : std::nullopt);
    }

private:
    DesktopVideoRecordStage* stage_;
};

// The round picture: the camera while recording, the recorded video in the preview.
class VideoStageCircle : public QWidget {
public:
    explicit VideoStageCircle(DesktopVideoRecordStage* stage, QWidget* parent)
        : QWidget(parent), stage_(stage) {
        setObjectName(QStringLiteral("video-rec-circle"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainterPath clip;
        clip.addEllipse(QRectF(rect()));
        p.setClipPath(clip);
        p.fillRect(rect(), stage_->starting_flag_ ? t.step(700) : t.step(800));
        if (!stage_->starting_flag_ || stage_->media_->previewMode())
            drawCoverImage(p, rect(), stage_->media_->picture());
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && stage_->media_->previewMode())
            stage_->media_->togglePreview(stage_->container());
    }

private:
    DesktopVideoRecordStage* stage_;
};

namespace {

// The play disc over a paused preview; presses pass through to the circle.
class VideoStagePlayDisc : public QWidget {
public:
    explicit VideoStagePlayDisc(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("video-rec-play"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(VideoStageMetrics::play, VideoStageMetrics::play);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(rect());
        ui::paintAppIcon(p, rect(), ui::AppIconName::playFill, VideoStageMetrics::playIcon,
                         QColor(255, 255, 255));
    }
};

// The camera button below the ring: the current camera's name between a camera icon and a caret.
class VideoStageCameraButton : public QWidget {
public:
    VideoStageCameraButton(QWidget* parent, std::function<void()> onTap)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("video-rec-camera"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(VideoStageMetrics::cameraHeight);
    }
    ui::TextBox* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        using M = VideoStageMetrics;
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::cameraRadius, M::cameraRadius);
        ui::paintAppIcon(p, QRectF(M::cameraInset, M::cameraIconTop, M::cameraIcon, M::cameraIcon),
                         ui::AppIconName::videoCamera, M::cameraIcon, t.text);
        ui::paintAppIcon(p,
                         QRectF(width() - M::cameraInset - M::cameraCaret, M::cameraCaretTop, M::cameraCaret,
                                M::cameraCaret),
                         ui::AppIconName::caretUp, M::cameraCaret, t.step(400));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

DesktopVideoRecordStage::DesktopVideoRecordStage(QWidget* parent, QString conversationId)
    : Screen(parent), conversationId_(std::move(conversationId)) {
    setObjectName(QStringLiteral("video-rec-stage"));
    ring_ = new VideoStageRing(this);
    circle_ = new VideoStageCircle(this, ring_);
    starting_ = new QWidget(circle_);
    starting_->setObjectName(QStringLiteral("video-rec-starting"));
    starting_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* startIcon = new ui::AppIcon(ui::AppIconName::videoCamera, VideoStageMetrics::startingIcon,
                                      std::nullopt, starting_);
    startIcon->setInk(ui::Ink::n300);
    startIcon->setGeometry(0, 0, VideoStageMetrics::startingIcon, VideoStageMetrics::startingIcon);
    auto* startText = new ui::TextBox(stageTr(this, i18n::trKey("videoMsg.cameraStarting")),
                                      ui::TextStyle::of(VideoStageMetrics::startingText)
                                          .lines(1)
                                          .ink(ui::Ink::n300)
                                          .aligned(Qt::AlignHCenter),
                                      starting_);
    startText->setObjectName(QStringLiteral("video-rec-starting-text"));
    starting_->setProperty("iconBox", QVariant::fromValue<void*>(startIcon));
    starting_->setProperty("textBox", QVariant::fromValue<void*>(startText));
    play_ = new VideoStagePlayDisc(circle_);
    play_->setAccessibleName(stageTr(this, i18n::trKey("voiceMsg.play")));
    auto* camera = new VideoStageCameraButton(this, [this] {
        QPointer<DesktopVideoRecordStage> self(this);
        ui::MenuOptions options;
        options.anchorRect = QRectF(camera_->mapToGlobal(QPoint(0, 0)), camera_->size());
        options.align = ui::AnchoredAlign::start;
        options.grow = ui::MenuGrow::above;
        options.gap = VideoStageMetrics::cameraMenuGap;
        ui::openAdaptiveMenu(
            this,
            [self](ui::Layer&) {
                std::vector<QWidget*> rows;
                if (!self) return rows;
                const auto& cameras = self->read(voice::audioDeviceServiceProvider).cameras;
                for (std::size_t i = 0; i < cameras.size(); ++i) {
                    ui::MenuItem item;
                    item.label = cameras[i].label.isEmpty() ? cameras[i].id : cameras[i].label;
                    item.checked = self->shownCamera_ == cameras[i].id;
                    item.key = QStringLiteral("video-rec-camera-option:") + QString::number(i);
                    const int index = int(i);
                    item.onTap = [self, index] {
                        if (self) self->pickCamera(index);
                    };
                    rows.push_back(ui::contextMenuItem(std::move(item)));
                }
                rows.push_back(ui::contextMenuSeparator());
                ui::MenuItem hint;
                hint.label = stageTr(self, i18n::trKey("videoMsg.cameraRestart"));
                hint.enabled = false;
                hint.muted = true;
                hint.key = QStringLiteral("video-rec-camera-restart");
                rows.push_back(ui::contextMenuItem(std::move(hint)));
                return rows;
            },
            options);
    });
    camera_ = camera;
    cameraLabel_ = new ui::TextBox(
        {}, ui::TextStyle::of(VideoStageMetrics::cameraText).lines(1).ink(ui::Ink::text), camera_);
    camera->label = cameraLabel_;
    silent_ = new QWidget(this);
    silent_->setObjectName(QStringLiteral("video-rec-silent"));
    silent_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* silentIcon = new ui::AppIcon(ui::AppIconName::microphoneSlash, VideoStageMetrics::silentIcon,
                                       std::nullopt, silent_);
    silentIcon->setInk(ui::Ink::n300);
    silentIcon->setGeometry(0, VideoStageMetrics::silentIconTop, VideoStageMetrics::silentIcon,
                            VideoStageMetrics::silentIcon);
    silentText_ = new ui::TextBox(
        {}, ui::TextStyle::of(VideoStageMetrics::silentText).lines(1).ink(ui::Ink::n300), silent_);
    silentText_->setObjectName(QStringLiteral("video-rec-silent-text"));
    spin_ = std::make_unique<ui::Tween>([this](double v) {
        spinValue_ = v;
        ring_->update();
        if (v >= 1.0 && spinning_) spin_->start(0, 1, 1200ms, ui::curves::linear);
    });
    media_ = new VideoNoteStageMedia(
        this, [this] { markDirty(); },
        [this] {
            if (starting_flag_) markDirty();
            circle_->update();
        });
    watch(voiceNotesControllerProvider);
    watch(voice::audioDeviceServiceProvider);
    watch(preferences::settingsControllerProvider);
    hide();
    refresh();
}

DesktopVideoRecordStage::~DesktopVideoRecordStage() {
    spinning_ = false;
    spin_.reset();
    media_->clear();
}

void DesktopVideoRecordStage::refresh() {
    const auto& s = read(voiceNotesControllerProvider);
    const bool visible = s.phase != voice_notes::VoiceRecordPhase::idle &&
                         s.kind == voice_notes::RecordKind::video && s.conversationId == conversationId_ &&
                         !(s.phase == voice_notes::VoiceRecordPhase::holding && !s.confirmed);
    if (!visible) {
        media_->clear();
        spinning_ = false;
        spin_->stop();
        progress_ = 0;
        hide();
        return;
    }
    media_->follow(container(), s);
    const bool preview = media_->previewMode();
    const auto capture = media_->capture();
    starting_flag_ = !preview && !(s.live && capture && capture->frameSize());
    const bool spin = starting_flag_ && !ui::reducedMotion();
    if (spin && !spinning_) {
        spinning_ = true;
        spin_->start(0, 1, 1200ms, ui::curves::linear);
    } else if (!spin && spinning_) {
        spinning_ = false;
        spin_->stop();
    }
    progress_ = starting_flag_ ? 0.0 : media_->progressOf(s);
    starting_->setVisible(!preview && starting_flag_);
    play_->setVisible(preview && !media_->playing());
    circle_->setCursor(preview ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const auto& cameras = read(voice::audioDeviceServiceProvider).cameras;
    const CameraChoice choice =
        CameraChoice::of(cameras, read(preferences::settingsControllerProvider).cameraDeviceId);
    shownCamera_ = choice.shown;
    cameraShown_ = !preview && cameras.size() >= 2;
    camera_->setVisible(cameraShown_);
    if (cameraShown_) {
        QString label = cameras.front().label;
        for (const auto& c : cameras)
            if (c.id == choice.shown) label = c.label.isEmpty() ? c.id : c.label;
        cameraLabel_->setText(label);
    }
    if (s.silence) {
        silentText_->setText(stageTr(this, *s.silence == voice_notes::VideoNoteSilence::noAccess
                                               ? i18n::trKey("videoMsg.silentNoAccess")
                                               : i18n::trKey("videoMsg.silentNoMic")));
    }
    silent_->setVisible(s.silence.has_value());
    // Raised once as it shows; the record button's lock badge then goes above it.
    if (isHidden()) {
        show();
        raise();
    }
    relayout();
    ring_->update();
    circle_->update();
}

void DesktopVideoRecordStage::relayout() {
    const int w = width(), h = height();
    const int c = videoStageCircleFor(h);
    const int d = c + 2 * kRingInset;
    using M = VideoStageMetrics;
    const int below = M::below + (cameraShown_ ? M::belowCamera : 0);
    int top = (h - d) / 2;
    if (top + d + below + M::edge > h) top = std::max(M::edge, top - (top + d + below + M::edge - h));
    ring_->setGeometry((w - d) / 2, top, d, d);
    circle_->setGeometry(kRingInset, kRingInset, c, c);
    circle_->setMask(QRegion(circle_->rect(), QRegion::Ellipse));
    play_->move((c - M::play) / 2, (c - M::play) / 2);
    auto* icon = static_cast<QWidget*>(starting_->property("iconBox").value<void*>());
    auto* text = static_cast<ui::TextBox*>(starting_->property("textBox").value<void*>());
    starting_->setGeometry(0, (c - M::startingHeight) / 2, c, M::startingHeight);
    icon->move((c - M::startingIcon) / 2, 0);
    text->setGeometry(M::startingTextInset, M::startingTextTop, c - 2 * M::startingTextInset,
                      M::startingTextHeight);
    if (cameraShown_) {
        const int labelWidth = std::min(M::cameraLabelMax, cameraLabel_->sizeHint().width());
        constexpr int labelLeft = M::cameraInset + M::cameraIcon + M::cameraLabelGap;
        const int bw = labelLeft + labelWidth + M::cameraLabelGap + M::cameraCaret + M::cameraInset;
        camera_->setGeometry((w - bw) / 2, top + d + M::cameraGap, bw, M::cameraHeight);
        cameraLabel_->setGeometry(labelLeft, M::cameraLabelTop, labelWidth, M::lineHeight);
    }
    const int lineHeight = cameraShown_ ? M::lineHeight : M::cameraHeight;
    const int lineTop = cameraShown_ ? top + d + M::cameraGap + M::cameraHeight + M::silentBelowCamera
                                     : top + d + M::cameraGap;
    const int textWidth = silentText_->sizeHint().width();
    const int lw = M::silentIcon + M::silentGap + textWidth;
    silent_->setGeometry((w - lw) / 2, lineTop, lw, lineHeight);
    silentText_->setGeometry(M::silentTextLeft, (lineHeight - M::lineHeight) / 2, textWidth, M::lineHeight);
}

void DesktopVideoRecordStage::resizeEvent(QResizeEvent*) {
    relayout();
}

void DesktopVideoRecordStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim = ui::tokensOf(this).bg;
    scrim.setAlphaF(0.7);
    p.fillRect(rect(), scrim);
}

void DesktopVideoRecordStage::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void DesktopVideoRecordStage::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}

void DesktopVideoRecordStage::wheelEvent(QWheelEvent* e) {
    e->accept();
}

bool DesktopVideoRecordStage::playing() const {
    return media_->playing();
}

void DesktopVideoRecordStage::pickCamera(int index) {
    const auto& s = read(voiceNotesControllerProvider);
    if (s.phase != voice_notes::VoiceRecordPhase::locked) return;
    const auto& cameras = read(voice::audioDeviceServiceProvider).cameras;
    if (index < 0 || index >= int(cameras.size())) return;
    const auto& camera = cameras[std::size_t(index)];
    if (shownCamera_ == camera.id) {
        read(videoNoteCameraSettingProvider).set(camera.id);
        return;
    }
    logging::AppLogger::root().info(QStringLiteral("videoNote.stage.camera \"") + camera.label + u'"');
    container().read(voiceNotesControllerProvider.notifier()).retake(camera.id);
}

}  // namespace talemo::chat
